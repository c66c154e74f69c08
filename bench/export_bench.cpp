// The HTML site of a large tree: 10,000 checks in 100 groups, written with
// the templates of the source tree. The export of the whole site should take
// under two seconds in a Release build. The pages go to $TMPDIR (/tmp when
// unset); run with TMPDIR=/dev/shm to leave the disk out of the figure.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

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
  for (int g = 0; g < groups; ++g) {
    const uint32_t group = manager->NewItem(kRootGroupId, otGroup);
    manager->GetGroup(group)->put_name(bastrel::Format("Site %d", g));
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

void BM_HtmlExport(benchmark::State& state) {
  setenv("CORVANE_DATA_DIR", kShare.c_str(), 1);
  std::unique_ptr<GlobalManager> manager = MakeTree(100, static_cast<int>(state.range(0)) / 100);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / bastrel::Format("corvane-export-bench-%d", static_cast<int>(getpid()));
  _data::XmlSaverData options;
  options.put_SaveGroupPropsPROP_XML_SAVE_GROUP_PROPS(false);
  // The first export of a process also pays for memory it takes from the
  // system for the first time; it is timed apart, the later ones (as a
  // periodic export runs) are the benchmark's.
  const auto start = std::chrono::steady_clock::now();
  manager->AsHTML(folder.string(), 0, options);
  const std::chrono::duration<double> first = std::chrono::steady_clock::now() - start;
  for (auto _ : state) manager->AsHTML(folder.string(), 0, options);
  state.counters["checks"] = static_cast<double>(state.range(0));
  state.counters["first_export_s"] = first.count();
  std::filesystem::remove_all(folder);
}

}  // namespace

// Wall time is what the target is about; the CPU column counts every thread of the export.
BENCHMARK(BM_HtmlExport)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK_MAIN();
