// Inflating 64 MB of mixed data: reading a TDecompressionStream against
// calling zlib's inflate directly with the same buffer sizes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>

#include "bench/storage_bench_util.h"
#include "storage/zlib_streams.h"

namespace {

using namespace satchel;

constexpr int32_t kChunk = 61440;  // the copy buffer of the package extraction

// The 64 MB of mixed data is deflated once and cached, so deflate time never enters the
// benchmarks.
const std::vector<uint8_t>& Packed() {
  static std::vector<uint8_t> packed = bench_util::Deflate(bench_util::MixedData());
  return packed;
}

// Each Read fills at most kChunk bytes of the same out buffer, overwriting the last chunk. A zero
// return ends the loop, and the result is the number of unpacked bytes.
int64_t InflateOurs(const std::vector<uint8_t>& packed, std::vector<uint8_t>& out) {
  TMemoryViewStream source(packed.data(), static_cast<int32_t>(packed.size()));
  TDecompressionStream z(source);
  int64_t total = 0;
  for (;;) {
    const int32_t n = z.Read(out.data(), kChunk);
    if (n == 0) break;
    total += n;
  }
  return total;
}

// Input is refilled in 64 KiB copies only once zlib has used all of it. Output is drained in
// kChunk pieces, and the loop stops at Z_STREAM_END. Any negative zlib code aborts.
int64_t InflateRaw(const std::vector<uint8_t>& packed, std::vector<uint8_t>& out) {
  z_stream s{};
  inflateInit(&s);
  std::vector<uint8_t> in(65536);
  size_t at = 0;
  int64_t total = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (s.avail_in == 0) {
      const size_t n = std::min(in.size(), packed.size() - at);
      std::memcpy(in.data(), packed.data() + at, n);  // as a stream read would
      at += n;
      s.next_in = in.data();
      s.avail_in = static_cast<uInt>(n);
    }
    s.next_out = out.data();
    s.avail_out = kChunk;
    rc = inflate(&s, Z_NO_FLUSH);
    if (rc < 0) std::abort();
    // Bytes made by this call. A full chunk adds 61440, and the last call adds whatever remains.
    total += kChunk - s.avail_out;
  }
  inflateEnd(&s);
  return total;
}

void BM_TDecompressionStreamRead(benchmark::State& state) {
  std::vector<uint8_t> out(kChunk);
  for (auto _ : state) benchmark::DoNotOptimize(InflateOurs(Packed(), out));
  // Throughput counts unpacked bytes, the same for both benchmarks.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench_util::kDataSize));
}

void BM_RawZlibInflate(benchmark::State& state) {
  std::vector<uint8_t> out(kChunk);
  for (auto _ : state) benchmark::DoNotOptimize(InflateRaw(Packed(), out));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench_util::kDataSize));
}

BENCHMARK(BM_TDecompressionStreamRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RawZlibInflate)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

// Both paths must unpack exactly kDataSize bytes before the timings are trusted.
int main(int argc, char** argv) {
  std::vector<uint8_t> out(kChunk);
  if (InflateOurs(Packed(), out) != static_cast<int64_t>(bench_util::kDataSize) ||
      InflateRaw(Packed(), out) != static_cast<int64_t>(bench_util::kDataSize)) {
    std::fprintf(stderr, "inflated size mismatch\n");
    return 1;
  }
  std::printf("64 MB mixed data deflate to %zu bytes\n", Packed().size());
  satchel::bench_util::InitBenchmarks(&argc, argv);
  satchel::bench_util::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("TDecompressionStream read vs raw zlib inflate", "BM_TDecompressionStreamRead",
                      "BM_RawZlibInflate");
  benchmark::Shutdown();
  return 0;
}
