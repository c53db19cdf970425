// The main of the benchmarks that need no set-up of their own. The heap is
// set up as the program's main sets it up, so that the figures are the
// program's.
#include <benchmark/benchmark.h>

#include "internal/base/heap.h"

int main(int argc, char** argv) {
  tarvo::base::UseLargeHeapPages();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
