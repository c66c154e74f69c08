/*
 * Sends one IPX echo packet and reports whether an answer came back. IpxPing builds the packet,
 * then waits, sends, waits again and receives on a socket that lives for that call alone.
 * IsIpxAvailable merely opens and closes a socket of the same kind.
 */
#include "core/net/ipx_ping.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/net/socket.h"
#include "core/net/socket_address.h"
#include "system/error.h"

namespace {

constexpr uint16_t kEchoSocket = 0x9086;
constexpr int kIpxProtocol = 0;  // the datagram protocol of an AF_IPX socket

}  // namespace

bool IsIpxAvailable() {
  int fd = socket(AF_IPX, SOCK_DGRAM | SOCK_CLOEXEC, kIpxProtocol);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool IpxPing(const std::string& address, int timeoutMs, const void* data, int length) {
  try {
    IpxAddress target(address, kEchoSocket);
    Socket socket(AF_IPX, SOCK_DGRAM, kIpxProtocol);
    const unsigned char header[10] = {'P', 'i', 'n', 'g', 1, 0, 1, 0, 0, 0};
    std::vector<unsigned char> packet(header, header + sizeof header);
    if (data != nullptr && length > 0) {
      const auto* bytes = static_cast<const unsigned char*>(data);
      packet.insert(packet.end(), bytes, bytes + length);
    }
    // With 0, both waits below only look at the present state. Each wait gets the full value, so
    // 500 can take about 1000 ms in all.
    if (timeoutMs < 0) timeoutMs = 0;
    if (!socket.WaitReady(Socket::WaitWrite, 0, timeoutMs)) return false;
    if (socket.SendTo(target, packet.data(), static_cast<int>(packet.size())) <= 0) return false;
    if (!socket.WaitReady(Socket::WaitRead, 0, timeoutMs)) return false;
    // The buffer has the request's size: 10 bytes, or 42 with 32 bytes of data.
    std::vector<unsigned char> answer(packet.size());
    return socket.ReceiveFrom(nullptr, answer.data(), static_cast<int>(answer.size())) > 0;
  } catch (const std_error::TerminateEvent&) {
    throw;
  } catch (const std_error::Error&) {
    return false;
  }
}
