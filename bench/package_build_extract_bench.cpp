// satchel build and satchel extract on the 200 MB mixed corpus, each against
// a reference measured in the same run:
//   build:   zlib compress2 (default level) over the same files, in memory
//   extract: inflate of the same stored entries + writing the files
// The satchel side runs the real program (tools/satchel beside this bench's
// build tree) so that its peak memory can be measured too.
// Corpus: $SATCHEL_BENCH_CORPUS, else /tmp/satchel-bench-corpus (made with
// /work/shared/bench/make-corpus.py when missing); $SATCHEL_BENCH_MB (200).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "stub/package_header.h"
#include "tools/package_input.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string Env(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// Computed once on first use through a function-local static, so every benchmark shares one
// directory. The corpus is generated only when the directory does not exist: an existing directory
// is used as it stands, whatever its contents or size. A failing generator aborts the whole
// process.
const std::string& CorpusDir() {
  static const std::string dir = [] {
    const std::string d = Env("SATCHEL_BENCH_CORPUS", "/tmp/satchel-bench-corpus");
    if (!fs::exists(d)) {
      const std::string cmd = "python3 /work/shared/bench/make-corpus.py '" + d + "' " + Env("SATCHEL_BENCH_MB", "200") + " >/dev/null";
      if (std::system(cmd.c_str()) != 0) std::abort();
    }
    return d;
  }();
  return dir;
}

// The files are sorted because recursive directory order is unspecified, so the reference
// compresses them in the same order on every run.
std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  for (auto& e : fs::recursive_directory_iterator(CorpusDir()))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Resolves this benchmark's own executable and goes up two directories. For example, build/bench/x
// gives build/tools/satchel. This relies on /proc, so it works only on Linux.
std::string SatchelExe() {
  return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "tools" / "satchel").string();
}

// seconds is wall time from just before the spawn until the child is reaped, so start-up is
// included. maxRssKb is the highest sampled VmHWM in kB. status is the raw wait status, where zero
// means a normal exit with code 0. cpuSeconds is the child's user plus system time.
struct ChildRun {
  double seconds;
  long maxRssKb;
  int status;
  double cpuSeconds;
};

// User plus system time of this whole process. Only differences taken around the reference loops
// are used.
double SelfCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// argv holds c_str pointers into exe and args, so both must stay alive until posix_spawn returns.
// The nullptr ends the list.
ChildRun RunSatchel(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  const std::string exe = SatchelExe();
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) std::abort();
  // ru_maxrss of a spawned child carries the parent's high-water mark over
  // the exec, so the child's own VmHWM is sampled until it ends instead.
  int status = 0;
  long peakKb = 0;
  rusage usage{};
  // VmHWM is read from the child's status file about every 2 ms. A line such as "VmHWM:   5120 kB"
  // gives 5120, because atol skips the blanks and stops at the space.
  const std::string statusFile = "/proc/" + std::to_string(pid) + "/status";
  for (;;) {
    std::ifstream in(statusFile);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmHWM:", 0) == 0) peakKb = std::max(peakKb, std::atol(line.c_str() + 6));
    // With WNOHANG, wait4 returns 0 while the child still runs. Only the reaping call fills status
    // and usage, so the CPU time below covers the child alone.
    if (wait4(pid, &status, WNOHANG, &usage) == pid) break;
    usleep(2000);
  }
  const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return {std::chrono::duration<double>(Clock::now() - start).count(), peakKb, status, cpu};
}

// Shared by both benchmarks: the build writes corpus.pkg here and the extract reads it back.
const std::string kWork = "/tmp/satchel-bench-work";

