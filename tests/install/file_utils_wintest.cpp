/*
 * Runs the file utilities on Windows against a real disk, the registry and a helper process that
 * keeps a file open. Each test works in a TScratchFolder. PendingRenames reads the session
 * manager's pending rename list, and ForgetPendingRenamesIn writes it back without the entries a
 * test added. The locked-file test needs a strict order: start the helper, wait for its ready
 * file, divert and schedule, check and prune the pending list, then create the stop file and wait
 * for the helper to exit.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "install/file_utils.h"
#include "install/process_utils.h"
#include "storage/errors.h"
#include "tests/install/win_test_support.h"

namespace satchel {
namespace {

using wintest::PathExists;
using wintest::ReadWholeFile;
using wintest::TScratchFolder;

// Relative to HKEY_LOCAL_MACHINE, where the pending renames are kept.
const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";

// The pending rename list as its strings (pairs of source and target).
std::vector<std::string> PendingRenames() {
  // The first query returns only the size. The buffer gets two extra zero bytes so the last
  // strings end even if the stored value lacks terminators. If the key cannot be opened, the
  // result is empty.
  std::vector<std::string> items;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return items;
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, nullptr, &size) ==
      ERROR_SUCCESS) {
    std::vector<char> data(size + 2, '\0');
    RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type,
                     reinterpret_cast<BYTE*>(data.data()), &size);
    // The two strings of an entry may be empty, so walk by count, not by the first empty one.
    for (size_t at = 0; at < size;) {
      std::string item(data.data() + at);
      items.push_back(item);
      at += item.size() + 1;
    }
    while (!items.empty() && items.back().empty()) items.pop_back();
  }
  RegCloseKey(key);
  return items;
}

// Takes the entries that mention folder out of the pending list again.
void ForgetPendingRenamesIn(const std::string& folder) {
  // Keeps the pairs whose source does not contain the folder and rebuilds them as NUL-separated
  // strings.
  std::vector<std::string> items = PendingRenames();
  std::string kept;
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    if (items[i].find(folder) != std::string::npos) continue;
    kept += items[i] + '\0' + items[i + 1] + '\0';
  }
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return;
  // An empty list is deleted instead of stored. Otherwise the extra NUL ends the REG_MULTI_SZ
  // list.
  if (kept.empty()) {
    RegDeleteValueA(key, "PendingFileRenameOperations");
  } else {
    kept += '\0';
    RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                   reinterpret_cast<const BYTE*>(kept.data()), static_cast<DWORD>(kept.size()));
  }
  RegCloseKey(key);
}

// A read-only file and a read-only folder inside the tree must not stop DeleteFolderTree, and the
// scratch folder above the tree must stay.
TEST(FileUtilsWin, ForceFoldersAndDeleteFolderTree) {
  TScratchFolder scratch("tree");
  EXPECT_TRUE(FolderExists("C:"));
  EXPECT_TRUE(FolderExists("C:\\"));
  StringList created;
  ASSERT_TRUE(ForceFolders(scratch / "a\\b\\c\\", &created));
  EXPECT_EQ(created, (StringList{scratch / "a", scratch / "a\\b", scratch / "a\\b\\c"}));
  WriteTextFile("x", scratch / "a\\b\\c\\f.txt");
  WriteTextFile("y", scratch / "a\\ro.txt");
  SetFileAttributesA((scratch / "a\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  SetFileAttributesA((scratch / "a\\b").c_str(), FILE_ATTRIBUTE_READONLY);
  DeleteFolderTree(scratch / "a");
  EXPECT_FALSE(PathExists(scratch / "a"));
  EXPECT_TRUE(FolderExists(scratch.Path()));
}

// With tmp~00000.tmp on disk the next free name is tmp~00001.tmp. An empty folder yields a name
// inside GetTempDir.
TEST(FileUtilsWin, WriteTextFileAndTempNames) {
  TScratchFolder scratch("text");
  WriteTextFile("abc\r\n", scratch / "t.txt");
  EXPECT_EQ(ReadWholeFile(scratch / "t.txt"), "abc\r\n");
  EXPECT_THROW(WriteTextFile("x", scratch / "missing\\t.txt"), EFCreateError);
  WriteTextFile("", scratch / "tmp~00000.tmp");
  EXPECT_EQ(CreateTempFileName(scratch.Path() + "\\"), scratch / "tmp~00001.tmp");
  const std::string temp = GetTempDir();
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_EQ(CreateTempFileName("").compare(0, temp.size(), temp), 0);
}

TEST(FileUtilsWin, LockedFileIsDivertedAndReplacedAtRestart) {
  TScratchFolder scratch("locked");
  const std::string target = scratch / "in use.dll";
  WriteTextFile("old", target);
  const std::string ready = scratch / "ready", stop = scratch / "stop";
  ProcessInfo locker;
  // The helper holds the target open until the stop file appears, or for at most 120 seconds, so a
  // failed test does not leave it running forever.
  ASSERT_TRUE(StartProcess(wintest::HelperPath("file_locker"),
                           QuoteCommandPart(target) + "--ready " + QuoteCommandPart(ready) +
                               "--stop " + QuoteCommandPart(stop) + "--max-seconds 120",
                           "", &locker, 0, kSwHide));
  // The helper writes the ready file once it holds the file, so the test waits for that file and
  // gives up if the helper exits first.
  ASSERT_TRUE(wintest::WaitForFileOrExit(ready, locker.Process));

  StringList locked, replacements;
  std::string path = target;
  ReleaseLockedFile(path, &locked, &replacements);
  EXPECT_EQ(path, scratch / "tmp~00000.tmp");
  EXPECT_EQ(locked, StringList{target});
  EXPECT_EQ(replacements, StringList{path});
  // The target cannot be deleted, so it stays in place and the replacement data goes to the temp
  // file.
  EXPECT_EQ(ReadWholeFile(target), "");  // still held; nothing lost
  WriteTextFile("new", path);

  ASSERT_TRUE(IsWindowsNT());
  ScheduleReplaceAtRestart(replacements, &locked);
  std::vector<std::string> pending = PendingRenames();
  bool found = false;
  for (size_t i = 0; i + 1 < pending.size(); i += 2) {
    // substr(2) drops the drive letter and colon, so the match does not depend on how the stored
    // entry writes the drive.
    if (pending[i].find("tmp~00000.tmp") != std::string::npos &&
        pending[i].find(scratch.Path().substr(2)) != std::string::npos) {
      found = true;
      EXPECT_EQ(pending[i + 1][0], '!');  // replace an existing file
      EXPECT_NE(pending[i + 1].find("in use.dll"), std::string::npos) << pending[i + 1];
    }
  }
  EXPECT_TRUE(found);
  // Removes this test's entry so the machine does not replace the file at the next boot.
  ForgetPendingRenamesIn(scratch.Path().substr(2));

  // Creating the stop file releases the helper. Its handles are closed after it exits.
  WriteTextFile("", stop);
  WaitForSingleObject(locker.Process, INFINITE);
  CloseHandle(locker.Process);
  CloseHandle(locker.Thread);
}

// The pair is written right under the existing heading as short target = short source, ahead of
// the older NUL line. GetShortPath returns a path that does not exist unchanged.
TEST(FileUtilsWin, WinInitRenamesUseShortPaths) {
  TScratchFolder scratch("wininit");
  const std::string target = scratch / "Long Target Name.dll";
  const std::string source = scratch / "tmp~00000.tmp";
  WriteTextFile("a", target);
  WriteTextFile("b", source);
  WriteTextFile("[Rename]\r\nNUL=C:\\OLD.TMP\r\n", scratch / "WININIT.INI");
  StringList targets{target};
  AddWinInitRenames(scratch / "WININIT.INI", {source}, &targets);
  EXPECT_EQ(ReadWholeFile(scratch / "WININIT.INI"),
            "[Rename]\r\n" + GetShortPath(target) + "=" + GetShortPath(source) +
                "\r\nNUL=C:\\OLD.TMP\r\n");
  EXPECT_EQ(GetShortPath(scratch / "no such file.txt"), scratch / "no such file.txt");
}

// SetRebootNeeded writes nothing and returns false when the key is missing. When the key exists,
// it sets its default value to the string "1". The key is deleted before and after, so runs do not
// affect each other.
TEST(FileUtilsWin, RebootFlagOnlyWhenTheKeyExists) {
  const char path[] = "SOFTWARE\\Tarrowby\\Setup Needs Reboot";
  RegDeleteKeyA(HKEY_CURRENT_USER, path);
  EXPECT_FALSE(SetRebootNeeded());
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);

  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  EXPECT_TRUE(SetRebootNeeded());
  char value[8] = {};
  DWORD size = sizeof value, type = 0;
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_STREQ(value, "1");
  RegCloseKey(key);
  RegDeleteKeyA(HKEY_CURRENT_USER, path);
}

// Treats the fields as local time and converts them to UTC, as the file system stores times, so
// expectations follow the machine's time zone.
FILETIME ExpectedFileTime(int y, int mo, int d, int h, int mi, int s) {
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(s);
  FILETIME local, universal;
  SystemTimeToFileTime(&st, &local);
  LocalFileTimeToFileTime(&local, &universal);
  return universal;
}

// Joins both halves into one 64-bit count for exact comparison.
uint64_t Ticks(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// The arguments fill creation, last access and last write in that order, and a 0 leaves that time
// alone. after[0], after[1] and after[2] are creation, access and write.
TEST(FileUtilsWin, SetFileTimesLeavesAZeroTimeAlone) {
  TScratchFolder scratch("times");
  const std::string file = scratch / "f.txt";
  WriteTextFile("x", file);
  HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  FILETIME before[3];
  GetFileTime(h, &before[0], &before[1], &before[2]);
  CloseHandle(h);

  // 10 May 2020 12:00 and 1 January 2000 18:00, local time.
  ASSERT_TRUE(SetFileTimes(file, 36526.75, 0, 43961.5));
  h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  FILETIME after[3];
  GetFileTime(h, &after[0], &after[1], &after[2]);
  CloseHandle(h);
  // Wine keeps no creation time of its own on Unix file systems (it reports
  // the write time), so the creation time is checked on Windows only.
  if (!GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")) {
    EXPECT_EQ(Ticks(after[0]), Ticks(ExpectedFileTime(2000, 1, 1, 18, 0, 0)));
  }
  EXPECT_EQ(Ticks(after[2]), Ticks(ExpectedFileTime(2020, 5, 10, 12, 0, 0)));
  EXPECT_EQ(Ticks(after[1]), Ticks(before[1]));
  // A missing file or a value with no calendar date makes SetFileTimes fail.
  EXPECT_FALSE(SetFileTimes(scratch / "missing.txt", 1, 1, 1));
  EXPECT_FALSE(SetFileTimes(file, 0, 0, 1e300));  // no calendar date
  // Replacing the last two characters of the scratch path with "*" gives a wildcard pattern, and
  // that must not count as an existing folder.
  EXPECT_FALSE(FolderExists(scratch.Path().substr(0, scratch.Path().size() - 2) + "*"));

  // The DOS form keeps even seconds only.
  SetFileDate(file, 43961.5 + 3.0 / 86400);
  h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  GetFileTime(h, nullptr, nullptr, &after[2]);
  CloseHandle(h);
  // 12:00:03 is stored as 12:00:02.
  EXPECT_EQ(Ticks(after[2]), Ticks(ExpectedFileTime(2020, 5, 10, 12, 0, 2)));
}

}  // namespace
}  // namespace satchel
