// The Win32 file-system seam of the storage layer (the stub's).
#include <windows.h>

#include <string>

#include "storage/errors.h"
#include "storage/file_system.h"

namespace satchel {

namespace {

// Text of the last Win32 error with trailing line breaks and spaces removed; empty when
// FormatMessageA fails, since n is then 0.
std::string LastErrorText() {
  char text[512] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0,
                                 text, sizeof text, nullptr);
  std::string s(text, n);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

class TWin32FileSystem : public TFileSystem {
 public:
  bool FileExists(const std::string& fileName) override {
    const DWORD a = GetFileAttributesA(fileName.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  }

  void ResetAttributes(const std::string& fileName) override {
    SetFileAttributesA(fileName.c_str(), FILE_ATTRIBUTE_ARCHIVE);
  }

  std::string CreateTempFileName(const std::string& folder) override {
    char name[MAX_PATH + 1] = {};
    // A zero unique value makes GetTempFileNameA pick a free name with prefix "stg" and create the
    // file; the error message shows a sample name built from the folder.
    if (GetTempFileNameA(folder.c_str(), "stg", 0, name) == 0)
      throw EFCreateError("Cannot create file \"" + folder + "\\stg.tmp\". " + LastErrorText());
    return name;
  }

  void TouchLastWriteTime(const std::string& fileName) override {
    // Write-attribute access is enough for SetFileTime; passing null for the creation and access
    // times leaves them unchanged, and an open failure returns silently.
    HANDLE h = CreateFileA(fileName.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SetFileTime(h, nullptr, nullptr, &now);
    CloseHandle(h);
  }

  bool RemoveFile(const std::string& fileName) override { return DeleteFileA(fileName.c_str()) != 0; }

  bool RenameFile(const std::string& from, const std::string& to) override {
    // MOVEFILE_REPLACE_EXISTING gives the one-step replacement the interface describes.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  }
};

}  // namespace

// One instance serves the whole program.
TFileSystem& DefaultFileSystem() {
  static TWin32FileSystem instance;
  return instance;
}

}  // namespace satchel
