/*
 * Checks the default file system against real files in a scratch folder: temporary-file creation,
 * rename over an existing file, and removal. It also covers ExtractFolder's path splitting for
 * both separators.
 */
#include "storage/file_system.h"

#include <gtest/gtest.h>

#include <string>

#include "storage_test_util.h"

namespace satchel {
namespace {

using testing_util::Exists;
using testing_util::ReadFileBytes;
using testing_util::WriteFileBytes;

TEST(FileSystem, TempNameIsANewFileInTheFolder) {
  testing_util::TScratchFolder folder;
  TFileSystem& fs = DefaultFileSystem();
  const std::string folderName = ExtractFolder(folder.File("x"));
  const std::string a = fs.CreateTempFileName(folderName);
  const std::string b = fs.CreateTempFileName(folderName);
  // Two calls in the same folder must give different names, and each call creates its file, so
  // exactly 2 files exist afterwards.
  EXPECT_NE(a, b);
  for (const std::string& name : {a, b}) {
    EXPECT_TRUE(fs.FileExists(name)) << name;
    EXPECT_EQ(".tmp", name.substr(name.size() - 4)) << name;
    // Only the tail of the folder is compared, so a returned folder carrying a longer prefix still
    // passes.
    EXPECT_EQ(folderName, ExtractFolder(name).substr(ExtractFolder(name).size() - folderName.size()));
  }
  EXPECT_EQ(2u, folder.FileCount());
}

TEST(FileSystem, RenameReplacesAndRemoveDeletes) {
  testing_util::TScratchFolder folder;
  TFileSystem& fs = DefaultFileSystem();
  WriteFileBytes(folder.File("new"), {1, 2, 3});
  WriteFileBytes(folder.File("old"), {9});
  ASSERT_TRUE(fs.RenameFile(folder.File("new"), folder.File("old")));
  EXPECT_EQ(std::vector<uint8_t>({1, 2, 3}), ReadFileBytes(folder.File("old")));
  EXPECT_FALSE(fs.FileExists(folder.File("new")));
  EXPECT_TRUE(fs.RemoveFile(folder.File("old")));
  EXPECT_FALSE(Exists(folder.File("old")));
  // Removing a file that no longer exists returns false.
  EXPECT_FALSE(fs.RemoveFile(folder.File("old")));
}

TEST(FileSystem, FileExistsIsFalseForFolders) {
  testing_util::TScratchFolder folder;
  EXPECT_FALSE(DefaultFileSystem().FileExists(ExtractFolder(folder.File("x"))));
  EXPECT_FALSE(DefaultFileSystem().FileExists(folder.File("missing")));
}

TEST(FileSystem, ExtractFolder) {
  EXPECT_EQ("C:\\a\\b", ExtractFolder("C:\\a\\b\\c.stg"));
  EXPECT_EQ("/tmp", ExtractFolder("/tmp/c.stg"));
  // A bare name yields "." and a file at the root yields "/", never an empty string.
  EXPECT_EQ(".", ExtractFolder("c.stg"));
  EXPECT_EQ("/", ExtractFolder("/c.stg"));
}

}  // namespace
}  // namespace satchel
