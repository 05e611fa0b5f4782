#include "install/path_macros.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

namespace satchel {
namespace {

// Fixed folders; special folders are "<csidl n>" paths so each is visible.
class FakeFolders : public IFolderSource {
 public:
  std::string SpecialFolder(int csidl) override {
    ++specialCalls;
    if (csidl == 26) return "C:\\Users\\ann\\AppData\\Roaming";
    if (csidl == 5) return "C:\\Users\\ann\\Documents";
    if (csidl == 38) return "C:\\Program Files";
    if (csidl == 43) return "C:\\Program Files\\Common Files";
    if (csidl == 61) return std::string();  // the shell knows no such folder
    return "C:\\Special\\" + std::to_string(csidl);
  }
  std::string TempPath() override { return "C:\\Temp\\"; }
  std::string WindowsDir() override { return "C:\\WINDOWS"; }
  std::string SystemDir() override { return "C:\\WINDOWS\\system32"; }
  std::string ExeDir() override { return "D:\\Setup"; }
  std::string RegistryString(RegistryRoot root, const std::string& key,
                             const std::string& name) override {
    EXPECT_EQ(key, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
    if (root == RegistryRoot::LocalMachine && name == "Common AppData")
      return "C:\\ProgramData";
    if (root == RegistryRoot::CurrentUser && name == "AppData") return appDataCU;
    return std::string();
  }
  std::string appDataCU = "C:\\Users\\ann\\AppData\\Roaming";
  int specialCalls = 0;
};

struct MacroCase {
  const char* input;
  const char* expected;
};

// Test names show the input with only letters and digits kept, so that they
// stay plain in test listings.
void PrintTo(const MacroCase& c, std::ostream* os) {
  for (const char* p = c.input; *p; ++p) *os << (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
}

class ExpandPathMacrosTable : public ::testing::TestWithParam<MacroCase> {};

TEST_P(ExpandPathMacrosTable, Expands) {
  FakeFolders folders;
  EXPECT_EQ(ExpandPathMacros(GetParam().input, folders), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandPathMacrosTable,
    ::testing::Values(
        // Texts without macros pass unchanged, doubled backslashes and UNC included.
        MacroCase{"C:\\Apps\\Tool", "C:\\Apps\\Tool"},
        MacroCase{"C:\\Apps\\\\Tool", "C:\\Apps\\\\Tool"},
        MacroCase{"\\\\server\\share\\dir", "\\\\server\\share\\dir"},
        MacroCase{"", ""},
        // Each angle-bracket macro.
        MacroCase{"<TempDir>\\setup.log", "C:\\Temp\\setup.log"},
        MacroCase{"<ProgramFilesDir>\\Acme", "C:\\Program Files\\Acme"},
        MacroCase{"<CommonFilesDir>\\Acme", "C:\\Program Files\\Common Files\\Acme"},
        MacroCase{"<WindowsDir>\\fonts", "C:\\WINDOWS\\fonts"},
        MacroCase{"<WinDrive>\\Data", "C:\\Data"},
        MacroCase{"<SystemDir>\\riVerare.exe", "C:\\WINDOWS\\system32\\riVerare.exe"},
        MacroCase{"<ThisDir>\\data.bin", "D:\\Setup\\data.bin"},
        MacroCase{"<AppDataAll>\\Acme", "C:\\ProgramData\\Acme"},
        MacroCase{"<AppDataCU>\\Acme", "C:\\Users\\ann\\AppData\\Roaming\\Acme"},
        // Shell-folder macros, including the one without a folder.
        MacroCase{"$(CSIDL_APPDATA)\\Acme", "C:\\Users\\ann\\AppData\\Roaming\\Acme"},
        MacroCase{"$(CSIDL_MYDOCUMENTS)\\x", "C:\\Users\\ann\\Documents\\x"},
        MacroCase{"$(CSIDL_PERSONAL)\\x", "C:\\Users\\ann\\Documents\\x"},
        MacroCase{"$(CSIDL_COMMON_MUSIC)\\x", "C:\\Special\\53\\x"},
        MacroCase{"$(CSIDL_PROGRAM_FILES_COMMONX86)\\x", "C:\\Special\\44\\x"},
        MacroCase{"$(CSIDL_COMPUTERSNEARME)\\x", "\\x"},
        // Every doubled backslash collapses once a macro was expanded.
        MacroCase{"\\\\<WinDrive>\\share", "\\C:\\share"},
        MacroCase{"<TempDir>\\\\\\x\\\\\\\\y", "C:\\Temp\\\\x\\\\y"},
        // Every occurrence in one pass; two different macros over two passes.
        MacroCase{"<WinDrive>|<WinDrive>", "C:|C:"},
        MacroCase{"<WindowsDir>;<SystemDir>", "C:\\WINDOWS;C:\\WINDOWS\\system32"},
        // "<TempDir>" is tested before "$(CSIDL_" and no "<" remains.
        MacroCase{"$(CSIDL_APPDATA);<TempDir>", "$(CSIDL_APPDATA);C:\\Temp\\"},
        // "$(CSIDL_" is tested before "<AppDataAll>" and ends the expansion.
        MacroCase{"<AppDataAll>;$(CSIDL_APPDATA)",
                  "<AppDataAll>;C:\\Users\\ann\\AppData\\Roaming"},
        // Only the earliest row of the shell table.
        MacroCase{"$(CSIDL_APPDATA);$(CSIDL_PERSONAL)",
                  "$(CSIDL_APPDATA);C:\\Users\\ann\\Documents"},
        // Unknown, misspelt and wrongly cased tokens stay.
        MacroCase{"<ProductName>\\x", "<ProductName>\\x"},
        MacroCase{"<tempdir>\\x", "<tempdir>\\x"},
        MacroCase{"$(csidl_appdata)\\x", "$(csidl_appdata)\\x"},
        MacroCase{"$(CSIDL_APPDTA)\\x", "$(CSIDL_APPDTA)\\x"},
        MacroCase{"$(CSIDL_APPDTA)\\<AppDataCU>", "$(CSIDL_APPDTA)\\<AppDataCU>"},
        MacroCase{"<ProductName>\\<TempDir>x", "<ProductName>\\C:\\Temp\\x"}));

TEST(ExpandPathMacros, MissingFolderDropsTheMacroOnly) {
  FakeFolders folders;
  folders.appDataCU.clear();
  EXPECT_EQ(ExpandPathMacros("<AppDataCU>\\name", folders), "\\name");
}

TEST(ExpandPathMacros, FolderHoldingAMacroDoesNotRecurseWithoutEnd) {
  FakeFolders folders;
  folders.appDataCU = "<AppDataCU>";
  EXPECT_EQ(ExpandPathMacros("<AppDataCU>\\x", folders), "<AppDataCU>\\x");
}

TEST(ReplaceText, HonoursTheLimitAndDoesNotRescanInsertedText) {
  EXPECT_EQ(ReplaceText("a-a-a", "a", "aa"), "aa-aa-aa");
  EXPECT_EQ(ReplaceText("a-a-a", "a", "b", 2), "b-b-a");
  EXPECT_EQ(ReplaceText("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceText("aaa", "aa", "b"), "ba");
}

TEST(CsidlOfMacro, KnowsTheTableAndTheMyDocumentsException) {
  EXPECT_EQ(CsidlOfMacro("$(CSIDL_MYDOCUMENTS)"), 5);
  EXPECT_EQ(CsidlOfMacro("$(CSIDL_COMMON_MUSIC)"), 53);
  EXPECT_EQ(CsidlOfMacro("$(CSIDL_DESKTOP)"), 0);
  EXPECT_EQ(CsidlOfMacro("$(CSIDL_NOPE)"), -1);
}

}  // namespace
}  // namespace satchel
