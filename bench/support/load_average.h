#pragma once
// The machine's load beside every figure: a benchmark's ratio to its baseline
// means little without the load it was measured under, and the load of a
// shared machine changes within one run. The console reporter here adds the
// one-minute load average, as the counter "load", to every row it prints;
// the main below prints it before and after the run as well.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qz::bench {

// The one-minute load average; negative when the system does not tell it.
inline double load_average() {
  double load[1] = {-1};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

inline void print_load_average(const char* when) {
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
  std::fflush(stdout);
}

class LoadReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> with_load = runs;
    const double load = load_average();
    for (auto& run : with_load) {
      // Not on the spread of repetitions (stddev, cv): a load there means nothing.
      const bool spread =
          run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean" && run.aggregate_name != "median";
      if (spread)
        run.counters.erase("load");
      else
        run.counters["load"] = benchmark::Counter(load);
    }
    ConsoleReporter::ReportRuns(with_load);
  }
};

// A benchmark's main: its cases reported with the load beside them.
inline int run_benchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  print_load_average("before");
  LoadReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_load_average("after");
  benchmark::Shutdown();
  return 0;
}

}  // namespace qz::bench

#define QZ_BENCHMARK_MAIN() \
  int main(int argc, char** argv) { return qz::bench::run_benchmarks(argc, argv); }
