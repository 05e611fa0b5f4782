// The Win32 side of the file-system seam: attributes and file times.
#include <windows.h>

#include <gtest/gtest.h>

#include "storage/file_system.h"
#include "storage_test_util.h"

namespace satchel {
namespace {

// ResetAttributes must clear the readonly, hidden and system attributes set below, and must leave
// exactly the archive attribute rather than just dropping the readonly bit.
TEST(Win32FileSystem, ResetAttributesLeavesOnlyArchive) {
  testing_util::TScratchFolder folder;
  const std::string name = folder.File("locked.txt");
  testing_util::WriteFileBytes(name, {1});
  ASSERT_TRUE(SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  DefaultFileSystem().ResetAttributes(name);
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA(name.c_str()));
}

TEST(Win32FileSystem, TouchSetsLastWriteTimeToNow) {
  testing_util::TScratchFolder folder;
  const std::string name = folder.File("old.txt");
  testing_util::WriteFileBytes(name, {1});
  // The handle asks only for FILE_WRITE_ATTRIBUTES, which is enough for SetFileTime. It is closed
  // before TouchLastWriteTime runs, so the zero share mode cannot block that call.
  HANDLE h = CreateFileA(name.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  FILETIME old = {0x10000000, 0x01A00000};  // some day in the past
  SetFileTime(h, nullptr, nullptr, &old);
  CloseHandle(h);
  DefaultFileSystem().TouchLastWriteTime(name);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data));
  // Only the high words are compared, so the touch has to move the write time past the preset's
  // high word.
  EXPECT_GT(data.ftLastWriteTime.dwHighDateTime, old.dwHighDateTime);
}

}  // namespace
}  // namespace satchel
