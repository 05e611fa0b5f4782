/*
 * Runs the file_locker helper through RunAndWait, StartProcess and StartProgram to check exit
 * codes, quoting of paths with blanks, starting without waiting, and cancelling through a
 * callback. Every test that makes files gets its own TScratchFolder.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "install/process_utils.h"
#include "tests/install/win_test_support.h"

namespace satchel {
namespace {

using wintest::HelperPath;
using wintest::TScratchFolder;

// file_locker.exe ends with exit code 2 when its file cannot be opened.
const char kMissingFile[] = "C:\\no\\such\\folder\\file.bin";

TEST(ProcessUtilsWin, RunAndWaitReturnsTheExitCode) {
  EXPECT_EQ(RunAndWait(HelperPath("file_locker"), kMissingFile), 2);
  // With no argument the helper ends with exit code 3.
  EXPECT_EQ(RunAndWait(HelperPath("file_locker"), ""), 3);
  // Without a program the parameters are the whole command line.
  EXPECT_EQ(RunAndWait("", QuoteCommandPart(HelperPath("file_locker")) + kMissingFile), 2);
}

TEST(ProcessUtilsWin, AProgramThatCannotBeFoundGivesMinusOne) {
  TScratchFolder scratch("missing");
  // A program that cannot be started gives -1 from RunAndWait and false from StartProgram.
  EXPECT_EQ(RunAndWait(scratch / "nothing here.exe", ""), -1);
  EXPECT_FALSE(StartProgram(scratch / "nothing here.exe", "", ""));
}

TEST(ProcessUtilsWin, ProgramPathWithABlank) {
  TScratchFolder scratch("blank");
  ASSERT_TRUE(ForceFolder(scratch / "with blank"));
  const std::string copy = scratch / "with blank\\locker copy.exe";
  ASSERT_TRUE(CopyFileA(HelperPath("file_locker").c_str(), copy.c_str(), FALSE));
  // The copy's path has blanks, so running it shows that the program part gets quoted.
  EXPECT_EQ(RunAndWait(copy, kMissingFile, kSwHide), 2);

  ProcessInfo info;
  // StartProcess hands both handles to the caller, which must close them.
  ASSERT_TRUE(StartProcess(copy, kMissingFile, "", &info, 0, kSwHide));
  WaitForSingleObject(info.Process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(info.Process, &code);
  EXPECT_EQ(code, 2u);
  CloseHandle(info.Process);
  CloseHandle(info.Thread);
}

TEST(ProcessUtilsWin, StartProgramDoesNotWait) {
  TScratchFolder scratch("nowait");
  const std::string held = scratch / "held.bin";
  const std::string ready = scratch / "ready";
  WriteTextFile("x", held);
  // Each quoted part ends in a blank, so the flags follow without extra spacing.
  ASSERT_TRUE(StartProgram(HelperPath("file_locker"),
                           QuoteCommandPart(held) + "--ready " + QuoteCommandPart(ready) +
                               "--stop " + QuoteCommandPart(scratch / "stop"),
                           scratch.Path()));
  // It returned while the program still holds its file; stop it.
  while (!wintest::PathExists(ready)) Sleep(20);
  // The stop file asks the helper to end; DeleteFileA fails while the helper still holds the file,
  // so the loop retries every 20 ms.
  WriteTextFile("", scratch / "stop");
  while (!DeleteFileA(held.c_str())) Sleep(20);
}

int g_cancelCalls = 0;
// Returns true only when given &g_cancelCalls as user, which makes RunAndWait cancel at the first
// poll.
bool CancelAtOnce(void* user) {
  ++g_cancelCalls;
  return user == &g_cancelCalls;
}

TEST(ProcessUtilsWin, CancelCallbackTerminatesWithZero) {
  TScratchFolder scratch("cancel");
  const std::string held = scratch / "held.bin";
  WriteTextFile("x", held);
  // Reset so the count covers this test alone.
  g_cancelCalls = 0;
  // Would hold the file for five minutes; the callback ends it at once.
  EXPECT_EQ(RunAndWait(HelperPath("file_locker"), QuoteCommandPart(held) + "--max-seconds 300",
                       kSwHide, &CancelAtOnce, &g_cancelCalls, false),
            0);
  EXPECT_GE(g_cancelCalls, 1);
}

}  // namespace
}  // namespace satchel
