/*
 * Tests TIniFile on text held in memory: profile-style lookups, integer parsing, in-place edits
 * that keep the other lines, loading and saving files, and the line splitting and joining it
 * builds on. Reads go through ReadString, ReadInteger, ReadSection and ValueExists. Edits show in
 * Text() and ReadSectionLines.
 */
#include "install/ini_file.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "storage/errors.h"

namespace satchel {
namespace {

// Mixes "\r\n", "\n" and bare "\r" line ends and holds a repeated key, a repeated section, a
// commented key, a key with no "=" and an unclosed quote.
const char kScript[] =
    "; leading comment\r\n"
    "[General]\r\n"
    "  Name =  Acme Tool  \r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Url=http://host/?a=b=c\r\n"
    "Name=second\r\n"
    ";Hidden=1\r\n"
    "Flag\r\n"
    "\r\n"
    "[ files ]\n"
    "a=1\n"
    "[General]\r"
    "Late=1\r";

TEST(TIniFile, ReadsWithProfileSemantics) {
  TIniFile ini(kScript);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"general", "NAME", "Acme Tool"},   // names ignore case, both sides trimmed
      {"General", "Quoted", "  padded  "},  // a quoted value keeps its inner blanks
      {"General", "Single", "x"},
      {"General", "Half", "\"open"},
      {"General", "Url", "http://host/?a=b=c"},  // split at the first "="
      {"General", "Hidden", "dflt"},             // comments are no keys
      {"General", "Flag", ""},
      {"General", "Late", "dflt"},               // the first section of a name wins
      {"Files", "a", "1"},                       // heading trimmed
      {"Missing", "a", "dflt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
  // ReadSection lists every key of the first matching section in order, duplicates and the bare
  // key included. ReadSections keeps repeats and the trimmed heading "files" in its own case.
  EXPECT_EQ(ini.ReadSection("GENERAL"),
            (std::vector<std::string>{"Name", "Quoted", "Single", "Half", "Url", "Name", "Flag"}));
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"General", "files", "General"}));
  EXPECT_TRUE(ini.ValueExists("general", "flag"));
  EXPECT_FALSE(ini.ValueExists("general", "hidden"));
}

TEST(TIniFile, ReadInteger) {
  // Decimals may have blanks around them, and "0x" and "$" mark hex, so $10 gives 16. Trailing
  // letters, an empty value or 99999999999, which is too large for an int, give the default.
  TIniFile ini("[s]\nA=42\nB= -7 \nC=0x1F\nD=12abc\nE=\nF=99999999999\nG=$10\n");
  EXPECT_EQ(ini.ReadInteger("s", "A", 5), 42);
  EXPECT_EQ(ini.ReadInteger("s", "B", 5), -7);
  EXPECT_EQ(ini.ReadInteger("s", "C", 5), 31);
  EXPECT_EQ(ini.ReadInteger("s", "D", 5), 5);
  EXPECT_EQ(ini.ReadInteger("s", "E", 5), 5);
  EXPECT_EQ(ini.ReadInteger("s", "F", 5), 5);
  EXPECT_EQ(ini.ReadInteger("s", "G", 5), 16);
  EXPECT_EQ(ini.ReadInteger("s", "missing", 5), 5);
}

// An existing key is changed in place. A new key goes after the last non-blank line of its
// section, so added=2 lands before the blank line. A new section is appended at the end, and
// section names match in any case.
TEST(TIniFile, WritesInPlace) {
  TIniFile ini("[A]\r\nkey=old\r\nother=1\r\n\r\n[B]\r\nx=1\r\n");
  ini.WriteString("a", "KEY", "new");
  ini.WriteString("A", "added", "2");
  ini.WriteString("C", "k", "v");
  ini.WriteInteger("B", "n", -3);
  EXPECT_EQ(ini.Text(),
            "[A]\r\nkey=new\r\nother=1\r\nadded=2\r\n\r\n[B]\r\nx=1\r\nn=-3\r\n[C]\r\nk=v\r\n");
  // EraseSection removes the [B] heading and its lines, while the blank line before it stays with
  // A. ReadSectionLines returns the raw key lines without blanks.
  ini.DeleteKey("A", "other");
  ini.EraseSection("b");
  EXPECT_EQ(ini.Text(), "[A]\r\nkey=new\r\nadded=2\r\n\r\n[C]\r\nk=v\r\n");
  EXPECT_EQ(ini.ReadSectionLines("A"), (std::vector<std::string>{"key=new", "added=2"}));
}

// A missing file loads as empty instead of raising. A saved file uses "\r\n" line ends, and an
// unwritable path raises EFCreateError.
TEST(TIniFile, MissingFileIsEmptyAndSaveRoundTrips) {
  TIniFile missing = TIniFile::LoadFromFile("no/such/dir/file.ini");
  EXPECT_TRUE(missing.Lines().empty());
  EXPECT_EQ(missing.ReadString("a", "b", "d"), "d");

  const std::string path = ::testing::TempDir() + "satchel_ini_roundtrip.ini";
  TIniFile ini;
  ini.WriteString("Uninstall Icons", "Acme", "C:\\a.ico");
  ini.SaveToFile(path);
  TIniFile back = TIniFile::LoadFromFile(path);
  EXPECT_EQ(back.ReadString("uninstall icons", "acme", ""), "C:\\a.ico");
  EXPECT_EQ(back.Text(), "[Uninstall Icons]\r\nAcme=C:\\a.ico\r\n");
  std::remove(path.c_str());
  EXPECT_THROW(ini.SaveToFile("no/such/dir/file.ini"), EFCreateError);
}

TEST(SplitLines, AllLineEnds) {
  // A final line end adds no empty line, and empty text gives no lines. JoinLines ends every line,
  // the last included, with "\r\n".
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_TRUE(SplitLines("").empty());
  EXPECT_EQ(JoinLines({"a", ""}), "a\r\n\r\n");
}

}  // namespace
}  // namespace satchel
