/*
 * Tests the path helpers, folder creation and deletion, unique temp names, releasing of locked
 * files, scheduling of replacements at restart, text writing and date decoding against
 * FakeFileSystem, so every case runs without touching a disk. Each test builds its own fake, and
 * the fake's switches (FailCreating, locked files, nt, shortNames, tempPath) select the branch
 * under test. Outside Windows, a further test runs a subset through the calls that take no
 * file-system argument, which use the host file system, with paths written using backslashes.
 */
#include "install/file_utils.h"

#include <gtest/gtest.h>

#include <cmath>

#include "storage/errors.h"
#include "tests/install/fake_file_system.h"

namespace satchel {
namespace {

using testing_fs::FakeFileSystem;

// Exactly one backslash joins the parts: a trailing backslash on the folder or a leading "\\" or
// "/" on the name is absorbed. An empty name returns the folder unchanged, and an empty folder
// returns the bare name.
TEST(PathText, CombinePathAndTrailingBackslash) {
  struct Case {
    const char* folder;
    const char* name;
    const char* expected;
  } cases[] = {
      {"C:\\a", "", "C:\\a"},          {"C:\\a", "b", "C:\\a\\b"},  {"C:\\a\\", "b", "C:\\a\\b"},
      {"C:\\a", "\\b", "C:\\a\\b"},    {"C:\\a", "/b", "C:\\a\\b"}, {"", "\\b", "b"},
      {"", "b", "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(CombinePath(c.folder, c.name), c.expected) << c.folder << "|" << c.name;
  // Only one backslash is removed, so "C:\\a\\\\" keeps one.
  EXPECT_EQ(RemoveTrailingBackslash("C:\\a\\"), "C:\\a");
  EXPECT_EQ(RemoveTrailingBackslash("C:\\a\\\\"), "C:\\a\\");
  // The folder part keeps its trailing backslash. A bare file name has an empty folder part.
  EXPECT_EQ(ExtractFilePath("C:\\a\\b.exe"), "C:\\a\\");
  EXPECT_EQ(ExtractFilePath("b.exe"), "");
  EXPECT_EQ(ExtractFileName("C:\\a\\b.exe"), "b.exe");
}

// "C:" and "C:\\" count as existing with no node in the fake, "CD\\" is no drive, and a file is
// not a folder.
TEST(FolderExists, DrivesRootsAndFolders) {
  FakeFileSystem fs;
  fs.AddFolder("C:\\Apps");
  fs.AddFile("C:\\Apps\\file.txt");
  struct Case {
    const char* path;
    bool expected;
  } cases[] = {
      {"", false},         {"C", false},          {"C:", true},
      {"C:\\", true},      {"CD\\", false},       {"C:\\Apps", true},
      {"C:\\Apps\\", true}, {"C:\\apps", true},   {"C:\\Apps\\file.txt", false},
      {"C:\\Nope", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FolderExists(c.path, fs), c.expected) << c.path;
}

// Missing levels are created and listed outermost first. The trailing backslash adds no empty
// level, a second call on existing folders lists nothing, and an empty path fails.
TEST(ForceFolders, CreatesAndListsMissingLevelsOutermostFirst) {
  FakeFileSystem fs;
  fs.AddFolder("C:\\Base");
  StringList created;
  ASSERT_TRUE(ForceFolders("C:\\Base\\one\\two\\three\\", &created, fs));
  EXPECT_EQ(created, (StringList{"C:\\Base\\one", "C:\\Base\\one\\two", "C:\\Base\\one\\two\\three"}));
  EXPECT_TRUE(FolderExists("C:\\Base\\one\\two\\three", fs));

  created.clear();
  EXPECT_TRUE(ForceFolders("C:\\Base\\one", &created, fs));
  EXPECT_TRUE(created.empty());
  EXPECT_FALSE(ForceFolders("", &created, fs));
}

// C:\\x is created, then C:\\x\\y fails. The function returns false at once, keeps C:\\x in the
// list and never tries C:\\x\\y\\z.
TEST(ForceFolders, StopsAtAFailureAndKeepsWhatItCreated) {
  FakeFileSystem fs;
  fs.FailCreating("C:\\x\\y");
  StringList created;
  EXPECT_FALSE(ForceFolders("C:\\x\\y\\z", &created, fs));
  EXPECT_EQ(created, StringList{"C:\\x"});
  EXPECT_FALSE(fs.Has("C:\\x\\y\\z"));
}

// The server and share count as the root, so creation starts at the first level below the share.
TEST(ForceFolders, NeverCreatesTheServerOrShareOfAUncPath) {
  FakeFileSystem fs;
  fs.AddFolder("\\\\srv\\share");
  StringList created;
  EXPECT_TRUE(ForceFolders("\\\\srv\\share\\a\\b", &created, fs));
  EXPECT_EQ(created, (StringList{"\\\\srv\\share\\a", "\\\\srv\\share\\a\\b"}));
}

// C:\\a\\b exists as a file, so creating a folder there fails and the whole call fails.
TEST(ForceFolders, AFileInTheWayFails) {
  FakeFileSystem fs;
  fs.AddFolder("C:\\a");
  fs.AddFile("C:\\a\\b");
  EXPECT_FALSE(ForceFolder("C:\\a\\b\\c", fs));
}

// The link is removed as an entry without being walked into, and the read-only file is still
// deleted, which needs its attribute cleared first. The unrelated C:\\keep tree must stay.
TEST(DeleteFolderTree, DeletesEverythingButNeverEntersALink) {
  FakeFileSystem fs;
  fs.AddFolder("C:\\t");
  fs.AddFolder("C:\\t\\sub");
  fs.AddFile("C:\\t\\a.txt");
  fs.AddFile("C:\\t\\sub\\b.txt");
  fs.SetAttributes("C:\\t\\sub\\b.txt", 0x01);  // read-only is cleared first
  fs.AddFolder("C:\\keep");
  fs.AddFile("C:\\keep\\precious.txt");
  fs.AddFolderLink("C:\\t\\link");  // would point at C:\keep
  DeleteFolderTree("C:\\t\\", fs);
  EXPECT_FALSE(fs.Has("C:\\t"));
  EXPECT_FALSE(fs.Has("C:\\t\\link"));
  EXPECT_TRUE(fs.Has("C:\\keep\\precious.txt"));
}

// Every drive, share or server root form, including an empty path, leaves the contents alone. Even
// when the share is named directly, the share folder itself stays.
TEST(DeleteFolderTree, NeverWipesADriveOrShareRoot) {
  FakeFileSystem fs;
  fs.AddFile("C:\\boot.ini");
  fs.AddFolder("\\\\srv\\share");
  fs.AddFile("\\\\srv\\share\\data.txt");
  for (const char* root : {"C:\\", "C:", "", "\\", "\\\\srv\\share\\", "\\\\srv\\share", "\\\\srv"})
    DeleteFolderTree(root, fs);
  EXPECT_TRUE(fs.Has("C:\\boot.ini"));
  EXPECT_TRUE(fs.Has("\\\\srv\\share\\data.txt"));
  DeleteFolderTree("\\\\srv\\share\\", fs);
  EXPECT_TRUE(fs.Has("\\\\srv\\share"));
}

// A file that cannot be deleted does not stop the walk. The other file still goes.
TEST(DeleteFolderTree, GoesOnPastALockedFile) {
  FakeFileSystem fs;
  fs.AddFolder("C:\\t");
  fs.AddFile("C:\\t\\a.txt", "", /*locked=*/true);
  fs.AddFile("C:\\t\\b.txt");
  DeleteFolderTree("C:\\t", fs);
  EXPECT_TRUE(fs.Has("C:\\t\\a.txt"));
  EXPECT_FALSE(fs.Has("C:\\t\\b.txt"));
}

// Names are "tmp~" plus a five-digit counter from 00000 and the extension. The first counter with
// no existing node wins. MakeUniqueName creates nothing, so CreateTempFileName finds the same
// 00002. An empty folder means fs.TempPath().
TEST(MakeUniqueName, TakesTheFirstFreeCounter) {
  FakeFileSystem fs;
  fs.AddFolder("C:\\d");
  fs.AddFile("C:\\d\\tmp~00000.tmp");
  fs.AddFile("C:\\d\\tmp~00001.tmp");
  EXPECT_EQ(MakeUniqueName("C:\\d", ".tmp", fs), "C:\\d\\tmp~00002.tmp");
  EXPECT_EQ(CreateTempFileName("C:\\d\\", fs), "C:\\d\\tmp~00002.tmp");
  EXPECT_EQ(MakeUniqueName("C:\\d", "", fs), "C:\\d\\tmp~00000");
  EXPECT_EQ(CreateTempFileName("", fs), "C:\\Temp\\tmp~00000.tmp");
  // A folder of that name is not a free file name.
  fs.AddFolder("C:\\d\\tmp~00002.tmp");
  EXPECT_EQ(CreateTempFileName("C:\\d", fs), "C:\\d\\tmp~00003.tmp");
}

// A bare drive, or shorter, raises EAbort instead of returning a name.
TEST(MakeUniqueName, ATooShortFolderIsTheSilentAbort) {
  FakeFileSystem fs;
  EXPECT_THROW(MakeUniqueName("C:", ".tmp", fs), EAbort);
  EXPECT_THROW(MakeUniqueName("C", ".tmp", fs), EAbort);
}

// "C:\\T" becomes "C:\\T\\".
TEST(GetTempDir, AlwaysEndsInABackslash) {
  FakeFileSystem fs;
  fs.tempPath = "C:\\T";
  EXPECT_EQ(GetTempDir(fs), "C:\\T\\");
}

// A missing file leaves the path and both lists untouched.
TEST(ReleaseLockedFile, NoFileLeavesEverythingAlone) {
  FakeFileSystem fs;
  StringList locked, replacements;
  std::string path = "C:\\d\\x.dll";
  ReleaseLockedFile(path, &locked, &replacements, fs);
  EXPECT_EQ(path, "C:\\d\\x.dll");
  EXPECT_TRUE(locked.empty());
  EXPECT_TRUE(replacements.empty());
}

// Read-only alone does not block: the attribute is cleared, the file is deleted, the path is kept
// and nothing is recorded.
TEST(ReleaseLockedFile, AReadOnlyFileNotInUseIsDeleted) {
  FakeFileSystem fs;
  fs.AddFolder("C:\\d");
  fs.AddFile("C:\\d\\x.dll");
  fs.SetAttributes("C:\\d\\x.dll", 0x01);
  StringList locked, replacements;
  std::string path = "C:\\d\\x.dll";
  ReleaseLockedFile(path, &locked, &replacements, fs);
  EXPECT_EQ(path, "C:\\d\\x.dll");
  EXPECT_FALSE(fs.Has("C:\\d\\x.dll"));
  EXPECT_TRUE(locked.empty());
}

// The locked file cannot be deleted, and tmp~00000.tmp is taken, so the path is switched to
// tmp~00001.tmp. The original goes into locked and the new name into replacements.
TEST(ReleaseLockedFile, AFileInUseIsDivertedToATemporaryName) {
  FakeFileSystem fs;
  fs.AddFolder("C:\\d");
  fs.AddFile("C:\\d\\x.dll", "old", /*locked=*/true);
  fs.AddFile("C:\\d\\tmp~00000.tmp");
  StringList locked, replacements;
  std::string path = "C:\\d\\x.dll";
  ReleaseLockedFile(path, &locked, &replacements, fs);
  EXPECT_EQ(path, "C:\\d\\tmp~00001.tmp");
  EXPECT_EQ(locked, StringList{"C:\\d\\x.dll"});
  EXPECT_EQ(replacements, StringList{"C:\\d\\tmp~00001.tmp"});

  // Without the lists the path stays and nothing is recorded.
  std::string again = "C:\\d\\x.dll";
  // With a null locked list the path is not diverted and replacements keeps its single entry.
  ReleaseLockedFile(again, nullptr, &replacements, fs);
  EXPECT_EQ(again, "C:\\d\\x.dll");
  EXPECT_EQ(replacements.size(), 1u);
}

// Each replacement pairs with the target at the same index. Without a target list, each move has
// an empty target.
TEST(ScheduleReplaceAtRestart, NtFamilyUsesDelayedMoves) {
  FakeFileSystem fs;
  StringList targets{"C:\\d\\a.dll", "C:\\d\\b.dll"};
  ScheduleReplaceAtRestart({"C:\\d\\tmp~00000.tmp", "C:\\d\\tmp~00001.tmp"}, &targets, fs);
  ScheduleReplaceAtRestart({"C:\\d\\gone.tmp"}, nullptr, fs);
  ASSERT_EQ(fs.delayedMoves.size(), 3u);
  EXPECT_EQ(fs.delayedMoves[0], std::make_pair(std::string("C:\\d\\tmp~00000.tmp"), std::string("C:\\d\\a.dll")));
  EXPECT_EQ(fs.delayedMoves[1], std::make_pair(std::string("C:\\d\\tmp~00001.tmp"), std::string("C:\\d\\b.dll")));
  EXPECT_EQ(fs.delayedMoves[2], std::make_pair(std::string("C:\\d\\gone.tmp"), std::string()));
}

// With nt false, nothing goes to delayed moves. The lines go directly under the existing [Rename]
// heading, last pair first and ahead of older lines, in the form target=source. Each path goes
// through ShortPath, and "C:\\b.dll" has no mapping, so it stays long.
TEST(ScheduleReplaceAtRestart, OlderFamilyWritesRenameLinesInReverseOrder) {
  FakeFileSystem fs;
  fs.nt = false;
  fs.AddFolder("C:\\WINDOWS");
  fs.AddFile("C:\\WINDOWS\\WININIT.INI", "[other]\r\nk=v\r\n[Rename]\r\nC:\\OLD.DLL=C:\\NEW.TMP\r\n");
  fs.shortNames["C:\\Program Files\\a.dll"] = "C:\\PROGRA~1\\A.DLL";
  fs.shortNames["C:\\Program Files\\tmp~00000.tmp"] = "C:\\PROGRA~1\\TMP~00~1.TMP";
  StringList targets{"C:\\Program Files\\a.dll", "C:\\b.dll"};
  ScheduleReplaceAtRestart({"C:\\Program Files\\tmp~00000.tmp", "C:\\tmp~00001.tmp"}, &targets, fs);
  EXPECT_EQ(fs.Get("C:\\WINDOWS\\WININIT.INI").content,
            "[other]\r\nk=v\r\n[Rename]\r\n"
            "C:\\b.dll=C:\\tmp~00001.tmp\r\n"
            "C:\\PROGRA~1\\A.DLL=C:\\PROGRA~1\\TMP~00~1.TMP\r\n"
            "C:\\OLD.DLL=C:\\NEW.TMP\r\n");
  EXPECT_TRUE(fs.delayedMoves.empty());
}

// A new file gets a "[rename]" heading. With no targets each source is written as NUL=source, last
// source first.
TEST(AddWinInitRenames, StartsTheFileAndDeletesWithNul) {
  FakeFileSystem fs;
  fs.AddFolder("C:\\w");
  AddWinInitRenames("C:\\w\\WININIT.INI", {"C:\\a.tmp", "C:\\b.tmp"}, nullptr, fs);
  EXPECT_EQ(fs.Get("C:\\w\\WININIT.INI").content, "[rename]\r\nNUL=C:\\b.tmp\r\nNUL=C:\\a.tmp\r\n");
  // A file without the section gets it as its first line.
  fs.AddFile("C:\\w\\other.ini", "[boot]\nx=1");
  AddWinInitRenames("C:\\w\\other.ini", {"C:\\c.tmp"}, nullptr, fs);
  EXPECT_EQ(fs.Get("C:\\w\\other.ini").content, "[rename]\r\nNUL=C:\\c.tmp\r\n[boot]\r\nx=1\r\n");
}

// Two replacements but one target: only the first pair is scheduled.
TEST(ScheduleReplaceAtRestart, ShorterTargetListNeverReadsPastItsEnd) {
  FakeFileSystem fs;
  StringList targets{"C:\\a.dll"};
  ScheduleReplaceAtRestart({"C:\\1.tmp", "C:\\2.tmp"}, &targets, fs);
  ASSERT_EQ(fs.delayedMoves.size(), 1u);
  EXPECT_EQ(fs.delayedMoves[0].second, "C:\\a.dll");
}

// Bytes go out unchanged, with no line end added, and an empty string empties the file. A missing
// parent raises EFCreateError, whose text joins the quoted path with LastErrorText.
TEST(WriteTextFile, WritesBytesAsTheyAreAndRaisesWhenItCannotCreate) {
  FakeFileSystem fs;
  fs.AddFolder("C:\\d");
  WriteTextFile("line\r\nno terminator", "C:\\d\\f.txt", fs);
  EXPECT_EQ(fs.Get("C:\\d\\f.txt").content, "line\r\nno terminator");
  WriteTextFile("", "C:\\d\\f.txt", fs);
  EXPECT_EQ(fs.Get("C:\\d\\f.txt").content, "");
  try {
    WriteTextFile("x", "C:\\missing\\f.txt", fs);
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_STREQ(e.what(), "Cannot create file \"C:\\missing\\f.txt\". The fake refused.");
  }
}

TEST(DecodeDateTime, CalendarAndClock) {
  struct Case {
    double value;
    DateTimeFields expected;
  } cases[] = {
      {0.0, {1899, 12, 30, 0, 0, 0, 0}},
      {43961.5, {2020, 5, 10, 12, 0, 0, 0}},
      {36526.75, {2000, 1, 1, 18, 0, 0, 0}},
      {2.0 + 1.0 / 86400000.0 * 1500, {1900, 1, 1, 0, 0, 1, 500}},
      {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
      {45000.999999999, {2023, 3, 16, 0, 0, 0, 0}},  // rounds up into the next day
  };
  // NaN, huge values in either sign and 3e6 days all give Year 0 instead of a date.
  for (double bad : {std::nan(""), 1e300, -1e300, 3e6}) EXPECT_EQ(DecodeDateTime(bad).Year, 0) << bad;
  for (const Case& c : cases) {
    DateTimeFields f = DecodeDateTime(c.value);
    EXPECT_EQ(f.Year, c.expected.Year) << c.value;
    EXPECT_EQ(f.Month, c.expected.Month) << c.value;
    EXPECT_EQ(f.Day, c.expected.Day) << c.value;
    EXPECT_EQ(f.Hour, c.expected.Hour) << c.value;
    EXPECT_EQ(f.Minute, c.expected.Minute) << c.value;
    EXPECT_EQ(f.Second, c.expected.Second) << c.value;
    EXPECT_EQ(f.Millisecond, c.expected.Millisecond) << c.value;
  }
}

}  // namespace
}  // namespace satchel

#ifndef _WIN32
namespace satchel {
namespace {

// The host file system behind the utilities in native builds.
TEST(HostFileSystem, FoldersFilesAndTreeDeletion) {
  // Starting with DeleteFolderTree clears a tree left by an earlier run. The root does not exist
  // yet, so it is the first created level.
  const std::string root = ::testing::TempDir() + "satchel_host_fs";
  DeleteFolderTree(root);
  StringList created;
  ASSERT_TRUE(ForceFolders(root + "\\a\\b", &created));
  EXPECT_EQ(created, (StringList{root, root + "\\a", root + "\\a\\b"}));
  EXPECT_TRUE(FolderExists(root + "\\a\\"));
  WriteTextFile("x", root + "\\a\\b\\f.txt");
  EXPECT_EQ(MakeUniqueName(root + "\\a\\b", ".txt"), root + "\\a\\b\\tmp~00000.txt");
  std::string path = root + "\\a\\b\\f.txt";
  StringList locked, replacements;
  // The file is not in use, so it is deleted instead of diverted, which Find then confirms.
  ReleaseLockedFile(path, &locked, &replacements);
  EXPECT_TRUE(locked.empty());
  EXPECT_FALSE(SystemFileSystem().Find(path, nullptr));
  WriteTextFile("y", root + "\\a\\g.txt");
  DeleteFolderTree(root);
  EXPECT_FALSE(FolderExists(root));
  EXPECT_THROW(WriteTextFile("x", root + "\\missing\\f.txt"), EFCreateError);
}

}  // namespace
}  // namespace satchel
#endif
