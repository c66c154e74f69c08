// What a ping, a port connect, an HTTP GET and an FTP listing cost a client at
// the least, beside what the check's own clients spend on the same round. Run
// by hand, as root (for vsftpd and the raw ICMP socket), from a release build,
// pinned like the scale bench:
//
//   taskset -c 2,3 build-release/bench/net_floor_bench [HTTP|FTP|PORT|PING|RAWPING] [ROUNDS] [ROW|all] [PACE_US]
//   [THREADS]
//
// The servers are those of engine_scale_bench (lighttpd, vsftpd, a listener
// thread that accepts and closes), on the cores outside the mask. Rows, each
// the CPU of the client's thread alone (user + system) per round, over ROUNDS
// rounds taken in turns:
//   floor   a minimal client: blocking socket, one write of the request,
//           reads to the end (HTTP: connect, GET, read to close, close;
//           FTP: connect, greeting, USER, PASS, PASV, LIST on the data
//           connection read to its end, 226, QUIT, close; port: connect,
//           close; ping: four echoes of 127.0.0.1 one after another on an
//           ICMP datagram socket kept open, as a stock system allows;
//           rawping: the same on a raw socket kept open, filtered to its
//           own echo replies, and the pinger's rows on raw sockets too)
//   client  HttpClient::Get, FtpSession::CheckPath, TcpSocket::ConnectOnly or
//           IcmpPinger::Ping (four echoes) on a plain thread
//   worker  the same under the thread's NetOperation record, as a check's
//           worker runs it
// ROW runs that row alone (for a profile of it). PACE_US sleeps that long
// between rounds, as a check's worker sleeps between passes: the cores then
// idle between rounds as they do under the engine, and every round starts
// cold (the sleep's own CPU counts too). THREADS above 1 runs each row's
// rounds on that many threads, each one round every PACE_US, as the engine
// runs a check per thread: PING 10000 all 1000000 1000 is a thousand
// checks a second, the rows taking turns on each thread.
#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_listeners.h"
#include "bench/other_cpus.h"
#include "bench/ping_group_range.h"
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

// Four echoes, each sent once its predecessor was answered. A raw socket
// reads the IP header too; a datagram socket's kernel sets the identifier
// and hands the socket its own replies only.
bool PingFloor(int fd, uint16_t id, bool raw) {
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
      const size_t header = raw ? (reply[0] & 0x0fU) * 4U : 0;
      if (static_cast<size_t>(n) < header + sizeof(icmphdr)) continue;
      icmphdr answer;
      memcpy(&answer, reply + header, sizeof answer);
      if (answer.type == ICMP_ECHOREPLY && (!raw || answer.un.echo.id == htons(id)) &&
          answer.un.echo.sequence == htons(sequence)) {
        ++answered;
        break;
      }
    }
  }
  return answered == 4;
}

// A raw ICMP socket that hears its own echo replies only, as ping(8) sets
// it up: echo replies by the ICMP filter, its identifier by a socket filter.
int EchoSocket(uint16_t id) {
  const int fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (fd < 0) return fd;
  icmp_filter filter{};
  filter.data = ~(1U << ICMP_ECHOREPLY);
  setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
  sock_filter code[] = {
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),  // X = IP header length
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),   // the reply's identifier
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, id, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFF),  // ours: kept
      BPF_STMT(BPF_RET | BPF_K, 0),       // another's: dropped
  };
  sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
  return fd;
}

// Echo sockets for the floor's rounds, each with an identifier of its own:
// a round takes one and gives it back, as the pinger's kept sockets do, so
// that rounds on many threads need only as many as run at once.
class EchoSockets {
 public:
  explicit EchoSockets(bool raw) : raw_(raw) {}
  ~EchoSockets() {
    for (const Kept& kept : free_) close(kept.fd);
  }
  bool Ping() {
    Kept kept{-1, 0};
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!free_.empty()) {
        kept = free_.back();
        free_.pop_back();
      }
    }
    if (kept.fd < 0) {
      kept.id = static_cast<uint16_t>(getpid() + 7919 * next_.fetch_add(1));
      kept.fd = raw_ ? EchoSocket(kept.id) : socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
      if (kept.fd < 0) return false;
    }
    const bool answered = PingFloor(kept.fd, kept.id, raw_);
    std::lock_guard<std::mutex> hold(lock_);
    free_.push_back(kept);
    return answered;
  }

 private:
  struct Kept {
    int fd;
    uint16_t id;
  };
  const bool raw_;
  std::mutex lock_;
  std::vector<Kept> free_;
  std::atomic<int> next_{0};
};

