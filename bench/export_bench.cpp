// The HTML site of a large tree: 10,000 checks in 100 groups (or, with a
// third argument of 0, all in the top group, as the service's bench has
// them), written with the templates of the source tree. The export of the whole site should take
// under two seconds in a Release build. The pages go to $TMPDIR (/tmp when
// unset); run with TMPDIR=/dev/shm to leave the disk out of the figure.
//
// The timed exports are periodic ones: each goes over the site the one
// before it wrote, as the service's does. Between two of them the second
// argument's share of the checks (per 10,000) changes state, and the clock
// moves on to the next second, as it does between exports a period apart.
// An export makes again only the pages whose checks changed, and writes
// only the pages whose bytes did, and times.js. Counters: first_export_s,
// the first export into an empty folder; site_MB, the site's size;
// written_MB, the bytes an export hands to write(2), on average;
// written_share, that over the site's size; peak_MB, the process's
// resident high-water mark, tree_MB that before the first export.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "core/model/xml_saver.h"
#include "system/text.h"

namespace {

const std::filesystem::path kShare = std::filesystem::path(CORVANE_SOURCE_DIR) / "share";

std::unique_ptr<GlobalManager> MakeTree(int groups, int checksPerGroup) {
  auto manager = std::make_unique<GlobalManager>();
  manager->SetPassiveMode(true);
  const ObjectType types[] = {otPing, otPort, otHttp, otFtp, otProcess, otNtService};
  const bool flat = groups == 0;
  if (flat) {
    groups = 1;
    checksPerGroup *= 100;
  }
  for (int g = 0; g < groups; ++g) {
    const uint32_t group = flat ? kRootGroupId : manager->NewItem(kRootGroupId, otGroup);
    if (!flat) manager->GetGroup(group)->put_name(bastrel::Format("Site %d", g));
    for (int c = 0; c < checksPerGroup; ++c) {
      const uint32_t id = manager->NewItem(group, types[c % 6]);
      IProtoItem* check = manager->GetProto(id);
      check->put_Address4120(bastrel::Format("host%d-%d.example.net", g, c));
      check->put_Description4121(bastrel::Format("Service %d of site %d", c, g));
      if (c % 17 == 0) {
        check->put_LastError4125("Request timed out");
        check->SetStatus(osError);
      } else {
        check->SetStatus(osOk);
      }
    }
  }
  return manager;
}

// The bytes this process has handed to write(2) so far.
double WrittenBytes() {
  double written = 0;
  if (FILE* io = std::fopen("/proc/self/io", "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, io) != nullptr)
      if (std::strncmp(line, "wchar:", 6) == 0) written = std::strtod(line + 6, nullptr);
    std::fclose(io);
  }
  return written;
}

double FolderBytes(const std::filesystem::path& folder) {
  double bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) bytes += static_cast<double>(entry.file_size());
  return bytes;
}

// The process's resident high-water mark, in bytes.
double PeakResident() {
  double peak = 0;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, status) != nullptr)
      if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::strtod(line + 6, nullptr) * 1024;
    std::fclose(status);
  }
  return peak;
}

// Waits for the clock's next second.
void NextSecond() {
  const time_t now = time(nullptr);
  while (time(nullptr) == now) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void BM_HtmlExport(benchmark::State& state) {
  setenv("CORVANE_DATA_DIR", kShare.c_str(), 1);
  std::unique_ptr<GlobalManager> manager =
      MakeTree(static_cast<int>(state.range(2)), static_cast<int>(state.range(0)) / 100);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / bastrel::Format("corvane-export-bench-%d", static_cast<int>(getpid()));
  _data::XmlSaverData options;
  options.put_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS(false);
  std::vector<IProtoItem*> checks;
  for (uint32_t id : manager->GetIds())
    if (const ItemPtr item = manager->GetItem(id); item && item->as_proto() != nullptr)
      checks.push_back(item->as_proto());
  const size_t changing = checks.size() * static_cast<size_t>(state.range(1)) / 10000;
  size_t next = 0;
  // The first export of a process also pays for memory it takes from the
  // system for the first time; it is timed apart, the later ones (as a
  // periodic export runs) are the benchmark's.
  const double treeBytes = PeakResident();
  const auto start = std::chrono::steady_clock::now();
  manager->AsHTML(folder.string(), 0, options);
  const std::chrono::duration<double> first = std::chrono::steady_clock::now() - start;
  double written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < changing; ++i, next = (next + 7919) % checks.size())
      checks[next]->SetStatus(checks[next]->status() == osOk ? osError : osOk);
    NextSecond();
    const double before = WrittenBytes();
    state.ResumeTiming();
    manager->AsHTML(folder.string(), 0, options);
    state.PauseTiming();
    written += WrittenBytes() - before;
    state.ResumeTiming();
  }
  const double site = FolderBytes(folder);
  const double perExport = written / static_cast<double>(state.iterations());
  state.counters["checks"] = static_cast<double>(state.range(0));
  state.counters["first_export_s"] = first.count();
  state.counters["site_MB"] = site / 1e6;
  state.counters["written_MB"] = perExport / 1e6;
  state.counters["written_share"] = site > 0 ? perExport / site : 0;
  state.counters["peak_MB"] = PeakResident() / 1e6;
  state.counters["tree_MB"] = treeBytes / 1e6;
  std::filesystem::remove_all(folder);
}

}  // namespace

// Wall time is what the target is about; the CPU column counts every thread of the export.
BENCHMARK(BM_HtmlExport)
    ->ArgNames({"checks", "changing_per_10000", "groups"})
    ->Args({10000, 0, 100})
    ->Args({10000, 100, 100})
    ->Args({10000, 0, 0})
    ->Args({10000, 100, 0})
    ->Args({100000, 0, 0})
    ->Args({100000, 100, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK_MAIN();
