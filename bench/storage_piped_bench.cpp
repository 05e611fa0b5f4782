// Reading a packed and encrypted storage entry of 64 MB: through TPipedFile
// (zip over Blowfish over the source filter) against deciphering the stored
// bytes and inflating them directly with the same primitives.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>

#include "bench/storage_bench_util.h"
#include "storage/blowfish.h"
#include "storage/pipeline.h"

namespace {

using namespace satchel;

const std::string kPassword = "bench password";

// The entry's region, written by the pipeline itself.
const std::vector<uint8_t>& Region() {
  // The region is written by TPipedFile itself in 32764-byte writes, so its layout is the one the
  // pipeline reads back. It is built once and cached.
  static std::vector<uint8_t> region = [] {
    const auto data = bench_util::MixedData();
    TMemoryStream out;
    TPipedFile piped(kPassword, false, pfZip | pfBlowfish, &out);
    piped.OpenWrite();
    for (size_t at = 0; at < data.size(); at += 32764) {
      const int32_t n = static_cast<int32_t>(std::min<size_t>(32764, data.size() - at));
      piped.Top().WriteBuffer(data.data() + at, n);
    }
    piped.Close();
    return out.Data();
  }();
  return region;
}

// The whole entry is copied through the pipeline into a counting sink. The result is the number of
// bytes that came out.
int64_t ReadPiped() {
  const auto& region = Region();
  TMemoryViewStream in(region.data(), static_cast<int32_t>(region.size()));
  TPipedFile piped(kPassword, false, pfZip | pfBlowfish, &in);
  piped.OpenRead();
  bench_util::TSinkStream sink;
  piped.Pipeline().CopyTo(sink);
  return sink.Total();
}

// Four int32 values are read from byte 2 of the region. sizes[2] bounds the inflate input below.
int64_t ReadDirect() {
  const auto& region = Region();
  int32_t sizes[4];  // source plain/packed, Blowfish plain/packed
  std::memcpy(sizes, region.data() + 2, sizeof sizes);
  const int32_t zipPacked = sizes[2];
  // Everything from byte 26 on is treated as ciphertext and deciphered in one call.
  std::vector<uint8_t> cipher(region.begin() + 26, region.end());
  TBlowfish bf(kPassword);
  bf.Decrypt(cipher.data(), static_cast<int32_t>(cipher.size()));
  z_stream s{};
  inflateInit(&s);
  s.next_in = cipher.data();
  // Only sizes[2] deciphered bytes are offered to inflate.
  s.avail_in = static_cast<uInt>(zipPacked);
  std::vector<uint8_t> out(32764);
  bench_util::TSinkStream sink;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&s, Z_NO_FLUSH);
    if (rc < 0) std::abort();
    // Each chunk the inflate makes goes to the sink, so both paths pay the same per-write cost.
    sink.Write(out.data(), static_cast<int32_t>(out.size() - s.avail_out));
  }
  inflateEnd(&s);
  return sink.Total();
}

void BM_TPipedFileRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ReadPiped());
  // Throughput counts the 64 MB of unpacked data.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench_util::kDataSize));
}

void BM_DirectDecryptInflate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ReadDirect());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench_util::kDataSize));
}

BENCHMARK(BM_TPipedFileRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DirectDecryptInflate)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

// Both readers must yield exactly kDataSize bytes before any timing.
int main(int argc, char** argv) {
  if (ReadPiped() != static_cast<int64_t>(bench_util::kDataSize) ||
      ReadDirect() != static_cast<int64_t>(bench_util::kDataSize)) {
    std::fprintf(stderr, "entry size mismatch\n");
    return 1;
  }
  satchel::bench_util::InitBenchmarks(&argc, argv);
  satchel::bench_util::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("TPipedFile read of a packed+encrypted entry vs direct decrypt+inflate",
                      "BM_TPipedFileRead", "BM_DirectDecryptInflate");
  benchmark::Shutdown();
  return 0;
}
