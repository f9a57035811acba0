#pragma once
// The main of a benchmark that sets its cases against a baseline of the same
// run: the cases run in random interleaved order, so a change in the
// machine's load falls on the baseline and the cases alike, and `reporter`
// prints the ratios at the end (a LoadReporter puts the load beside each
// figure); the load average is printed before and after the run.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/support/load_average.h"

namespace qz::bench {

inline int run_interleaved(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  print_load_average("before");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_load_average("after");
  benchmark::Shutdown();
  return 0;
}

}  // namespace qz::bench
