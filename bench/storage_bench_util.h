// Shared pieces of the storage benchmarks: 64 MB of mixed data (text-like,
// structured binary, incompressible) made in memory, a discarding stream,
// and a reporter that prints the ratio of two benchmarks of the same run.
#pragma once

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "storage/stream.h"

namespace satchel {
namespace bench_util {

constexpr size_t kDataSize = 64u << 20;

inline std::vector<uint8_t> MixedData(size_t total = kDataSize) {
  std::mt19937 rng(1234);
  std::vector<std::string> words;
  for (int i = 0; i < 5000; ++i) {
    std::string w;
    const int n = 2 + static_cast<int>(rng() % 8);
    for (int j = 0; j < n; ++j) w += static_cast<char>('a' + rng() % 26);
    words.push_back(w);
  }
  const size_t sizes[] = {1500, 4096, 12000, 40000, 65536, 2u << 20};
  std::vector<uint8_t> out;
  out.reserve(total);
  for (int i = 0; out.size() < total; ++i) {
    const size_t size = std::min(total - out.size(), sizes[rng() % 6]);
    const size_t end = out.size() + size;
    switch (i % 3) {
      case 0:  // text
        while (out.size() < end) {
          const std::string& w = words[rng() % words.size()];
          for (char c : w)
            if (out.size() < end) out.push_back(static_cast<uint8_t>(c));
          if (out.size() < end) out.push_back(rng() % 12 ? ' ' : '\n');
        }
        break;
      case 1:  // structured records
        while (out.size() < end) {
          const uint32_t v = rng() % 4001;
          const uint8_t choices[] = {0, 0, 0, 1, 255};
          for (int b = 0; b < 4 && out.size() < end; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
          for (int b = 0; b < 12 && out.size() < end; ++b) out.push_back(choices[rng() % 5]);
        }
        break;
      default:  // incompressible (already compressed data)
        while (out.size() < end) out.push_back(static_cast<uint8_t>(rng() >> 7));
    }
  }
  return out;
}

inline std::vector<uint8_t> Deflate(const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(plain.size())));
  uLongf len = static_cast<uLongf>(out.size());
  if (compress2(out.data(), &len, plain.data(), static_cast<uLong>(plain.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    std::abort();
  out.resize(len);
  return out;
}

// Counts and drops what is written.
class TSinkStream : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t count) override {
    if (count > 0) {
      last_ = static_cast<const uint8_t*>(buffer)[count - 1];  // touch the data
      total_ += count;
    }
    return count;
  }
  int32_t Seek(int32_t, int) override { return static_cast<int32_t>(total_); }
  int64_t Total() const { return total_; }

 private:
  volatile uint8_t last_ = 0;
  int64_t total_ = 0;
};

// Google Benchmark's own flags plus our defaults: several repetitions run in
// random interleaving, so that neither side profits from running first on a
// machine whose load changes.
inline void InitBenchmarks(int* argc, char** argv) {
  static std::vector<char*> args;
  static char repetitions[] = "--benchmark_repetitions=5";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.assign(argv, argv + *argc);
  args.insert(args.begin() + 1, {repetitions, interleave});  // later flags on the command line win
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  *argc = count;
}

// Remembers the time per iteration of every benchmark, by function name.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The median of the repetitions when there are any, else the one run.
    for (const auto& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
        seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
        cpu_[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Ours relative to the reference: > 1 means ours is faster.
  void PrintRatio(const std::string& label, const std::string& ours, const std::string& reference) {
    auto o = seconds_.find(ours), r = seconds_.find(reference);
    if (o == seconds_.end() || r == seconds_.end() || o->second <= 0 || cpu_[ours] <= 0) return;
    // CPU time is the steadier figure on a loaded machine; both are shown.
    std::printf("RATIO %s: %.3f by CPU time, %.3f by real time (reference time / our time)\n", label.c_str(),
                cpu_[reference] / cpu_[ours], r->second / o->second);
  }

 private:
  std::map<std::string, double> seconds_;
  std::map<std::string, double> cpu_;
};

}  // namespace bench_util
}  // namespace satchel
