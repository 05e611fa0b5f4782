// Small helpers for the Win32 tests: a private scratch folder under the
// temporary folder, the helper programs' folder, and file reading.
#pragma once

#include <windows.h>

#include <string>

#include "install/file_utils.h"

namespace satchel {
namespace wintest {

inline std::string ExeFolder() {
  char buffer[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  std::string path(buffer, length);
  return path.substr(0, path.find_last_of('\\'));
}

// <build>/tests/../helpers/<name>.exe
inline std::string HelperPath(const std::string& name) {
  return ExeFolder() + "\\..\\helpers\\" + name + ".exe";
}

inline bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::string bytes;
  SystemFileSystem().LoadFile(path, bytes);
  return bytes;
}

// A fresh folder for one test, removed again with everything in it.
class TScratchFolder {
 public:
  explicit TScratchFolder(const std::string& tag) {
    path_ = GetTempDir() + "satchel_" + tag + "_" + std::to_string(GetCurrentProcessId());
    DeleteFolderTree(path_);
    ForceFolder(path_);
  }
  ~TScratchFolder() { DeleteFolderTree(path_); }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

// Waits (without a time limit of its own: the test's timeout bounds it) until
// a helper signals readiness through a file or ends.
inline bool WaitForFileOrExit(const std::string& file, HANDLE process) {
  while (!PathExists(file)) {
    if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0) return PathExists(file);
  }
  return true;
}

}  // namespace wintest
}  // namespace satchel