enum class Kind { kHttp, kFtp, kPort, kPing, kRawPing };

struct Row {
  const char* name;
  std::function<bool()> round;
  double cpu = 0;
  int failed = 0;
  int rounds = 0;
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
    case Kind::kRawPing:
      return "rawping";
  }
  return "";
}

// The rows' rounds spread over many threads, each sleeping until its next
// round is due and its rounds paceUs apart, the first ones staggered over
// that time: a thread per check, as the engine runs them. The rows take
// turns on every thread, so that all meet the same load (and, for ports,
// the same number of sockets left in TIME_WAIT). A round counts the CPU of
// its thread from before its sleep to its end.
void RunSpread(std::vector<Row>& rows, int rounds, int paceUs, int threads) {
  const auto pace = std::chrono::microseconds(paceUs > 0 ? paceUs : 1000);
  const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  struct Tally {
    std::atomic<int64_t> cpuNs{0};
    std::atomic<int> rounds{0}, failed{0};
  };
  std::vector<Tally> tallies(rows.size());
  std::vector<std::thread> pool;
  pool.reserve(static_cast<size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    const int mine = rounds / threads + (t < rounds % threads ? 1 : 0);
    pool.emplace_back([&, t, mine] {
      auto due = start + pace * t / threads;
      for (int i = 0; i < mine; ++i, due += pace) {
        const size_t which = static_cast<size_t>(t + i) % rows.size();
        const double before = bench_support::ThreadCpuSeconds(pthread_self());
        std::this_thread::sleep_until(due);
        const bool ok = rows[which].round();
        const double spent = bench_support::ThreadCpuSeconds(pthread_self()) - before;
        Tally& tally = tallies[which];
        tally.cpuNs.fetch_add(static_cast<int64_t>(spent * 1e9));
        tally.rounds.fetch_add(1);
        if (!ok) tally.failed.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  for (size_t r = 0; r < rows.size(); ++r) {
    rows[r].rounds = tallies[r].rounds.load();
    rows[r].cpu = static_cast<double>(tallies[r].cpuNs.load()) / 1e9;
    rows[r].failed = tallies[r].failed.load();
  }
}

int Run(Kind kind, int rounds, const char* only, int paceUs, int threads) {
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

  const bool pings = kind == Kind::kPing || kind == Kind::kRawPing;
  std::optional<bench_support::PingGroupRange> range;
  if (pings) {
    range.emplace(kind == Kind::kPing);
    const int probe =
        kind == Kind::kPing ? socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP) : socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (probe < 0) {
      fprintf(stderr, "no ICMP socket: %s\n", strerror(errno));
      return 1;
    }
    close(probe);
  }
  EchoSockets echoes(kind == Kind::kRawPing);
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
        case Kind::kPing:
        case Kind::kRawPing: {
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
      case Kind::kRawPing:
        return echoes.Ping();
    }
    return false;
  };
  std::vector<Row> rows;
  rows.push_back({"floor", floorRound});
  rows.push_back({"client", clientRound});
  rows.push_back({"worker", [&] {
                    // Made once a thread, as a worker makes its record once.
                    thread_local NetOperation operation;
                    return clientRound();
                  }});

  if (only != nullptr && strcmp(only, "all") != 0)
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const Row& row) { return strcmp(row.name, only) != 0; }),
               rows.end());

  if (threads > 1) {
    RunSpread(rows, rounds, paceUs, threads);
    for (const Row& row : rows)
      printf("%-7s %-6s %6d %8.1f %6d  (%d threads)\n", KindName(kind), row.name, row.rounds,
             row.cpu / std::max(1, row.rounds) * 1e6, row.failed, threads);
    return 0;
  }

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
    printf("%-7s %-6s %6d %8.1f %6d\n", KindName(kind), row.name, counted, row.cpu / counted * 1e6, row.failed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Kind kind = Kind::kHttp;
  for (Kind other : {Kind::kFtp, Kind::kPort, Kind::kPing, Kind::kRawPing}) {
    if (argc >= 2 && strcasecmp(argv[1], KindName(other)) == 0) kind = other;
  }
  const int rounds = argc >= 3 ? atoi(argv[2]) : (kind == Kind::kFtp ? 300 : 5000);
  printf("type    row    rounds   us_cpu failed\n");
  return Run(kind, rounds, argc >= 4 ? argv[3] : nullptr, argc >= 5 ? atoi(argv[4]) : 0, argc >= 6 ? atoi(argv[5]) : 1);
}
