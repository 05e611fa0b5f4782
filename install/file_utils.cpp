/*
 * Provides path helpers that treat "\" as the separator and recognise drive and share roots,
 * folder creation and recursive deletion, free temporary names, deletion or restart-time
 * replacement of files in use, and conversion of a day-count date-time into calendar fields. Every
 * call that touches storage goes through the IFileSystem passed in, so the same logic runs against
 * the system's file system or a test fake. RootLength is shared by ForceFolders, which creates
 * only below the root, and IsRootPath, which keeps DeleteFolderTree off a drive or share. Outside
 * _WIN32 builds, HostFileSystem backs SystemFileSystem() by mapping "\" to "/", and the restart
 * and file-time functions do nothing and answer false.
 */
#include "install/file_utils.h"

#include <cmath>
#include <cstdio>

#include "install/ini_file.h"
#include "storage/errors.h"

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#endif

namespace satchel {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The part that ForceFolders never creates: "C:\", "C:" or "\\server\share\".
size_t RootLength(const std::string& path) {
  // Examples: "C:\x" gives 3, "C:x" gives 2, "\\srv\share\x" gives 12 (up to and including the
  // separator after the share), "\\srv" gives its whole length 5, "\x" gives 1 and a relative "x"
  // gives 0.
  if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    size_t server = path.find_first_of("\\/", 2);
    if (server == std::string::npos) return path.size();
    size_t share = path.find_first_of("\\/", server + 1);
    return share == std::string::npos ? path.size() : share + 1;
  }
  if (!path.empty() && IsSeparator(path[0])) return 1;
  return 0;
}

bool FileExistsAt(const std::string& path, IFileSystem& fs) {
  // Any entry counts as taken, so a folder of that name is not handed out as
  // a free file name.
  return fs.Find(path, nullptr);
}

// Works depth first: each real subfolder is emptied before it is removed. Every failure is
// ignored, so an entry that stays only leaves its parents in place.
void DeleteFolderContents(const std::string& folder, IFileSystem& fs) {
  for (const FolderEntry& entry : fs.List(folder)) {
    if (entry.Name == "." || entry.Name == "..") continue;
    const std::string path = CombinePath(folder, entry.Name);
    if (entry.IsFolder && !entry.IsLink) {
      DeleteFolderContents(path, fs);
      RemoveFolder(path, fs);
    } else if (entry.IsFolder) {
      // A junction or folder link: remove the link, never what it points to.
      RemoveFolder(path, fs);
    } else {
      DeleteFileForced(path, fs);
    }
  }
}

}  // namespace

std::string RemoveTrailingBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path.substr(0, path.size() - 1);
  return path;
}

// A leading separator on name is dropped rather than doubled: "C:\a" with "\b" gives "C:\a\b", and
// an empty folder with "\b" gives "b".
std::string CombinePath(const std::string& folder, const std::string& name) {
  if (name.empty()) return folder;
  std::string out;
  if (!folder.empty()) out = folder.back() == '\\' ? folder : folder + "\\";
  if (name[0] == '/' || name[0] == '\\')
    out.append(name, 1, std::string::npos);
  else
    out += name;
  return out;
}

