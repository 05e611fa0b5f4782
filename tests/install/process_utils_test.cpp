/*
 * Tests the helpers that need no real system: command quoting and building against a
 * FakeFileSystem, escape conversion, centring arithmetic, size and duration texts, short texts,
 * and the batch path that records messages in the global RunState instead of showing them. Table
 * cases run in loops and stream their input into each failure message.
 */
#include "install/process_utils.h"

#include <gtest/gtest.h>

#include "storage/errors.h"
#include "stub/run_state.h"
#include "tests/install/fake_file_system.h"

namespace satchel {
namespace {

using testing_fs::FakeFileSystem;

TEST(QuoteCommandPart, QuotesOnlyTextsWithBlanks) {
  EXPECT_EQ(QuoteCommandPart(""), "");
  // Every non-empty part gets a trailing blank, so parts can be joined directly; quotes are added
  // only around a blank-holding part that is not quoted yet.
  EXPECT_EQ(QuoteCommandPart("C:\\a\\b.exe"), "C:\\a\\b.exe ");
  EXPECT_EQ(QuoteCommandPart("C:\\Program Files\\b.exe"), "\"C:\\Program Files\\b.exe\" ");
  EXPECT_EQ(QuoteCommandPart("\"C:\\Program Files\\b.exe\""), "\"C:\\Program Files\\b.exe\" ");
}

TEST(BuildCommandLine, FoldersAndLines) {
  FakeFileSystem fs;
  fs.AddFolder("C:\\Program Files");
  fs.AddFolder("C:\\Program Files\\Acme");
  fs.AddFolder("C:\\Work");
  struct Case {
    const char* program;
    const char* params;
    const char* folder;
    const char* expectedFolder;
    const char* expectedLine;
  } cases[] = {
      {"C:\\Program Files\\Acme\\run.exe", "/x", "", "C:\\Program Files\\Acme\\",
       "\"C:\\Program Files\\Acme\\run.exe\" /x"},
      {"C:\\Program Files\\Acme\\run.exe", "", "C:\\Work", "C:\\Work",
       "\"C:\\Program Files\\Acme\\run.exe\" "},
      {"", "C:\\Program Files\\Acme\\uninst.exe /quiet", "", "C:\\Program Files\\Acme\\",
       "C:\\Program Files\\Acme\\uninst.exe /quiet"},
      {"C:\\Gone\\run.exe", "", "", "C:\\Current", "C:\\Gone\\run.exe "},
      {"run.exe", "-a", "", "C:\\Current", "run.exe -a"},
      {"", "", "", "C:\\Current", ""},
  };
  // Per the cases: an empty folder takes the program's folder with a trailing backslash when the
  // fake holds it; a given folder is used as is; with no program the path in the parameters
  // decides the folder; an unknown or bare program falls back to "C:\\Current".
  for (const Case& c : cases) {
    CommandLine line = BuildCommandLine(c.program, c.params, c.folder, fs);
    EXPECT_EQ(line.Folder, c.expectedFolder) << c.program << "|" << c.params;
    EXPECT_EQ(line.Line, c.expectedLine) << c.program << "|" << c.params;
  }
}

// With single true a doubled backslash becomes one; in "a\\\\\\nb" the pair collapses first and
// the remaining backslash-n still becomes CR LF. A lone trailing backslash and "\\t" stay.
TEST(ConvertEscapes, LineBreaksAndProtectedBackslashes) {
  struct Case {
    const char* text;
    bool single;
    const char* expected;
  } cases[] = {
      {"one\\ntwo", false, "one\r\ntwo"},
      {"C:\\\\new", false, "C:\\\\new"},
      {"C:\\\\new", true, "C:\\new"},
      {"a\\\\\\nb", true, "a\\\r\nb"},
      {"C:\\temp", false, "C:\\temp"},
      {"end\\", false, "end\\"},
      {"", true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertEscapes(c.text, c.single), c.expected) << c.text;
}

TEST(CentredPosition, CentresAndStaysInside) {
  const Rect work{0, 0, 1024, 768};
  // (1024-200)/2 = 412 and (768-100)/2 = 334.
  Point p = CentredPosition(work, 200, 100, 1024, 768);
  EXPECT_EQ(p.X, 412);
  EXPECT_EQ(p.Y, 334);
  // Larger than the work area: the top-left corner.
  p = CentredPosition(work, 1500, 900, 1024, 768);
  EXPECT_EQ(p.X, 0);
  EXPECT_EQ(p.Y, 0);
  // Centred on a reference window near the right edge: pushed back inside.
  p = CentredPosition(Rect{900, 700, 1000, 760}, 300, 200, 1024, 768);
  EXPECT_EQ(p.X, 724);
  EXPECT_EQ(p.Y, 568);
  // Odd differences truncate toward zero.
  p = CentredPosition(Rect{0, 0, 101, 101}, 200, 200, 1024, 768);
  EXPECT_EQ(p.X, 0);
  EXPECT_EQ(p.Y, 0);
}

// Below 1024 bytes the count is shown as is with "B" (0 is "None"); then bytes/1024 as whole K
// (1023999 gives 999K); from 1024000 bytes/1024000 rounded to one decimal (2147483647 gives
// 2097.15, shown as 2,097.2M).
TEST(FormatSize, Thresholds) {
  struct Case {
    int32_t bytes;
    const char* expected;
  } cases[] = {
      {0, "None"},          {1, "1B"},          {-5, "-5B"},
      {1023, "1023B"},      {1024, "1K"},       {1023999, "999K"},
      {1024000, "1.0M"},    {1536000, "1.5M"},  {1024000000, "1,000.0M"},
      {2147483647, "2,097.2M"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSize(c.bytes, ',', '.'), c.expected) << c.bytes;
  // The first character is the thousands separator and the second the decimal mark, so swapping
  // them gives "1.500,0M".
  EXPECT_EQ(FormatSize(1536000000, '.', ','), "1.500,0M");
}

TEST(FormatDuration, HoursMinutesSeconds) {
  // Once hours appear, minutes and seconds are shown even when zero; units are not pluralised.
  EXPECT_EQ(FormatDuration(0), "0 sec");
  EXPECT_EQ(FormatDuration(59), "59 sec");
  EXPECT_EQ(FormatDuration(61), "1 min 1 sec");
  EXPECT_EQ(FormatDuration(3600), "1 hour 0 min 0 sec");
  EXPECT_EQ(FormatDuration(7384), "2 hour 3 min 4 sec");
}

TEST(ShortTexts, YesNoSucceededAndEmptyLines) {
  EXPECT_EQ(YesNoText(true), "Yes");
  // "No " carries a blank so it is as wide as "Yes".
  EXPECT_EQ(YesNoText(false), "No ");
  EXPECT_EQ(SucceededText(true), "SUCCEEDED");
  EXPECT_EQ(SucceededText(false), "FAILED");
  StringList lines{"", "a", "", "", "b", ""};
  RemoveEmptyLines(lines);
  EXPECT_EQ(lines, (StringList{"a", "b"}));
}

TEST(MessageBoxes, BatchModeRecordsInsteadOfShowing) {
  // The test replaces the global RunState and puts the saved copy back at the end.
  RunState saved = satchel::Run();
  satchel::Run() = RunState();
  satchel::Run().RunInBatchMode = true;
  // In batch mode the confirmation returns false without a box and leaves HiddenMessageLevel at 0.
  EXPECT_FALSE(ShowConfirmation("Proceed?\\nReally", true));
  EXPECT_EQ(satchel::Run().HiddenMessageLevel, 0);
  // ShowError throws EAbort after recording, and the level becomes 8.
  EXPECT_THROW(ShowError("The component is corrupted.", false), EAbort);
  const std::string record = satchel::Run().HiddenMessages;
  EXPECT_EQ(satchel::Run().HiddenMessageLevel, 8);
  EXPECT_NE(record.find("Hidden Message (Confirmation Message): \r\n\r\nProceed?\r\nReally"), std::string::npos)
      << record;
  EXPECT_NE(record.find("Error (Error Message): \r\n\r\nThe component is corrupted."), std::string::npos)
      << record;
  satchel::Run() = saved;
}

}  // namespace
}  // namespace satchel
