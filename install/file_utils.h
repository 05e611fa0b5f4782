// Small stateless operations on paths, folders and files: folder tests and
// creation, recursive deletion, temporary names, replacement of files in use
// at the next restart, the restart flag and file times. None shows a message;
// each reports through its result (WriteTextFile and MakeUniqueName raise).
//
// Every operation that touches the machine goes through an IFileSystem, by
// default SystemFileSystem(); tests pass a fake one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace satchel {

using StringList = std::vector<std::string>;

struct FolderEntry {
  std::string Name;  // without folder; "." and ".." included when the system lists them
  bool IsFolder = false;
  bool IsLink = false;  // a reparse point: removed itself, never entered
};

class IFileSystem {
 public:
  virtual ~IFileSystem() = default;
  // FindFirstFile semantics (any attributes); isFolder may be null.
  virtual bool Find(const std::string& path, bool* isFolder) = 0;
  virtual bool CreateFolder(const std::string& path) = 0;
  virtual bool RemoveEmptyFolder(const std::string& path) = 0;
  virtual bool SetAttributes(const std::string& path, uint32_t attributes) = 0;
  virtual bool RemoveFile(const std::string& path) = 0;
  virtual std::vector<FolderEntry> List(const std::string& folder) = 0;
  // GetTempPathA with a buffer of 255 characters.
  virtual std::string TempPath() = 0;
  virtual std::string WindowsDir() = 0;
  virtual std::string CurrentFolder() = 0;
  // Short (8.3) form; the path unchanged when there is none.
  virtual std::string ShortPath(const std::string& path) = 0;
  virtual bool IsWindowsNT() = 0;
  // MoveFileExA delayed until restart; an empty target deletes the source then.
  virtual bool MoveFileDelayed(const std::string& source, const std::string& target) = 0;
  virtual bool LoadFile(const std::string& path, std::string& bytes) = 0;
  // Creates or truncates.
  virtual bool SaveFile(const std::string& path, const std::string& bytes) = 0;
  // The system's text for the last failure, for error messages.
  virtual std::string LastErrorText() = 0;
};

// Win32 calls in the win32 build; natively std::filesystem with "\" read as "/".
IFileSystem& SystemFileSystem();

constexpr uint32_t kAttributeArchive = 0x20;
constexpr uint32_t kAttributeNormal = 0x80;

// Paths and folders.
std::string RemoveTrailingBackslash(const std::string& path);
std::string CombinePath(const std::string& folder, const std::string& name);
// Folder part of a path with its trailing "\" (or ":"), empty when it has none.
std::string ExtractFilePath(const std::string& path);
// Name after the last "\", "/" or ":".
std::string ExtractFileName(const std::string& path);
bool FolderExists(const std::string& path, IFileSystem& fs = SystemFileSystem());
// Creates the folder and its missing parents, listing each created folder,
// outermost first. Folders created before a failure stay listed.
bool ForceFolders(const std::string& path, StringList* created = nullptr,
                  IFileSystem& fs = SystemFileSystem());
bool ForceFolder(const std::string& path, IFileSystem& fs = SystemFileSystem());
bool RemoveFolder(const std::string& path, IFileSystem& fs = SystemFileSystem());
bool DeleteFileForced(const std::string& path, IFileSystem& fs = SystemFileSystem());
// Deletes everything below the folder and the folder; ignores every failure.
void DeleteFolderTree(const std::string& path, IFileSystem& fs = SystemFileSystem());
std::string GetShortPath(const std::string& path, IFileSystem& fs = SystemFileSystem());

// Temporary names.
std::string GetTempDir(IFileSystem& fs = SystemFileSystem());  // ends in "\"
// folder + "tmp~" + counter ("%-.5d") + extension, first name not in use.
// An empty folder means GetTempDir; a folder of one or two characters raises
// EAbort.
std::string MakeUniqueName(const std::string& folder, const std::string& extension,
                           IFileSystem& fs = SystemFileSystem());
// Only the name: no file is created.
std::string CreateTempFileName(const std::string& folder, IFileSystem& fs = SystemFileSystem());

// Files in use and restart.
// Deletes the file at path; when it cannot be deleted and both lists are
// given, lists it as locked and turns path into a free temporary name in the
// same folder (listed as its replacement).
void ReleaseLockedFile(std::string& path, StringList* lockedFiles, StringList* replacementFiles,
                       IFileSystem& fs = SystemFileSystem());
// With targets (same length as sources) each source replaces its target at
// the next restart; without, each source is deleted then.
void ScheduleReplaceAtRestart(const StringList& sources, const StringList* targets = nullptr,
                              IFileSystem& fs = SystemFileSystem());
// The older family's mechanism: "target=source" (short paths) or
// "NUL=source" lines directly after the "[rename]" line of the given ini file.
void AddWinInitRenames(const std::string& winInitPath, const StringList& sources,
                       const StringList* targets, IFileSystem& fs = SystemFileSystem());
bool IsWindowsNT(IFileSystem& fs = SystemFileSystem());
// Writes "1" as the default value of HKCU "SOFTWARE\Tarrowby\Setup Needs
// Reboot" when that key exists; never creates it. Natively false.
bool SetRebootNeeded();

// File times and contents. Date-times are local, in days since 30 December
// 1899 with the time as fraction; 0 leaves that time unchanged.
bool SetFileTimes(const std::string& path, double creation, double lastAccess, double lastWrite);
void SetFileDate(const std::string& path, double dateTime);
// Creates or truncates path and writes the bytes of text; raises
// EFCreateError when the file cannot be created.
void WriteTextFile(const std::string& text, const std::string& path,
                   IFileSystem& fs = SystemFileSystem());

// Calendar fields of a date-time (milliseconds rounded), for the Win32 calls.
struct DateTimeFields {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};
DateTimeFields DecodeDateTime(double dateTime);

}  // namespace satchel