// Only "\" and ":" count as separators here: "C:\a\b.txt" gives "C:\a\" and "C:b.txt" gives "C:".
std::string ExtractFilePath(const std::string& path) {
  size_t at = path.find_last_of("\\:");
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string ExtractFileName(const std::string& path) {
  size_t at = path.find_last_of("\\/:");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// Short paths are judged by their shape alone: one character or less is never a folder, while "C:"
// and "C:\" always are. Anything longer must be found and be a folder.
bool FolderExists(const std::string& path, IFileSystem& fs) {
  if (path.size() <= 1) return false;
  if (path.size() == 2) return path[1] == ':';
  if (path.size() == 3) return path[1] == ':' && path[2] == '\\';
  bool isFolder = false;
  return fs.Find(RemoveTrailingBackslash(path), &isFolder) && isFolder;
}

bool ForceFolders(const std::string& path, StringList* created, IFileSystem& fs) {
  if (path.empty()) return false;
  const std::string folder = RemoveTrailingBackslash(path);
  if (folder.empty()) return false;
  if (FolderExists(folder, fs)) return true;
  // Creation starts after the root. For "C:\a\b" with C:\a present, the loop checks "C:\a", then
  // creates "C:\a\b" and lists it.
  size_t pos = RootLength(folder);
  while (pos < folder.size()) {
    size_t end = folder.find_first_of("\\/", pos);
    if (end == std::string::npos) end = folder.size();
    if (end > pos) {  // an empty name between doubled separators adds nothing
      const std::string prefix = folder.substr(0, end);
      if (!FolderExists(prefix, fs)) {
        if (!fs.CreateFolder(prefix)) return false;
        if (created) created->push_back(prefix);
      }
    }
    pos = end + 1;
  }
  return true;
}

bool ForceFolder(const std::string& path, IFileSystem& fs) { return ForceFolders(path, nullptr, fs); }

bool RemoveFolder(const std::string& path, IFileSystem& fs) {
  fs.SetAttributes(path, kAttributeNormal);
  return fs.RemoveEmptyFolder(path);
}

bool DeleteFileForced(const std::string& path, IFileSystem& fs) {
  fs.SetAttributes(path, kAttributeNormal);
  return fs.RemoveFile(path);
}

// A drive, a drive root, the root of the current drive or a network share:
// never a folder that a setup may wipe, whatever a path expanded to.
bool IsRootPath(const std::string& folder) {
  if (folder.empty() || folder == "\\" || folder == "/") return true;
  if (folder.size() == 2 && folder[1] == ':') return true;
  // Appending "\" lets RootLength see a share given without its final separator. "\\srv\share"
  // becomes "\\srv\share\", whose root length 12 reaches the folder length 11 plus one, so it
  // counts as a root. "C:\a" gives root 3 against 5, so it does not.
  const size_t root = RootLength(folder + "\\");
  return folder.size() + 1 <= root;
}

void DeleteFolderTree(const std::string& path, IFileSystem& fs) {
  // The trailing "\" is removed before the root test, so "C:\" is caught as "C:".
  const std::string folder = RemoveTrailingBackslash(path);
  if (IsRootPath(folder)) return;
  DeleteFolderContents(folder, fs);
  RemoveFolder(folder, fs);
}

std::string GetShortPath(const std::string& path, IFileSystem& fs) {
  std::string shortPath = fs.ShortPath(path);
  return shortPath.empty() ? path : shortPath;
}

std::string GetTempDir(IFileSystem& fs) {
  std::string dir = fs.TempPath();
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir;
}

std::string MakeUniqueName(const std::string& folder, const std::string& extension,
                           IFileSystem& fs) {
  // A base of two characters or fewer, such as a bare "C:", raises EAbort before any name is
  // tried.
  const std::string base = folder.empty() ? GetTempDir(fs) : folder;
  if (base.size() <= 2) throw EAbort();
  // With folder "C:\Temp" the first candidate is "C:\Temp\tmp~00000.tmp". "%.5u" pads to at least
  // five digits, and the counter rises until Find reports no entry of that name.
  const std::string stem = base + (base.back() == '\\' ? "tmp~" : "\\tmp~");
  for (unsigned counter = 0;; ++counter) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%.5u", counter);
    std::string name = stem + digits + extension;
    if (!FileExistsAt(name, fs)) return name;
  }
}

std::string CreateTempFileName(const std::string& folder, IFileSystem& fs) {
  return MakeUniqueName(folder, ".tmp", fs);
}

void ReleaseLockedFile(std::string& path, StringList* lockedFiles, StringList* replacementFiles,
                       IFileSystem& fs) {
  bool isFolder = false;
  // A missing path or a folder is left alone. The attributes are set to kAttributeArchive before
  // the delete, and the result of that call is ignored.
  if (!fs.Find(path, &isFolder) || isFolder) return;
  fs.SetAttributes(path, kAttributeArchive);
  if (fs.RemoveFile(path)) return;
  // Without both lists, a file that cannot be deleted stays and path keeps its value. With them,
  // the two lists grow together, so entry i of lockedFiles pairs with entry i of replacementFiles.
  if (!lockedFiles || !replacementFiles) return;
  lockedFiles->push_back(path);
  path = CreateTempFileName(ExtractFilePath(path), fs);
  replacementFiles->push_back(path);
}

void AddWinInitRenames(const std::string& winInitPath, const StringList& sources,
                       const StringList* targets, IFileSystem& fs) {
  std::string content;
  StringList lines;
  // A file that cannot be loaded starts as no lines, and a "[rename]" heading is then put first.
  if (fs.LoadFile(winInitPath, content)) lines = SplitLines(content);
  size_t heading = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (SameText(lines[i], "[rename]")) {
      heading = i;
      break;
    }
  }
  if (heading == lines.size()) {
    lines.insert(lines.begin(), "[rename]");
    heading = 0;
  }
  const size_t count = targets ? std::min(sources.size(), targets->size()) : sources.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string line = targets
                                 ? GetShortPath((*targets)[i], fs) + "=" + GetShortPath(sources[i], fs)
                                 : "NUL=" + GetShortPath(sources[i], fs);
    // Each line goes directly under the heading, so the lines end up in reverse order: sources a
    // then b are written as the b line above the a line.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(heading) + 1, line);
  }
  fs.SaveFile(winInitPath, JoinLines(lines));
}

