/*
 * Provides folder extraction on every platform and, outside Windows, a POSIX file-system seam
 * returned as a function-local singleton.
 */
#include "storage/file_system.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "storage/errors.h"
#endif

namespace satchel {

std::string ExtractFolder(const std::string& fileName) {
  const size_t slash = fileName.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  // A path whose only separator is the first character keeps it: "/x" gives "/", while "a/b/c"
  // gives "a/b".
  if (slash == 0) return fileName.substr(0, 1);
  return fileName.substr(0, slash);
}

#ifndef _WIN32

namespace {

class TPosixFileSystem : public TFileSystem {
 public:
  bool FileExists(const std::string& fileName) override {
    struct stat st;
    return ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  void ResetAttributes(const std::string& fileName) override {
    struct stat st;
    // Keeps the existing permission bits and adds owner read and write; a failed stat leaves the
    // file untouched.
    if (::stat(fileName.c_str(), &st) == 0) ::chmod(fileName.c_str(), (st.st_mode & 07777) | S_IWUSR | S_IRUSR);
  }

  std::string CreateTempFileName(const std::string& folder) override {
    std::string pattern = folder + "/stgXXXXXX.tmp";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // The suffix length 4 keeps ".tmp" while mkstemps replaces the six X characters and creates
    // the file exclusively; only the name is needed, so the descriptor is closed.
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0)
      throw EFCreateError("Cannot create file \"" + pattern + "\". " + std::strerror(errno));
    ::close(fd);
    return std::string(name.data());
  }

  void TouchLastWriteTime(const std::string& fileName) override { ::utime(fileName.c_str(), nullptr); }

  bool RemoveFile(const std::string& fileName) override { return ::unlink(fileName.c_str()) == 0; }

  bool RenameFile(const std::string& from, const std::string& to) override {
    return std::rename(from.c_str(), to.c_str()) == 0;
  }
};

}  // namespace

TFileSystem& DefaultFileSystem() {
  static TPosixFileSystem instance;
  return instance;
}

#endif  // !_WIN32

}  // namespace satchel
