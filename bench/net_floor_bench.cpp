// What a ping, a port connect, an HTTP GET and an FTP listing cost a client at
// the least, beside what the check's own clients spend on the same round. Run
// by hand, as root (for vsftpd and the raw ICMP socket), from a release build,
// pinned like the scale bench:
//
//   taskset -c 2,3 build-release/bench/net_floor_bench [HTTP|FTP|PORT|PING] [ROUNDS] [ROW|all] [PACE_US]
//
// The servers are those of engine_scale_bench (lighttpd, vsftpd, a listener
// thread that accepts and closes), on the cores outside the mask. Rows, each
// the CPU of the client's thread alone (user + system) per round, over ROUNDS
// rounds taken in turns:
//   floor   a minimal client: blocking socket, one write of the request,
//           reads to the end (HTTP: connect, GET, read to close, close;
//           FTP: connect, greeting, USER, PASS, PASV, LIST on the data
//           connection read to its end, 226, QUIT, close; port: connect,
//           close; ping: four echoes of 127.0.0.1 one after another on a
//           raw socket kept open, filtered to echo replies)
//   client  HttpClient::Get, FtpSession::CheckPath, TcpSocket::ConnectOnly or
//           IcmpPinger::Ping (four echoes) on a plain thread
//   worker  the same under a NetOperation record, as a check's worker runs it
// ROW runs that row alone (for a profile of it). PACE_US sleeps that long
// between rounds, as a check's worker sleeps between passes: the cores then
// idle between rounds as they do under the engine, and every round starts
// cold (the sleep's own CPU counts too).
#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/loopback_listeners.h"
#include "bench/other_cpus.h"
#include "core/net/ftp_client.h"
#include "core/net/http_client.h"
#include "core/net/icmp_pinger.h"
#include "core/net/net_operation.h"
#include "core/net/socket.h"
#include "tests/support/peers/http_peers.h"
#include "tests/support/peers/proto_peers.h"

namespace {

int ConnectTo(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const char* text) {
  const size_t length = strlen(text);
  return send(fd, text, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
}

// HTTP: connect, GET, read until the server closes, close.
bool HttpFloor(uint16_t port) {
  const int fd = ConnectTo(port);
  if (fd < 0) return false;
  char request[128];
  snprintf(request, sizeof request, "GET /index.html HTTP/1.0\r\nHost: 127.0.0.1:%u\r\n\r\n", port);
  bool ok = SendAll(fd, request);
  char buffer[4096];
  ssize_t total = 0;
  for (ssize_t n; ok && (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) total += n;
  close(fd);
  return ok && total > 12 && memcmp(buffer, "HTTP/1.", 7) == 0;
}

// Reads one FTP reply (the lines up to "ddd "); its code, 0 on failure.
int FtpReply(int fd, std::string& text) {
  text.clear();
  char buffer[1024];
  for (;;) {
    // The last line of a reply starts with its code and a space.
    size_t lineStart = 0;
    for (size_t end; (end = text.find('\n', lineStart)) != std::string::npos; lineStart = end + 1) {
      if (end - lineStart >= 4 && text[lineStart + 3] == ' ') return atoi(text.c_str() + lineStart);
    }
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return 0;
    text.append(buffer, static_cast<size_t>(n));
  }
}

bool FtpFloor(uint16_t port) {
  const int fd = ConnectTo(port);
  if (fd < 0) return false;
  std::string reply;
  bool ok = FtpReply(fd, reply) == 220 && SendAll(fd, "USER ftp\r\n") && FtpReply(fd, reply) == 331 &&
            SendAll(fd, "PASS ftp@\r\n") && FtpReply(fd, reply) == 230 && SendAll(fd, "PASV\r\n") &&
            FtpReply(fd, reply) == 227;
  int data = -1;
  if (ok) {
    unsigned h1, h2, h3, h4, p1, p2;
    const size_t open = reply.find('(');
    ok = open != std::string::npos &&
         sscanf(reply.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h1, &h2, &h3, &h4, &p1, &p2) == 6 &&
         (data = ConnectTo(static_cast<uint16_t>(p1 * 256 + p2))) >= 0;
  }
  ok = ok && SendAll(fd, "LIST\r\n") && FtpReply(fd, reply) == 150;
  if (ok) {
    char buffer[4096];
    while (recv(data, buffer, sizeof buffer, 0) > 0) {
    }
  }
  if (data >= 0) close(data);
  ok = ok && FtpReply(fd, reply) == 226 && SendAll(fd, "QUIT\r\n");
  close(fd);
  return ok;
}

bool PortFloor(uint16_t port) {
  const int fd = ConnectTo(port);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// A raw ICMP socket that hears echo replies only, as ping(8) sets it up.
int EchoSocket() {
  const int fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  icmp_filter filter{};
  filter.data = ~(1U << ICMP_ECHOREPLY);
  if (fd >= 0) setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
  return fd;
}

// Four echoes, each sent once its predecessor was answered.
bool PingFloor(int fd, uint16_t id) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int answered = 0;
  for (uint16_t sequence = 0; sequence < 4; ++sequence) {
    icmphdr request{};
    request.type = ICMP_ECHO;
    request.un.echo.id = htons(id);
    request.un.echo.sequence = htons(sequence);
    request.checksum = htons(InternetChecksum(&request, sizeof request));
    if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) return false;
    uint8_t reply[128];
    for (;;) {
      const ssize_t n = recv(fd, reply, sizeof reply, 0);
      if (n < 0) return false;
      const size_t header = (reply[0] & 0x0fU) * 4U;
      if (static_cast<size_t>(n) < header + sizeof(icmphdr)) continue;
      icmphdr answer;
      memcpy(&answer, reply + header, sizeof answer);
      if (answer.type == ICMP_ECHOREPLY && answer.un.echo.id == htons(id) &&
          answer.un.echo.sequence == htons(sequence)) {
        ++answered;
        break;
      }
    }
  }
  return answered == 4;
}

enum class Kind { kHttp, kFtp, kPort, kPing };

struct Row {
  const char* name;
  std::function<bool()> round;
  double cpu = 0;
  int failed = 0;
};

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kHttp:
      return "http";
    case Kind::kFtp:
      return "ftp";
    case Kind::kPort:
      return "port";
    case Kind::kPing:
      return "ping";
  }
  return "";
}

