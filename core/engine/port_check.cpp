#include "core/engine/type_runs.h"
#include "core/model/check_types.h"
#include "core/net/net_error.h"
#include "core/net/socket.h"

void RunPortCheck(PortProto& check) {
  const int32_t port = check.get_Port4141();
  // A number outside the port range is never connected to under another
  // number; the system answers such an address as unusable.
  if (port < 1 || port > 65535) throw ESocket(10049);
  const int timeoutMs = CheckTimeoutMs(check.get_Timeout4123());
  const SocketAddress address(check.get_Address4120(), static_cast<uint16_t>(port));
  TcpSocket socket;
  socket.ConnectOnly(address, timeoutMs);
  // Nothing is sent: the socket closes as it goes.
}
