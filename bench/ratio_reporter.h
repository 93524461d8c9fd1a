#pragma once
// The table that the benchmarks comparing our work with SDL2's or a library's end with: each
// row's time on our side over the reference's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "os/ddraw/surface_kernels.h"

// Runs are named "<row>/<side>"; the row's ratio is each of our sides over its reference: the
// "sdl" side, a side named after the library it calls ("libpng", "libjpeg"), or "plain", the
// same work written plainly over SDL2's surfaces. Each
// side counts with the median of its repetitions, which a loaded machine disturbs least. A run's
// counters other than rates (processor time, peak memory) make rows of their own,
// "<row> <counter>".
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      const std::string name = r.run_name.function_name;
      const size_t slash = name.rfind('/');
      const std::string row = name.substr(0, slash), side = name.substr(slash + 1);
      add(row, side, r.GetAdjustedRealTime());
      for (const auto& [counter, value] : r.counters)
        if ((value.flags & benchmark::Counter::kIsRate) == 0) add(row + " " + counter, side, value);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-30s %-10s %14s %14s %7s\n", "work", "ours", "ours", "reference", "ratio");
    for (const std::string& row : order_) {
      const auto& sides = rows_[row];
      const auto reference = std::find_if(
          sides.begin(), sides.end(), [](const auto& side) { return is_reference(side.first); });
      if (reference == sides.end()) continue;
      for (const auto& [side, time] : sides) {
        if (is_reference(side)) continue;
        std::printf("%-30s %-10s %14.1f %14.1f %7.2f\n", row.c_str(), side.c_str(), time,
                    reference->second, time / reference->second);
      }
    }
  }

 private:
  static bool is_reference(const std::string& side) {
    return side == "sdl" || side == "plain" || side.rfind("lib", 0) == 0;
  }

  void add(const std::string& row, const std::string& side, double value) {
    rows_[row][side] = value;
    if (std::find(order_.begin(), order_.end(), row) == order_.end()) order_.push_back(row);
  }

  std::map<std::string, std::map<std::string, double>> rows_;
  std::vector<std::string> order_;
};

inline void configure(benchmark::internal::Benchmark* b) {
  b->MinTime(0.1)->Repetitions(5)->ReportAggregatesOnly(true);
}

// Runs the benchmarks the command line selects and prints the ratio table after them.
inline void run_with_ratios(int* argc, char** argv) {
  benchmark::Initialize(argc, argv);
  benchmark::AddCustomContext("surface kernels", os::kernels::chosen_kernels());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
