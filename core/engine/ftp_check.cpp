// The FTP check: log in, change to the directory of "FTP File Path" and find
// the file there. The dialogue is the FTP client's.
#include <memory>

#include "core/engine/ftp_client.h"
#include "core/engine/net_error.h"
#include "core/engine/socket_address.h"
#include "core/engine/tracer.h"
#include "core/model/check_types.h"
#include "core/model/configurator.h"

namespace {

constexpr const char* kAnonymousUser = "ftp";

}  // namespace

void FtpProto::RunCheck() {
  const int32_t port = get_FTPPort4147();
  // A number outside the port range is never connected to under another
  // number; the system answers such an address as unusable.
  if (port < 1 || port > 65535) throw ESocket(10049);
  const int timeoutMs = CheckTimeoutMs(get_Timeout4123());

  auto address = std::make_shared<SocketAddress>(get_Address4120(), static_cast<uint16_t>(port));
  FtpSession session(address, SettingsTracer("ftp.log", &cfg::Configurator::GetFTPTrace));
  // The stored account counts only when the check says to use it.
  if (get_FTPSecured4143()) {
    session.CheckPath(get_FTPFilePath4146(), get_FTPUserName4144(), get_FTPPassword4145(), timeoutMs);
  } else {
    session.CheckPath(get_FTPFilePath4146(), kAnonymousUser, _data::kFtpAnonymousPassword, timeoutMs);
  }
}