void BM_BuildVsCompress2(benchmark::State& state) {
  const std::vector<fs::path> files = CorpusFiles();
  // The project file names the whole corpus directory as a single Files entry. It is written once,
  // outside the timed loop.
  fs::create_directories(kWork);
  {
    std::ofstream project(kWork + "/corpus.ini");
    project << "[Setup]\nTitle=Bench\nDefaultFolder=<ProgramFilesDir>\\Bench\n[Files]\n\"" << CorpusDir() << "\"\n";
  }
  for (auto _ : state) {
    // Reference: read every file and compress it at the default level.
    const double cpuStart = SelfCpuSeconds();
    const auto start = Clock::now();
    int64_t in = 0, out = 0;
    for (const fs::path& p : files) {
      const std::vector<uint8_t> data = ReadAll(p);
      // compressBound is the worst-case packed size. compress2 shrinks size to the real length,
      // and that length is what out adds up.
      uLongf size = compressBound(static_cast<uLong>(data.size()));
      std::vector<uint8_t> packed(size);
      compress2(packed.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
      in += static_cast<int64_t>(data.size());
      out += static_cast<int64_t>(size);
      benchmark::DoNotOptimize(packed.data());
    }
    const double reference = std::chrono::duration<double>(Clock::now() - start).count();
    const double referenceCpu = SelfCpuSeconds() - cpuStart;
    const ChildRun build = RunSatchel({"build", kWork + "/corpus.ini", "-o", kWork + "/corpus.pkg", "--package-only"});
    if (build.status != 0) state.SkipWithError("satchel build failed");
    // With UseManualTime the reported time is satchel's wall time only; the reference appears only
    // in the counters.
    state.SetIterationTime(build.seconds);
    // Above 1 means satchel is faster. For example, a reference of 4 s against a 2 s build gives
    // 2.0.
    state.counters["ratio_vs_compress2"] = reference / build.seconds;
    state.counters["cpu_ratio_vs_compress2"] = referenceCpu / build.cpuSeconds;
    // Decimal megabytes of input per second. For example, 200e6 bytes in 4 s gives 50.
    state.counters["reference_MBps"] = in / reference / 1e6;
    state.counters["satchel_MBps"] = in / build.seconds / 1e6;
    state.counters["peak_rss_MB"] = build.maxRssKb / 1024.0;
    state.counters["package_MB"] = static_cast<double>(fs::file_size(kWork + "/corpus.pkg")) / 1e6;
    state.counters["compress2_MB"] = out / 1e6;
  }
}

// Needs the package written by BM_BuildVsCompress2, which is registered first and so runs first in
// the same invocation.
void BM_ExtractVsInflate(benchmark::State& state) {
  const std::string package = kWork + "/corpus.pkg";
  if (!fs::exists(package)) {
    state.SkipWithError("run BM_BuildVsCompress2 first");
    return;
  }
  for (auto _ : state) {
    auto input = satchel::tool::OpenPackage(package);
    // total counts unpacked bytes for the throughput figures. largestStored feeds memory_goal_MB.
    int64_t largestStored = 0, total = 0;
    for (const auto& e : input->header.Entries) {
      largestStored = std::max<int64_t>(largestStored, e.StoredSize);
      total += e.UnpackedSize;
    }
    // Reference: read each stored entry, inflate it whole, write the file.
    fs::remove_all(kWork + "/ref");
    fs::create_directories(kWork + "/ref");
    const double cpuStart = SelfCpuSeconds();
    const auto start = Clock::now();
    for (size_t i = 0; i < input->header.Entries.size(); ++i) {
      const satchel::TFileInfo& e = input->header.Entries[i];
      std::vector<uint8_t> stored(static_cast<size_t>(e.StoredSize));
      input->stream->Seek(static_cast<int32_t>(input->offsets[i]), 0);
      input->stream->ReadBuffer(stored.data(), e.StoredSize);
      std::vector<uint8_t> plain(e.UnpackedSize);
      uLongf size = e.UnpackedSize;
      // A compressed entry is inflated in a single call into a buffer of exactly UnpackedSize. An
      // entry that is not compressed is copied as stored.
      if (e.Compressed)
        uncompress(plain.data(), &size, stored.data(), static_cast<uLong>(stored.size()));
      else
        plain = stored;
      // Files are named by entry index, not by entry name.
      std::ofstream out(kWork + "/ref/" + std::to_string(i), std::ios::binary);
      out.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
    }
    const double reference = std::chrono::duration<double>(Clock::now() - start).count();
    const double referenceCpu = SelfCpuSeconds() - cpuStart;
    // The extract always starts on an empty target, and this removal is not timed.
    fs::remove_all(kWork + "/out");
    const ChildRun run = RunSatchel({"extract", package, "-d", kWork + "/out"});
    if (run.status != 0) state.SkipWithError("satchel extract failed");
    state.SetIterationTime(run.seconds);
    state.counters["ratio_vs_inflate"] = reference / run.seconds;
    state.counters["cpu_ratio_vs_inflate"] = referenceCpu / run.cpuSeconds;
    state.counters["reference_MBps"] = total / reference / 1e6;
    state.counters["satchel_MBps"] = total / run.seconds / 1e6;
    state.counters["peak_rss_MB"] = run.maxRssKb / 1024.0;
    // In MiB: the largest stored entry plus 4 MiB, for comparison with peak_rss_MB. For example, a
    // largest entry of 2 MiB gives (2097152 + 4194304) / 1048576 = 6.0.
    state.counters["memory_goal_MB"] = (largestStored + (4 << 20)) / 1048576.0;
  }
}

}  // namespace

// One iteration each, because each run spawns satchel over the whole corpus.
BENCHMARK(BM_BuildVsCompress2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ExtractVsInflate)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
