/*
 * Backs the installer's file operations with Win32 ANSI calls. A single process-wide
 * Win32FileSystem, reached through SystemFileSystem, answers the IFileSystem queries, while free
 * functions set file times and a reboot flag. Handles are held by the owners from handle_win.h, so
 * each early return closes whatever was opened. The only state is the error code of the last
 * failed SaveFile, which LastErrorText turns into a message, so that call must follow the failing
 * save and come before another one. Date-times given as doubles pass through ToLocalFileTime and
 * ToUniversalFileTime before they reach SetFileTime.
 */
#include <windows.h>

#include "install/handle_win.h"
#include "install/file_utils.h"
#include "install/registry_ex_win.h"

namespace satchel {

namespace {

// Each method reports failure through its result: false, an empty list, an empty text, or for
// ShortPath the path it was given.
class Win32FileSystem : public IFileSystem {
 public:
  bool Find(const std::string& path, bool* isFolder) override {
    // A name, not a pattern: wildcards would match other entries.
    if (path.find_first_of("*?") != std::string::npos) return false;
    WIN32_FIND_DATAA data;
    TFindHandle find(FindFirstFileA(path.c_str(), &data));
    if (!find.IsValid()) return false;
    if (isFolder) *isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
  }

  bool CreateFolder(const std::string& path) override {
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
  }

  bool RemoveEmptyFolder(const std::string& path) override {
    return RemoveDirectoryA(path.c_str()) != 0;
  }

  bool SetAttributes(const std::string& path, uint32_t attributes) override {
    return SetFileAttributesA(path.c_str(), attributes) != 0;
  }

  bool RemoveFile(const std::string& path) override { return DeleteFileA(path.c_str()) != 0; }

  // Lists the entries the system reports under folder, in the order it reports them, including "."
  // and ".." where the folder has them; a missing folder gives an empty list. IsLink marks any
  // reparse point, not only symbolic links.
  std::vector<FolderEntry> List(const std::string& folder) override {
    std::vector<FolderEntry> entries;
    WIN32_FIND_DATAA data;
    TFindHandle find(FindFirstFileA((folder + "\\*.*").c_str(), &data));
    if (!find.IsValid()) return entries;
    do {
      FolderEntry entry;
      entry.Name = data.cFileName;
      entry.IsFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      entry.IsLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      entries.push_back(entry);
    } while (FindNextFileA(find.Get(), &data));
    return entries;
  }

  std::string TempPath() override {
    char buffer[256] = {};
    // GetTempPathA returns the size it needs when the buffer is too small, so a length of 255 or
    // more means no path was copied, and the result is the empty text.
    DWORD length = GetTempPathA(255, buffer);
    return length > 0 && length < 255 ? std::string(buffer, length) : std::string();
  }

