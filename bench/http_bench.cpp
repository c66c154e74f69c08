// Requests against a local lighttpd: the HTTP client beside curl, plain and
// over TLS, one full request (connect, handshake, GET, answer) per iteration.
// Run by hand, from a release build:
//
//   build-release/bench/http_bench --benchmark_min_time=3
//
// Figures: requests per second (items_per_second) and CPU per request
// (cpu_us_per_request: the client's thread, or the curl processes). curl is
// started once per request, as a check would be run once per request; the
// ratio of the two rows is the figure to read.
#include <sys/resource.h>
#include <sys/time.h>

#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "core/net/http_client.h"
#include "tests/support/peers/http_peers.h"

namespace {

// Started on first use, stopped when the program ends.
peers_test::Lighttpd* Server() {
  static std::unique_ptr<peers_test::Lighttpd> server = [] {
    auto s = std::make_unique<peers_test::Lighttpd>();
    const std::string why = s->Start();
    if (!why.empty()) {
      fprintf(stderr, "http_bench: no lighttpd: %s\n", why.c_str());
      s.reset();
    }
    return s;
  }();
  return server.get();
}

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void ClientGet(benchmark::State& state, bool secure) {
  peers_test::Lighttpd* server = Server();
  if (server == nullptr) {
    state.SkipWithError("lighttpd did not start");
    return;
  }
  const uint16_t port = secure ? server->TlsPort() : server->PlainPort();
  auto address = std::make_shared<SocketAddress>("127.0.0.1", port);
  const HttpUrl url("127.0.0.1", "/index.html", port);
  const double cpuBefore = CpuSeconds(RUSAGE_THREAD);
  for (auto _ : state) {
    HttpClient client(address);
    try {
      client.Get(url, "", secure, nullptr, false, 10000);
    } catch (const std_error::Error& e) {
      state.SkipWithError(e.Message());
      return;
    }
  }
  const double cpu = CpuSeconds(RUSAGE_THREAD) - cpuBefore;
  state.SetItemsProcessed(state.iterations());
  state.counters["cpu_us_per_request"] = benchmark::Counter(cpu * 1e6 / static_cast<double>(state.iterations()));
}

void CurlGet(benchmark::State& state, bool secure) {
  peers_test::Lighttpd* server = Server();
  const std::string curl = peers_test::FindProgram({"/usr/bin/curl"});
  if (server == nullptr || curl.empty()) {
    state.SkipWithError("lighttpd or curl missing");
    return;
  }
  const uint16_t port = secure ? server->TlsPort() : server->PlainPort();
  const std::string url =
      std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + "/index.html";
  const std::string log = server->Dir() / "curl.log";
  const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    if (!peers_test::RunToEnd({curl, "-s", "-k", "-f", "-o", "/dev/null", url}, log)) {
      state.SkipWithError("curl failed");
      return;
    }
  }
  const double cpu = CpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
  state.SetItemsProcessed(state.iterations());
  state.counters["cpu_us_per_request"] = benchmark::Counter(cpu * 1e6 / static_cast<double>(state.iterations()));
}

void BM_ClientHttp(benchmark::State& state) { ClientGet(state, false); }
void BM_CurlHttp(benchmark::State& state) { CurlGet(state, false); }
void BM_ClientHttps(benchmark::State& state) { ClientGet(state, true); }
void BM_CurlHttps(benchmark::State& state) { CurlGet(state, true); }

// Real time: curl's work happens in other processes.
BENCHMARK(BM_ClientHttp)->UseRealTime();
BENCHMARK(BM_CurlHttp)->UseRealTime();
BENCHMARK(BM_ClientHttps)->UseRealTime();
BENCHMARK(BM_CurlHttps)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
