// The body of a desktop-side benchmark's main: one QApplication (offscreen
// unless the caller chose a platform) around Google Benchmark's run.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

namespace bench {

inline int RunQtBenchmarks(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication::setStyle("Fusion");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