  std::string WindowsDir() override {
    char buffer[MAX_PATH + 1] = {};
    // As in TempPath, a result of MAX_PATH or more is the size needed rather than a copied path,
    // and it reads as empty.
    UINT length = GetWindowsDirectoryA(buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(buffer, length) : std::string();
  }

  std::string CurrentFolder() override {
    char buffer[MAX_PATH + 1] = {};
    DWORD length = GetCurrentDirectoryA(MAX_PATH, buffer);
    return length > 0 && length < MAX_PATH ? std::string(buffer, length) : std::string();
  }

  std::string ShortPath(const std::string& path) override {
    char buffer[512] = {};
    DWORD length = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
    // If the call fails or the short name would not fit, the long path comes back unchanged, so
    // callers still get a usable path.
    if (length == 0 || length >= sizeof buffer) return path;
    return std::string(buffer, length);
  }

  bool IsWindowsNT() override {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
  }

  bool MoveFileDelayed(const std::string& source, const std::string& target) override {
    // MoveFileExA with no target and DELAY_UNTIL_REBOOT schedules source for deletion at the next
    // restart; with a target it schedules a move that replaces an existing file.
    if (target.empty())
      return MoveFileExA(source.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
    return MoveFileExA(source.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
  }

  // Reads in 64 KiB blocks until ReadFile reports no more bytes. bytes is swapped in only after
  // the file has been opened, so a failed open leaves it untouched.
  bool LoadFile(const std::string& path, std::string& bytes) override {
    TKernelHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) return false;
    std::string data;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
      data.append(buffer, got);
    bytes.swap(data);
    return true;
  }

  // CREATE_ALWAYS empties an existing file first, so a failure part-way leaves the file holding
  // only the bytes written so far.
  bool SaveFile(const std::string& path, const std::string& bytes) override {
    TKernelHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
      lastError_ = GetLastError();
      return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD written = 0;
      // Chunks of at most 1 MiB keep each count within a DWORD whatever the string's size; for
      // example, 2.5 MiB goes out as 1, 1 and 0.5 MiB.
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
      // A write that reports zero bytes counts as a failure, because otherwise done would never
      // advance and the loop would not end.
      if (!WriteFile(file.Get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
        lastError_ = GetLastError();
        return false;
      }
      done += written;
    }
    return true;
  }

  // Describes the code kept by the last failed SaveFile; no other method sets lastError_, which
  // starts at 0.
  std::string LastErrorText() override {
    char* text = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, lastError_, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length && text ? std::string(text, length) : std::string();
    if (text) LocalFree(text);
    // System messages end in a line break, which is stripped so the text can sit inside a
    // sentence.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
      message.pop_back();
    return message;
  }

 private:
  DWORD lastError_ = 0;
};

// Local date-time (days since 30 December 1899) to a local file time.
bool ToLocalFileTime(double dateTime, FILETIME& out) {
  // DecodeDateTime splits the day count into calendar fields. SystemTimeToFileTime rejects fields
  // that are out of range, and then this returns false.
  DateTimeFields f = DecodeDateTime(dateTime);
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(f.Year);
  st.wMonth = static_cast<WORD>(f.Month);
  st.wDay = static_cast<WORD>(f.Day);
  st.wHour = static_cast<WORD>(f.Hour);
  st.wMinute = static_cast<WORD>(f.Minute);
  st.wSecond = static_cast<WORD>(f.Second);
  st.wMilliseconds = static_cast<WORD>(f.Millisecond);
  return SystemTimeToFileTime(&st, &out) != 0;
}

bool ToUniversalFileTime(double dateTime, FILETIME& out) {
  FILETIME local;
  // The day count is local time, so it becomes a local file time first and is then shifted to UTC,
  // the form SetFileTime takes.
  return ToLocalFileTime(dateTime, local) && LocalFileTimeToFileTime(&local, &out);
}

}  // namespace

IFileSystem& SystemFileSystem() {
  static Win32FileSystem fs;
  return fs;
}

// Records the need for a restart as "1" under a per-user key. Returns false when the key cannot be
// opened or the value cannot be written.
bool SetRebootNeeded() {
  TRegistryEx key(HKEY_CURRENT_USER, "SOFTWARE\\Tarrowby\\Setup Needs Reboot", KEY_SET_VALUE);
  return key.IsOpen() && key.WriteString("", "1");
}

// A zero time leaves that stamp unchanged, because SetFileTime gets a null pointer for it. All
// three values are converted before the file is opened, so a bad date fails without touching the
// file.
bool SetFileTimes(const std::string& path, double creation, double lastAccess, double lastWrite) {
  FILETIME times[3];
  const double values[3] = {creation, lastAccess, lastWrite};
  for (int i = 0; i < 3; ++i) {
    if (values[i] != 0 && !ToUniversalFileTime(values[i], times[i])) return false;
  }
  TKernelHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return false;
  return SetFileTime(file.Get(), creation != 0 ? &times[0] : nullptr,
                     lastAccess != 0 ? &times[1] : nullptr,
                     lastWrite != 0 ? &times[2] : nullptr) != 0;
}

// Sets only the last-write time and reports nothing: a failed conversion or open returns quietly.
void SetFileDate(const std::string& path, double dateTime) {
  // Through the DOS form: its two-second resolution is what readers of this
  // time get back.
  FILETIME local, universal;
  WORD dosDate = 0, dosTime = 0;
  if (!ToLocalFileTime(dateTime, local) || !FileTimeToDosDateTime(&local, &dosDate, &dosTime) ||
      !DosDateTimeToFileTime(dosDate, dosTime, &local) ||
      !LocalFileTimeToFileTime(&local, &universal))
    return;
  TKernelHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.IsValid()) SetFileTime(file.Get(), nullptr, nullptr, &universal);
}

}  // namespace satchel
