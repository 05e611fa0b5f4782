// The few file-system operations the storage layer needs beyond streams.
// DefaultFileSystem() is the Win32 implementation in the win32 tree and a
// POSIX one natively; tests may pass their own.
#pragma once

#include <string>

namespace satchel {

class TFileSystem {
 public:
  virtual ~TFileSystem() = default;
  virtual bool FileExists(const std::string& fileName) = 0;
  // Leaves only the archive attribute (clears read-only, hidden, system);
  // natively: makes the file writable for its owner.
  virtual void ResetAttributes(const std::string& fileName) = 0;
  // Creates a new empty file with a free name ending in ".tmp" in folder and
  // returns its name; raises EFCreateError when that is impossible.
  virtual std::string CreateTempFileName(const std::string& folder) = 0;
  // Sets the file's last-write time to now; failures are ignored.
  virtual void TouchLastWriteTime(const std::string& fileName) = 0;
  virtual bool RemoveFile(const std::string& fileName) = 0;
  // Replaces an existing file of the new name in one step.
  virtual bool RenameFile(const std::string& from, const std::string& to) = 0;
};

TFileSystem& DefaultFileSystem();

// The folder part of a path (up to the last '\\' or '/'), without the
// separator; "." when there is none.
std::string ExtractFolder(const std::string& fileName);

}  // namespace satchel
