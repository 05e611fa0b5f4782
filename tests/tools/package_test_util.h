// Helpers of the satchel tool tests: a temporary folder, file access and a
// way to run the command line in-process.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/commands.h"

namespace satchel::tool::testing {

namespace fs = std::filesystem;

// Each instance owns a fresh folder under the system temp path and deletes the whole tree when
// destroyed.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "satchel-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX of the buffer in place, hence the pointer into tmpl.
    path_ = mkdtemp(&tmpl[0]);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps cleanup from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }
  // Returns a string, not a path, so results join argument vectors directly; "src/bin/app.exe"
  // names a nested path.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  // Creates the parent folders first, so tests can write "src/bin/app.exe" into an empty TempDir.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}
inline void WriteText(const std::string& path, const std::string& text) {
  WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}
inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file reads as an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct RunResult {
  int code;
  std::string out;
  std::string err;
};

// Calls RunSatchel directly and captures both output streams, with no child process.
inline RunResult Satchel(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = RunSatchel(args, out, err);
  return {code, out.str(), err.str()};
}

// Every regular file below root, as paths relative to it.
inline std::vector<std::string> FilesBelow(const fs::path& root) {
  std::vector<std::string> found;
  std::error_code ec;
  // A missing root gives an empty list, so tests can assert that an output folder was never
  // filled.
  if (!fs::exists(root, ec)) return found;
  // Directories are skipped and paths use "/" on every platform.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (!it->is_directory()) found.push_back(it->path().lexically_relative(root).generic_string());
  // Sorted, so tests compare against literal vectors whatever order the directory walk takes.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace satchel::tool::testing
