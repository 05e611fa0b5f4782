/*
 * Tests SafeRelativePath, which turns a package folder and entry name into path parts under the
 * output folder or throws EUnsafePath, and PlainFolderName, which drops complete <...> and $(...)
 * markers. Accepted cases show that both slash kinds split, "." and inner ".." resolve, and a ".."
 * that climbs above the folder stays allowed while it stays inside the output.
 */
#include <gtest/gtest.h>

#include "tools/extract_paths.h"

namespace satchel::tool {
namespace {

TEST(ExtractPaths, SafeNamesMapUnderTheOutputFolder) {
  struct Case { const char* folder; const char* name; std::vector<std::string> parts; };
  // A trailing backslash on the folder adds no empty part, as the CSIDL_APPDATA case shows.
  const Case cases[] = {
      {"", "a.txt", {"a.txt"}},
      {"", "sub\\b.txt", {"sub", "b.txt"}},
      {"<ProgramFilesDir>\\Acme", "x.dll", {"ProgramFilesDir", "Acme", "x.dll"}},
      {"$(CSIDL_APPDATA)\\Acme\\", "x.dll", {"CSIDL_APPDATA", "Acme", "x.dll"}},
      {"<SystemDir>", "..\\y.dll", {"y.dll"}},  // climbs, but stays inside
      {"", "a\\.\\b\\..\\c.txt", {"a", "c.txt"}},
      {"", "a/b.txt", {"a", "b.txt"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeRelativePath(c.folder, c.name), c.parts) << c.folder << "|" << c.name;
}

TEST(ExtractPaths, UnsafeNamesAreRefused) {
  struct Case { const char* folder; const char* name; };
  // Refused: drive, root, UNC and POSIX absolute paths, a climb past the output root from the name
  // or the folder, an empty name, a name ending in a separator or "..", a control character and a
  // colon.
  const Case cases[] = {
      {"", "..\\evil.txt"},        {"", "a\\..\\..\\evil.txt"}, {"", "C:\\evil.txt"},
      {"", "\\evil.txt"},          {"", "/etc/evil"},           {"C:\\Program Files", "x.txt"},
      {"..\\..", "x.txt"},         {"<SystemDir>", "..\\..\\x"}, {"", ""},
      {"", "dir\\"},               {"", "a\\.."},               {"", "ev\x01il"},
      {"", "file.txt:stream"},     {"\\\\server\\share", "x"},
  };
  for (const Case& c : cases)
    EXPECT_THROW(SafeRelativePath(c.folder, c.name), EUnsafePath) << c.folder << "|" << c.name;
}

TEST(ExtractPaths, PlainFolderName) {
  EXPECT_EQ(PlainFolderName("<ProgramFilesDir>\\A"), "ProgramFilesDir\\A");
  EXPECT_EQ(PlainFolderName("$(CSIDL_FONTS)"), "CSIDL_FONTS");
  // Only a complete marker is stripped; a lone "<" or an unclosed "$(" stays as written.
  EXPECT_EQ(PlainFolderName("a<b"), "a<b");
  EXPECT_EQ(PlainFolderName("$(x"), "$(x");
}

}  // namespace
}  // namespace satchel::tool
