/*
 * Checks the parts of the debug log that need no Windows: the byte layout of a log viewer record,
 * the rules for the log file name and line format, UTF-16 to UTF-8 conversion, delivery of each
 * DebugLog line to the sink, and TLogger, which writes to its file only once Enabled is set.
 */
#include "diag/debug_log.h"

#include <gtest/gtest.h>

#include <cstring>

#include "diag/logger.h"

namespace satchel {
namespace {

uint32_t U32At(const std::vector<uint8_t>& r, size_t at) {
  // Little-endian; the top byte is widened to uint32_t before the shift by 24, so a byte of 0x80
  // or more never shifts into the sign bit of an int.
  return r[at] | r[at + 1] << 8 | r[at + 2] << 16 | static_cast<uint32_t>(r[at + 3]) << 24;
}

TEST(ViewerRecord, LayoutForATenCharacterLine) {
  // Layout: an 8-byte double at 0, then four 32-bit fields at 8, 12, 16 and 20 (thread, kind,
  // source length, extra length), then the source, the extra text and the line, and a final zero
  // byte; 24 fixed bytes plus the terminator make the 25.
  const auto r = BuildViewerRecord(0.5, 0x1234, 0, "kvSetup", "", "0123456789");
  ASSERT_EQ(r.size(), 42u);  // 25 + 7 + 0 + 10
  double time;
  // Rebuilds the 64 bits of the double from its two little-endian halves and copies them into
  // time, so the stored value can be compared exactly.
  uint64_t bits = U32At(r, 0) | static_cast<uint64_t>(U32At(r, 4)) << 32;
  std::memcpy(&time, &bits, sizeof time);
  EXPECT_EQ(time, 0.5);
  EXPECT_EQ(U32At(r, 8), 0x1234u);
  EXPECT_EQ(U32At(r, 12), 0u);
  EXPECT_EQ(U32At(r, 16), 7u);
  EXPECT_EQ(U32At(r, 20), 0u);
  EXPECT_EQ(std::string(r.begin() + 24, r.begin() + 31), "kvSetup");
  EXPECT_EQ(std::string(r.begin() + 31, r.begin() + 41), "0123456789");
  EXPECT_EQ(r[41], 0);
}

TEST(ViewerRecord, ExtraTextNegativeKindAndEmptyLine) {
  const auto r = BuildViewerRecord(0.0, 1, -2, "src", "ex", "");
  ASSERT_EQ(r.size(), 25u + 3 + 2);
  // -2 is stored in two's complement as 0xFFFFFFFE.
  EXPECT_EQ(U32At(r, 12), 0xFFFFFFFEu);
  EXPECT_EQ(U32At(r, 20), 2u);
  // The extra text follows the three source bytes, at 24 + 3 = 27.
  EXPECT_EQ(std::string(r.begin() + 27, r.begin() + 29), "ex");
  EXPECT_EQ(r.back(), 0);
}

TEST(DebugLogFileName, NameRules) {
  LogTime t;
  t.Year = 2026;
  t.Month = 3;
  t.Day = 7;
  t.Hour = 9;
  t.Minute = 5;
  t.Second = 1;
  t.ShortMonthName = "Mar";
  struct Case {
    const char* temp;
    const char* program;
    const char* arg;
    bool addDate;
    const char* expected;
  } cases[] = {
      {"C:\\Temp\\", "C:\\dl\\setup.exe", "", false, "C:\\Temp\\kvSetup Log Files\\setup.exe.log"},
      {"C:\\Temp", "setup.exe", "D:\\pk\\data.bin", false,
       "C:\\Temp\\kvSetup Log Files\\setup.exe-data.bin.log"},
      {"C:\\Temp\\", "C:\\dl\\setup.exe", "D:\\pk\\data.bin", true,
       "C:\\Temp\\kvSetup Log Files\\setup.exe-data.bin (2026-Mar-07 09-05-01).log"},
      {"C:\\Temp\\", "C:\\dl\\setup.exe", "/silent", false,
       "C:\\Temp\\kvSetup Log Files\\setup.exe-silent.log"},
  };
  // Only the file names of the program and the argument are kept, "/silent" loses its slash, and
  // the temp folder works with or without a trailing backslash; the date form is "(yyyy-Mmm-dd
  // hh-nn-ss)".
  for (const Case& c : cases)
    EXPECT_EQ(DebugLogFileName(c.temp, c.program, c.arg, c.addDate, t), c.expected) << c.arg;
}

TEST(DebugLogFileLine, TimePrefixAndEmptyText) {
  LogTime t;
  t.Hour = 7;
  t.Minute = 8;
  t.Second = 9;
  EXPECT_EQ(FormatLogFileLine("QVExtractorSL.GetPassword: SUCCEEDED", false, t),
            "QVExtractorSL.GetPassword: SUCCEEDED\r\n");
  // With the time prefix, each field is padded to two digits and joined by LogTime's
  // TimeSeparator.
  EXPECT_EQ(FormatLogFileLine("x", true, t), "07:08:09 -- x\r\n");
  t.TimeSeparator = '.';
  EXPECT_EQ(FormatLogFileLine("x", true, t), "07.08.09 -- x\r\n");
  // Empty text gives an empty string, so no line is written, not even a line break.
  EXPECT_EQ(FormatLogFileLine("", true, t), "");
}

TEST(Utf16ToUtf8, BmpSurrogatesAndLoneHalves) {
  EXPECT_EQ(Utf16ToUtf8(u"A\u00e9\u20ac"), "A\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  // A lone high surrogate becomes U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

std::vector<std::string> g_seen;
void Collect(const std::string& line) { g_seen.push_back(line); }

TEST(DebugLog, EveryLineReachesTheSinkAndNothingRaises) {
  g_seen.clear();
  SetDebugLogSink(&Collect);
  DebugLog("QVExtractorSL.Init: SUCCEEDED");
  DebugLog("");
  DebugLogW(u"caf\u00e9");
  SetDebugLogSink(nullptr);
  // Three lines arrive, so the empty line (g_seen[1]) also reached the sink.
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[0], "QVExtractorSL.Init: SUCCEEDED");
  EXPECT_EQ(g_seen[2], "caf\xC3\xA9");
}

TEST(TLogger, DropsLinesUnlessEnabled) {
  TLogger logger;
  logger.FileName = ::testing::TempDir() + "satchel_tlogger.txt";
  std::remove(logger.FileName.c_str());
  logger.Log("START InetSetupFile.Execute");
  // While disabled, Log neither keeps lines nor creates the file.
  EXPECT_TRUE(logger.Lines().empty());
  std::FILE* absent = std::fopen(logger.FileName.c_str(), "rb");
  EXPECT_EQ(absent, nullptr);
  if (absent) std::fclose(absent);

  logger.Enabled = true;
  logger.Log("one");
  logger.Log("two");
  std::FILE* file = std::fopen(logger.FileName.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  char buffer[64] = {};
  size_t got = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  EXPECT_EQ(std::string(buffer, got), "one\r\ntwo\r\n");
  std::remove(logger.FileName.c_str());
  // The shared Logger() starts disabled.
  EXPECT_FALSE(Logger().Enabled);
}

}  // namespace
}  // namespace satchel