void ScheduleReplaceAtRestart(const StringList& sources, const StringList* targets,
                              IFileSystem& fs) {
  if (fs.IsWindowsNT()) {
    const size_t count = targets ? std::min(sources.size(), targets->size()) : sources.size();
    // In the NT branch there is one delayed move per source, with an empty target when none is
    // given; the results are ignored. Natively this branch is always taken, and every move answers
    // false.
    for (size_t i = 0; i < count; ++i) fs.MoveFileDelayed(sources[i], targets ? (*targets)[i] : "");
    return;
  }
  AddWinInitRenames(CombinePath(fs.WindowsDir(), "WININIT.INI"), sources, targets, fs);
}

bool IsWindowsNT(IFileSystem& fs) { return fs.IsWindowsNT(); }

void WriteTextFile(const std::string& text, const std::string& path, IFileSystem& fs) {
  if (!fs.SaveFile(path, text))
    throw EFCreateError("Cannot create file \"" + path + "\". " + fs.LastErrorText());
}

DateTimeFields DecodeDateTime(double dateTime) {
  DateTimeFields f;
  // Outside years 1 to 9999 there is no calendar date; the zero fields make
  // every conversion of them fail.
  if (!std::isfinite(dateTime) || dateTime < -693593.0 || dateTime >= 2958466.0) return f;
  double whole = std::trunc(dateTime);
  // The fraction is taken as a magnitude, so -1.25 means day -1 at 06:00, and it is rounded to
  // whole milliseconds. A fraction that rounds up to a full day, such as 0.9999999999, gives
  // 00:00:00.000 of the next day away from zero.
  long long ms = std::llround(std::fabs(dateTime - whole) * 86400000.0);
  long long days = static_cast<long long>(whole);
  if (ms >= 86400000) {
    ms -= 86400000;
    days += dateTime < 0 ? -1 : 1;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
  long long z = days - 25569 + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  f.Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  f.Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the counted year that began the previous March, hence the +1.
  f.Year = static_cast<int>(yoe + era * 400 + (f.Month <= 2 ? 1 : 0));
  f.Hour = static_cast<int>(ms / 3600000);
  f.Minute = static_cast<int>(ms / 60000 % 60);
  f.Second = static_cast<int>(ms / 1000 % 60);
  f.Millisecond = static_cast<int>(ms % 1000);
  return f;
}

#ifndef _WIN32
// Natively the file utilities work on the host's file system, reading "\"
// as "/". There are no drives, short names or restart replacements.
namespace {

std::string HostPath(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

class HostFileSystem : public IFileSystem {
 public:
  // symlink_status counts a link whose target is gone as existing. isFolder follows the link, so a
  // link to a folder reports a folder.
  bool Find(const std::string& path, bool* isFolder) override {
    std::error_code ec;
    auto status = std::filesystem::symlink_status(HostPath(path), ec);
    if (ec || !std::filesystem::exists(status)) return false;
    if (isFolder) *isFolder = std::filesystem::is_directory(std::filesystem::status(HostPath(path), ec));
    return true;
  }
  bool CreateFolder(const std::string& path) override {
    std::error_code ec;
    return std::filesystem::create_directory(HostPath(path), ec) && !ec;
  }
  // Accepts a folder or any link, so DeleteFolderContents can remove a folder link without
  // entering it. remove deletes the link itself and fails on a folder that is not empty.
  bool RemoveEmptyFolder(const std::string& path) override {
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(HostPath(path), ec))) {
      if (!std::filesystem::is_symlink(std::filesystem::symlink_status(HostPath(path), ec)))
        return false;
    }
    return std::filesystem::remove(HostPath(path), ec) && !ec;
  }
  bool SetAttributes(const std::string& path, uint32_t) override { return Find(path, nullptr); }
  bool RemoveFile(const std::string& path) override {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(HostPath(path), ec)))
      return false;
    return std::filesystem::remove(HostPath(path), ec) && !ec;
  }
  std::vector<FolderEntry> List(const std::string& folder) override {
    std::vector<FolderEntry> entries;
    std::error_code ec;
    // The iterator never yields "." or "..". An error ends the listing with the entries read so
    // far.
    for (std::filesystem::directory_iterator it(HostPath(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
      FolderEntry entry;
      entry.Name = it->path().filename().string();
      entry.IsLink = it->is_symlink(ec);
      entry.IsFolder = it->is_directory(ec);
      entries.push_back(entry);
    }
    return entries;
  }
  std::string TempPath() override {
    std::error_code ec;
    std::string dir = std::filesystem::temp_directory_path(ec).string();
    // Ends in "/"; GetTempDir then adds "\", which HostPath turns into a second "/".
    return dir.empty() ? std::string() : dir + "/";
  }
  std::string WindowsDir() override { return {}; }
  std::string CurrentFolder() override {
    std::error_code ec;
    return std::filesystem::current_path(ec).string();
  }
  std::string ShortPath(const std::string& path) override { return path; }
  // With true, ScheduleReplaceAtRestart calls MoveFileDelayed, which does nothing here, and never
  // writes a WININIT.INI under the empty WindowsDir.
  bool IsWindowsNT() override { return true; }
  bool MoveFileDelayed(const std::string&, const std::string&) override { return false; }
  bool LoadFile(const std::string& path, std::string& bytes) override {
    std::ifstream in(HostPath(path), std::ios::binary);
    if (!in) return false;
    std::ostringstream data;
    data << in.rdbuf();
    bytes = data.str();
    return true;
  }
  bool SaveFile(const std::string& path, const std::string& bytes) override {
    std::FILE* file = std::fopen(HostPath(path).c_str(), "wb");
    if (!file) {
      // errno is kept for LastErrorText, which WriteTextFile adds to its exception message.
      lastError_ = errno;
      return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (!ok) lastError_ = errno;
    if (std::fclose(file) != 0) ok = false;
    return ok;
  }
  std::string LastErrorText() override { return std::strerror(lastError_); }

 private:
  int lastError_ = 0;
};

}  // namespace

IFileSystem& SystemFileSystem() {
  static HostFileSystem fs;
  return fs;
}

bool SetRebootNeeded() { return false; }
bool SetFileTimes(const std::string&, double, double, double) { return false; }
void SetFileDate(const std::string&, double) {}
#endif

}  // namespace satchel
