/*
 * Tests the Win32 side of the debug log against the real registry, mailslots and temp folder.
 * TTestKey writes HKLM values for a single test and deletes the key in its destructor; RestartLog
 * clears the log state and runs InitDebugLog again so the new values are read. Viewer tests read
 * records from a mailslot they create themselves, or from a helper process that prints what it
 * receives. File tests check the name, the UTF-8 byte order mark and the line forms written under
 * the temp folder's "kvSetup Log Files".
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "diag/debug_log.h"
#include "install/file_utils.h"
#include "install/process_utils.h"
#include "tests/install/win_test_support.h"

namespace satchel {
namespace {

const char kDebugKey[] = "SOFTWARE\\Tarrowby\\kvSetupDebug";
const char kViewerKey[] = "SOFTWARE\\Tarrowby\\kvLogView_Int";

// Sets string (or DWORD) values under a HKLM key for one test and removes the
// key afterwards.
class TTestKey {
 public:
  explicit TTestKey(const char* path) : path_(path) {
    // Deletes the key first so that values left by an earlier run do not leak into this test.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, path_);
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, path_, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
  }
  ~TTestKey() {
    RegCloseKey(key_);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, path_);
  }
  void Set(const char* name, const std::string& value) {
    // The size counts the terminating zero, which REG_SZ data includes.
    RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
  }
  void SetDword(const char* name, DWORD value) {
    RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }

 private:
  const char* path_;
  HKEY key_ = nullptr;
};

std::vector<char> ReadOneRecord(HANDLE slot) {
  DWORD next = 0;
  // GetMailslotInfo reports the size of the next record, or MAILSLOT_NO_MESSAGE when nothing is
  // waiting; either failure gives an empty vector.
  if (!GetMailslotInfo(slot, nullptr, &next, nullptr, nullptr) || next == MAILSLOT_NO_MESSAGE)
    return {};
  std::vector<char> record(next);
  DWORD got = 0;
  ReadFile(slot, record.data(), next, &got, nullptr);
  // Shrinks the vector to the bytes ReadFile actually delivered.
  record.resize(got);
  return record;
}

// Runs the start-up of the log again, as a new process would.
void RestartLog() {
  ResetDebugLogForTesting();
  InitDebugLog();
}

TEST(DebugLogViewer, TenCharacterLineIsA42ByteRecord) {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kViewerKey);
  // The registry key was removed just above, so the log sends to the default mailslot name; if
  // creating it fails, another process already owns that name and the test is skipped.
  HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\_kvLogView_Internal", 0, 0, nullptr);
  if (slot == INVALID_HANDLE_VALUE) GTEST_SKIP() << "a log viewer is already listening";
  ResetDebugLogForTesting();
  DebugLog("0123456789");
  DebugLog("");
  std::vector<char> record = ReadOneRecord(slot);
  // 25 fixed bytes, plus 7 for "kvSetup", plus 10 for the line.
  ASSERT_EQ(record.size(), 42u);
  uint32_t thread, kind, sourceLength;
  double time;
  std::memcpy(&time, record.data(), 8);
  std::memcpy(&thread, record.data() + 8, 4);
  std::memcpy(&kind, record.data() + 12, 4);
  std::memcpy(&sourceLength, record.data() + 16, 4);
  EXPECT_GE(time, 0.0);
  EXPECT_LT(time, 1.0);
  EXPECT_EQ(thread, GetCurrentThreadId());
  EXPECT_EQ(kind, 0u);
  EXPECT_EQ(sourceLength, 7u);
  EXPECT_EQ(std::string(record.data() + 24, 7), "kvSetup");
  EXPECT_EQ(std::string(record.data() + 31, 10), "0123456789");
  // The empty line still goes to the viewer.
  EXPECT_EQ(ReadOneRecord(slot).size(), 32u);
  CloseHandle(slot);
}

TEST(DebugLogViewer, MailslotNameFromTheRegistryAndTheListenerHelper) {
  TTestKey key(kViewerKey);
  // The process id makes the name unique, so concurrent test runs do not share a mailslot.
  const std::string name = "\\\\.\\mailslot\\satchel_test_" + std::to_string(GetCurrentProcessId());
  key.Set("MailSlotName", name);
  wintest::TScratchFolder scratch("listener");
  const std::string ready = scratch / "ready", out = scratch / "out.txt";
  ProcessInfo listener;
  ASSERT_TRUE(StartProcess(wintest::HelperPath("mailslot_listener"),
                           "--name " + name + " --count 1 --idle-ms 60000 --ready " +
                               QuoteCommandPart(ready) + "--out " + QuoteCommandPart(out),
                           "", &listener, 0, kSwHide));
  // Waits until the helper signals that it is listening (or has exited), so the record is not sent
  // before its mailslot exists.
  ASSERT_TRUE(wintest::WaitForFileOrExit(ready, listener.Process));
  ResetDebugLogForTesting();
  DebugLog("ABCDEFGHIJ");
  // The helper was started with "--count 1" and exits after one record, so this wait ends once it
  // has printed that record.
  WaitForSingleObject(listener.Process, INFINITE);
  CloseHandle(listener.Process);
  CloseHandle(listener.Thread);
  const std::string printed = wintest::ReadWholeFile(out);
  EXPECT_EQ(printed.find("RECORD size=42 kind=0 thread="), 0u) << printed;
  EXPECT_NE(printed.find(" source=kvSetup extra= line=ABCDEFGHIJ\n"), std::string::npos) << printed;
}

TEST(DebugLogViewer, NobodyListeningIsQuiet) {
  TTestKey key(kViewerKey);
  key.Set("MailSlotName", "\\\\.\\mailslot\\satchel_nobody_listens");
  ResetDebugLogForTesting();
  // With no mailslot of that name, SendToLogViewer answers false and DebugLog carries on without
  // raising.
  EXPECT_FALSE(SendToLogViewer(0, "x", "kvSetup", ""));
  DebugLog("x");  // must not raise
}

class DebugLogFile : public ::testing::Test {
 protected:
  void TearDown() override {
    // Deletes the log file and clears the state, so the next test starts from nothing.
    if (!DebugLogState().LogFileName.empty()) DeleteFileA(DebugLogState().LogFileName.c_str());
    ResetDebugLogForTesting();
  }
};

TEST_F(DebugLogFile, KeyAbsentMeansNoFile) {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kDebugKey);
  RestartLog();
  EXPECT_FALSE(DebugKeyPresent());
  EXPECT_FALSE(DebugLogState().LogFileEnabled);
  EXPECT_TRUE(DebugLogState().LogFileName.empty());
}

TEST_F(DebugLogFile, LinesWithMarkAndTime) {
  TTestKey key(kDebugKey);
  key.Set("LogFileEnabled", "1");
  key.Set("LogAddTime", "1");
  key.Set("LogUseSingleFile", "yes");  // only "1" switches on
  RestartLog();
  ASSERT_TRUE(DebugKeyPresent());
  EXPECT_FALSE(DebugLogState().LogUseSingleFile);
  const std::string name = DebugLogState().LogFileName;
  const std::string folder = GetTempDir() + "kvSetup Log Files\\";
  ASSERT_EQ(name.compare(0, folder.size(), folder), 0) << name;
  // The name starts with the running test program's own file name.
  EXPECT_EQ(name.substr(folder.size(), std::strlen("diag_tests.exe")), "diag_tests.exe");
  EXPECT_EQ(name.substr(name.size() - 4), ".log");

  DebugLog("QVExtractorSL.GetPassword: SUCCEEDED");
  DebugLog("");
  DebugLog("second");
  const std::string text = wintest::ReadWholeFile(name);
  ASSERT_GE(text.size(), 3u);
  // A UTF-8 byte order mark starts the file.
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  // "hh:nn:ss -- text" lines: eight characters of time, then the separator.
  const std::string first = text.substr(3, text.find("\r\n") - 3);
  ASSERT_EQ(first.size(), 8 + 4 + std::strlen("QVExtractorSL.GetPassword: SUCCEEDED")) << first;
  EXPECT_EQ(first.substr(8), " -- QVExtractorSL.GetPassword: SUCCEEDED");
  EXPECT_TRUE(isdigit(static_cast<unsigned char>(first[0])) && isdigit(static_cast<unsigned char>(first[7])));
  // " -- second\r\n" is 12 characters.
  EXPECT_EQ(text.substr(text.size() - 12), " -- second\r\n");
  // The empty line writes nothing, so three calls give two line breaks.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST_F(DebugLogFile, SingleFileKeepsEarlierRunsOtherwiseStartsAnew) {
  TTestKey key(kDebugKey);
  key.Set("LogFileEnabled", "1");
  key.Set("LogUseSingleFile", "1");
  RestartLog();
  // Deletes the file left by any earlier run, so "run one" is written into an empty file.
  DeleteFileA(DebugLogState().LogFileName.c_str());
  RestartLog();
  DebugLog("run one");
  RestartLog();
  DebugLog("run two");
  // In single-file mode a restart appends to the file, and the byte order mark appears only once.
  EXPECT_EQ(wintest::ReadWholeFile(DebugLogState().LogFileName),
            "\xEF\xBB\xBFrun one\r\nrun two\r\n");

  key.Set("LogUseSingleFile", "0");
  RestartLog();
  DebugLog("run three");
  // With the switch set to "0", the restart starts the file anew and drops the earlier runs.
  EXPECT_EQ(wintest::ReadWholeFile(DebugLogState().LogFileName), "\xEF\xBB\xBFrun three\r\n");
}

TEST_F(DebugLogFile, DateAndTimeInTheName) {
  TTestKey key(kDebugKey);
  key.Set("LogFileEnabled", "1");
  key.Set("LogAddDateTimeToFileName", "1");
  RestartLog();
  const std::string name = DebugLogState().LogFileName;
  // "... (yyyy-mmm-dd hh-nn-ss).log"
  const size_t open = name.rfind(" (");
  ASSERT_NE(open, std::string::npos) << name;
  // Cuts " (" from the front and ").log" from the end, leaving a stamp such as "2026-Mar-07
  // 09-05-01": '-' at index 4, a space at 11.
  const std::string stamp = name.substr(open + 2, name.size() - open - 2 - 5);
  EXPECT_EQ(name.substr(name.size() - 5), ").log");
  EXPECT_EQ(stamp.size(), std::strlen("yyyy-mmm-dd hh-nn-ss")) << stamp;
  EXPECT_EQ(stamp[4], '-');
  EXPECT_EQ(stamp[11], ' ');
  // The file exists straight after start-up, before any line has been logged.
  EXPECT_TRUE(wintest::PathExists(name));
}

TEST_F(DebugLogFile, ASwitchOfAnotherTypeClearsTheKeyFlagOnly) {
  TTestKey key(kDebugKey);
  key.Set("LogFileEnabled", "1");
  // A DWORD where a string is expected stops the reading of the key: DebugKeyPresent turns false,
  // LogFileEnabled keeps the value already read, and LogUseSingleFile is never reached.
  key.SetDword("LogAddTime", 1);
  key.Set("LogUseSingleFile", "1");
  RestartLog();
  EXPECT_FALSE(DebugKeyPresent());
  EXPECT_TRUE(DebugLogState().LogFileEnabled);
  EXPECT_FALSE(DebugLogState().LogUseSingleFile);  // not read after the failure
  DebugLog("still written");
  EXPECT_EQ(wintest::ReadWholeFile(DebugLogState().LogFileName), "\xEF\xBB\xBFstill written\r\n");
}

}  // namespace
}  // namespace satchel