int Run(Kind kind, int rounds, const char* only, int paceUs) {
  bench_support::SplitCpus();
  std::unique_ptr<peers_test::Lighttpd> web;
  std::unique_ptr<peers_test::TempDir> ftpDir;
  std::unique_ptr<peers_test::PeerProcess> ftp;
  std::unique_ptr<bench_support::LoopbackListeners> listener;
  uint16_t port = 0;
  {
    bench_support::OnOtherCpus elsewhere;
    if (kind == Kind::kHttp) {
      web = std::make_unique<peers_test::Lighttpd>();
      const std::string why = web->Start();
      if (!why.empty()) {
        fprintf(stderr, "no web server: %s\n", why.c_str());
        return 1;
      }
      port = web->PlainPort();
    } else if (kind == Kind::kFtp) {
      ftpDir = std::make_unique<peers_test::TempDir>();
      std::filesystem::create_directories(*ftpDir / "anon");
      FILE* file = fopen((*ftpDir / "anon/readme.txt").c_str(), "w");
      if (file != nullptr) fclose(file);
      ftp = std::make_unique<peers_test::PeerProcess>(std::vector<std::string>{
          peers_test::kPython, peers_test::PeerDir() + "/vsftpd_peer.py", ftpDir->Path(), *ftpDir / "anon"});
      if (!ftp->Running()) {
        fprintf(stderr, "no FTP server: %s%s\n", ftp->Skip().c_str(), ftp->Error().c_str());
        return 1;
      }
      port = ftp->Port();
    } else if (kind == Kind::kPort) {
      // Started here, its accepting thread keeps to the other cores.
      listener = std::make_unique<bench_support::LoopbackListeners>(1, 1);
      port = static_cast<uint16_t>(listener->Target(0).second);
    }
  }

  const int echoFd = kind == Kind::kPing ? EchoSocket() : -1;
  if (kind == Kind::kPing && echoFd < 0) {
    fprintf(stderr, "no raw ICMP socket: %s\n", strerror(errno));
    return 1;
  }
  const auto echoId = static_cast<uint16_t>(getpid());
  auto address = std::make_shared<SocketAddress>("127.0.0.1", port);
  const HttpUrl url("127.0.0.1", "/index.html", port);
  auto clientRound = [&]() {
    try {
      switch (kind) {
        case Kind::kHttp: {
          HttpClient client(address);
          client.Get(url, "", false, nullptr, false, 10000);
          return true;
        }
        case Kind::kFtp: {
          FtpSession session(address, {});
          session.CheckPath("/readme.txt", "ftp", "ftp@", 10000);
          return true;
        }
        case Kind::kPort: {
          TcpSocket socket;
          socket.ConnectOnly(*address, 10000);
          return true;
        }
        case Kind::kPing: {
          IcmpPinger pinger;
          return pinger.Ping(*address, 4, 2500);
        }
      }
      return false;
    } catch (const std_error::Error&) {
      return false;
    }
  };
  auto floorRound = [&]() {
    switch (kind) {
      case Kind::kHttp:
        return HttpFloor(port);
      case Kind::kFtp:
        return FtpFloor(port);
      case Kind::kPort:
        return PortFloor(port);
      case Kind::kPing:
        return PingFloor(echoFd, echoId);
    }
    return false;
  };
  std::vector<Row> rows;
  rows.push_back({"floor", floorRound});
  rows.push_back({"client", clientRound});
  rows.push_back({"worker", [&] {
                    NetOperation operation;
                    return clientRound();
                  }});

  if (only != nullptr && strcmp(only, "all") != 0)
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const Row& row) { return strcmp(row.name, only) != 0; }),
               rows.end());

  // In turns, blocks of ten, so that every row meets the same load.
  constexpr int kBlock = 10;
  for (int done = 0; done < rounds; done += kBlock) {
    for (Row& row : rows) {
      const double before = bench_support::ThreadCpuSeconds(pthread_self());
      for (int i = 0; i < kBlock; ++i) {
        if (paceUs > 0) usleep(static_cast<useconds_t>(paceUs));
        if (!row.round()) ++row.failed;
      }
      row.cpu += bench_support::ThreadCpuSeconds(pthread_self()) - before;
    }
  }
  const int counted = (rounds + kBlock - 1) / kBlock * kBlock;
  for (const Row& row : rows)
    printf("%-4s %-6s %6d %8.1f %6d\n", KindName(kind), row.name, counted, row.cpu / counted * 1e6, row.failed);
  if (echoFd >= 0) close(echoFd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Kind kind = Kind::kHttp;
  for (Kind other : {Kind::kFtp, Kind::kPort, Kind::kPing}) {
    if (argc >= 2 && strcasecmp(argv[1], KindName(other)) == 0) kind = other;
  }
  const int rounds = argc >= 3 ? atoi(argv[2]) : (kind == Kind::kFtp ? 300 : 5000);
  printf("type row    rounds   us_cpu failed\n");
  return Run(kind, rounds, argc >= 4 ? argv[3] : nullptr, argc >= 5 ? atoi(argv[4]) : 0);
}
