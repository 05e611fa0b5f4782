// Blowfish-CBC deciphering of 64 MB: TBlowfish (through the TCryptor64
// interface) against OpenSSL's BF-CBC from the legacy provider.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <memory>

#include "bench/storage_bench_util.h"
#include "storage/blowfish.h"

namespace {

using namespace satchel;

const std::string kKey = "0123456789abcdef";  // 16 bytes: OpenSSL's default BF key length

// The mixed data is enciphered once with TBlowfish and cached. Both benchmarks and the check in
// main decipher copies of this ciphertext.
std::vector<uint8_t>& Cipher() {
  static std::vector<uint8_t> cipher = [] {
    auto data = bench_util::MixedData();
    TBlowfish bf(kKey);
    bf.Encrypt(data.data(), static_cast<int32_t>(data.size()));
    return data;
  }();
  return cipher;
}

// A fresh cryptor is built on every call, so key setup is timed, just as the context setup is on
// the OpenSSL side. The call goes through the base class pointer, so the virtual dispatch is
// measured too.
void DecryptOurs(std::vector<uint8_t>& buffer) {
  std::unique_ptr<TCryptor> cryptor = std::make_unique<TBlowfish>(kKey);
  cryptor->Decrypt(buffer.data(), static_cast<int32_t>(buffer.size()));
}

void DecryptOpenSsl(std::vector<uint8_t>& buffer) {
  // BF-CBC is only in the legacy provider. Loading a provider explicitly stops the default one
  // from loading on its own, so both are loaded. This happens once; if the fetch fails, the
  // benchmark aborts.
  static EVP_CIPHER* bf = [] {
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    return EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
  }();
  if (!bf) std::abort();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const unsigned char iv[8] = {};
  EVP_DecryptInit_ex(ctx, bf, nullptr, reinterpret_cast<const unsigned char*>(kKey.data()), iv);
  // Without padding, the single in-place update returns every block, with no last block held back
  // for a final call.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int outLen = 0;
  EVP_DecryptUpdate(ctx, buffer.data(), &outLen, buffer.data(), static_cast<int>(buffer.size()));
  EVP_CIPHER_CTX_free(ctx);
}

void BM_TBlowfishDecrypt(benchmark::State& state) {
  std::vector<uint8_t> work(Cipher().size());
  for (auto _ : state) {
    // Deciphering is in place, so the ciphertext is restored before every iteration with the timer
    // paused.
    state.PauseTiming();
    std::memcpy(work.data(), Cipher().data(), work.size());
    state.ResumeTiming();
    DecryptOurs(work);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(work.size()));
}

void BM_OpenSslBfCbcDecrypt(benchmark::State& state) {
  std::vector<uint8_t> work(Cipher().size());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), Cipher().data(), work.size());
    state.ResumeTiming();
    DecryptOpenSsl(work);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(work.size()));
}

BENCHMARK(BM_TBlowfishDecrypt)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OpenSslBfCbcDecrypt)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

// The first 1 MiB is deciphered by both implementations before any timing, and the program exits
// with 1 when they differ.
int main(int argc, char** argv) {
  // Both implementations must agree before their speed means anything.
  std::vector<uint8_t> a(Cipher().begin(), Cipher().begin() + (1 << 20)), b = a;
  DecryptOurs(a);
  DecryptOpenSsl(b);
  if (a != b) {
    std::fprintf(stderr, "TBlowfish and OpenSSL BF-CBC disagree\n");
    return 1;
  }
  satchel::bench_util::InitBenchmarks(&argc, argv);
  satchel::bench_util::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("TCryptor64/TBlowfish CBC decrypt vs OpenSSL BF-CBC", "BM_TBlowfishDecrypt",
                      "BM_OpenSslBfCbcDecrypt");
  benchmark::Shutdown();
  return 0;
}
