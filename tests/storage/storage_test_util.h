// Helpers shared by the storage tests: sample data and a scratch folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace satchel {
namespace testing_util {

// Mixed data: text-like runs and noise, so compression has work to do.
inline std::vector<uint8_t> MixedData(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  // The seed is spread by a multiply before the linear congruential steps, so each seed gives a
  // different noise sequence.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    // x advances on every byte, but only every third 3000-byte block is noise (bytes 6000–8999,
    // 15000–17999, and so on). The rest cycles through a 20-character phrase, shifted every 7
    // bytes. Sizes up to 6000 are therefore all text.
    v[i] = (i / 3000) % 3 == 2 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>("the quick brown fox "[(i + i / 7) % 20]);
  }
  return v;
}

class TScratchFolder {
 public:
  TScratchFolder() {
    std::random_device rd;
    // Two random_device draws name the folder, so parallel tests get separate folders under the
    // temp directory.
    path_ = std::filesystem::temp_directory_path() / ("satchel-stg-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TScratchFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // Counts only the direct entries of the folder, without recursing.
  size_t FileCount() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      (void)e;
      ++n;
    }
    return n;
  }

 private:
  std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadFileBytes(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  // A file that cannot be opened gives an empty vector.
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& name, const std::vector<uint8_t>& data) {
  // trunc replaces any earlier contents entirely.
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline bool Exists(const std::string& name) { return std::filesystem::exists(name); }

}  // namespace testing_util
}  // namespace satchel
