// A whole mail session against a server that answers with the input: the
// greeting, the EHLO reply with its extensions (AUTH and its mechanisms),
// the AUTH challenges and the replies to the envelope and the data. The
// first byte chooses whether the client logs in. The server writes the
// replies at once over loopback and then reads until the client is gone,
// so a session ends with a result or an error, never a wait.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <thread>

#include "core/net/smtp_client.h"
#include "core/net/socket_address.h"
#include "system/error.h"

namespace {

int g_listener = -1;
uint16_t g_port = 0;

void Serve(const uint8_t* data, size_t size) {
  const int peer = ::accept(g_listener, nullptr, nullptr);
  if (peer < 0) return;
  for (size_t done = 0; done < size;) {
    const ssize_t wrote = ::send(peer, data + done, size - done, MSG_NOSIGNAL);
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  ::shutdown(peer, SHUT_WR);
  char sink[4096];
  while (::recv(peer, sink, sizeof sink, 0) > 0) {
  }
  ::close(peer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (g_listener < 0 || ::bind(g_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(g_listener, 4) != 0 || ::getsockname(g_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    abort();
  }
  g_port = ntohs(address.sin_port);
  // A client that never came leaves the server waiting no longer than this.
  const timeval wait{5, 0};
  ::setsockopt(g_listener, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::thread server(Serve, data + 1, size - 1);
  {
    // Gone before the join: its close ends the server's read.
    SmtpClient client("monitor@example.com");
    client.AddRecipient(SmtpClient::kTo, "admin@example.com");
    client.AddRecipient(SmtpClient::kBcc, "pager@example.com");
    client.SetHeader("Subject", "Check failed");
    client.SetBody("line one\n.line two\n");
    client.SetAuthenticate((data[0] & 1) != 0);
    client.SetUserName("monitor");
    client.SetPassword("secret");
    try {
      client.Send(SocketAddress("127.0.0.1", g_port), 5000);
    } catch (const std_error::Error&) {
    }
  }
  server.join();
  return 0;
}
