/*
 * Tests the project file reader: ParseDateTime and FormatDateTime, LoadProject turning the
 * INI-style text into a TProject, and WriteProjectPackage writing that project so OpenPackage can
 * read the header, messages and entries back. LoadProject reports errors as EProjectError whose
 * text names the file and line, and reports duplicate targets as warnings on TProject.
 */
#include <gtest/gtest.h>

#include "tests/tools/package_test_util.h"
#include "tools/package_builder.h"
#include "tools/package_input.h"
#include "tools/project_file.h"

namespace satchel::tool {
namespace {

using namespace testing;

// Dates count days from 1899-12-30 with the time as a fraction: 2020-05-10 is day 43961 and noon
// adds 0.5, and 2000-02-29 06:00 gives 36585.25.
TEST(ProjectFile, DateTimes) {
  double d = 0;
  ASSERT_TRUE(ParseDateTime("2020-05-10 12:00:00", &d));
  EXPECT_DOUBLE_EQ(d, 43961.5);
  ASSERT_TRUE(ParseDateTime("1899-12-30", &d));
  EXPECT_EQ(d, 0.0);
  ASSERT_TRUE(ParseDateTime("2000-02-29 06:00", &d));
  EXPECT_DOUBLE_EQ(d, 36585.25);
  EXPECT_EQ(FormatDateTime(43961.5), "2020-05-10 12:00:00");
  // Refused: month 13, 29 February of 2021 (not a leap year), hour 25, words, trailing text and
  // the empty string.
  for (const char* bad : {"2020-13-01", "2021-02-29", "2020-05-10 25:00", "yesterday", "2020-05-10 12:00:00 x", ""})
    EXPECT_FALSE(ParseDateTime(bad, &d)) << bad;
}

// Every key of [Setup] lands in its header field and flag, and the
// built package reads back the same.
TEST(ProjectFile, EveryFieldRoundTripsThroughABuild) {
  TempDir dir;
  WriteText(dir / "files/a.txt", "alpha");
  WriteText(dir / "files/sub/b.txt", "beta");
  WriteText(dir / "script.inf", "[Registry]\n");
  WriteText(dir / "license.txt", "Line one\r\nLine two\n");
  WriteText(dir / "client.dll", "MZ client bytes");
  WriteText(dir / "dialogs.dll", "MZ dialog bytes");
  // Each [Setup] key appears once, every yes/no key set to yes; [ComponentList] lines start with
  // "|" and reach the header without it.
  WriteText(dir / "proj.ini", R"([Setup]
Title=Acme Setup
Product=Acme
DefaultFolder=<ProgramFilesDir>\Acme
AskFolder=yes
NumberedSubfolder=Setup%d
Password=open sesame
Command=<ProgramFilesDir>\Acme\run.exe
CommandParams=/first "<SystemDir>"
WaitForCommand=yes
TempGroup=1
Uninstall=yes
UninstallFolders=0, 1, 33
UninstallDataFolder=<WindowsDir>
UninstallIcon=acme.ico
AfterUninstallCommand=<SystemDir>\cleanup.exe
AfterUninstallParams=/q
FileTime=2020-05-10 12:00:00
NeedAdminRights=yes
AskAllUsers=yes
AutoSetupGroup=0
DeleteAutoSetups=yes
Batch=yes
NoFinalMessage=yes
ClientLibrary=client.dll
DialogLibrary=dialogs.dll
CreateBackup=yes
BackupFile=backup.dat
BackupKey=Software\Acme
LicenseFile=license.txt

[Messages]
Welcome=Welcome to <ProductName>\nEnjoy.
4=Unpacking ...
30=Extra line

[Folders]
<ProgramFilesDir>\Acme
<TempDir>\acme

[UninstallProducts]
Acme 1.0
<ProductName> Beta

[Components]
DOTNET20

[ComponentList]
|[DOTNET20]
|File=dotnet.stg ; kept verbatim

[Files]
files/a.txt
files, folder=0, name=data, store
script.inf, folder=1, script
)");
  TProject project = LoadProject(dir / "proj.ini");
  TMemoryStream out;
  // The package is written to memory and then to disk, so OpenPackage reads it as a real file.
  WriteProjectPackage(project, out);
  WriteFile(dir / "out.pkg", out.Data());
  auto in = OpenPackage(dir / "out.pkg");
  const TQVHeaderSL& h = in->header;
  // With every yes/no key on, the flag word must read 0x0FFF.
  EXPECT_EQ(h.Flags, 0x0FFF);
  EXPECT_EQ(h.DefaultFolder, "<ProgramFilesDir>\\Acme");
  EXPECT_EQ(h.Command, "<ProgramFilesDir>\\Acme\\run.exe");
  EXPECT_EQ(h.CommandParams, "/first \"<SystemDir>\"");
  EXPECT_EQ(h.TempGroup, 1);
  // InfIndex 3 points at script.inf, the entry marked script.
  EXPECT_EQ(h.InfIndex, 3);
  EXPECT_EQ(h.Folders, (std::vector<std::string>{"<ProgramFilesDir>\\Acme", "<TempDir>\\acme"}));
  EXPECT_EQ(h.UninstProducts, (std::vector<std::string>{"Acme 1.0", "<ProductName> Beta"}));
  // Only bits 0 and 1 are expected in the mask; 33 adds no bit.
  EXPECT_EQ(static_cast<uint32_t>(h.UninstallFolderMask), 0x3u);
  EXPECT_EQ(h.UninstallDataFolder, "<WindowsDir>");
  EXPECT_EQ(h.UninstallIcon, "acme.ico");
  EXPECT_EQ(h.AfterUninstallCommand, "<SystemDir>\\cleanup.exe");
  EXPECT_EQ(h.AfterUninstallParams, "/q");
  EXPECT_EQ(h.Components, std::vector<std::string>{"DOTNET20"});
  EXPECT_EQ(h.ComponentList, (std::vector<std::string>{"[DOTNET20]", "File=dotnet.stg ; kept verbatim"}));
  EXPECT_TRUE(h.StampFileTime);
  EXPECT_DOUBLE_EQ(h.FileTime, 43961.5);
  EXPECT_TRUE(h.CreateBackup);
  EXPECT_EQ(h.BackupFile, "backup.dat");
  EXPECT_EQ(h.BackupKey, "Software\\Acme");
  EXPECT_TRUE(h.NeedAdminRights);
  EXPECT_TRUE(h.AskAllUsers);
  EXPECT_EQ(h.AutoSetupGroup, 0);
  EXPECT_TRUE(h.DeleteAutoSetups);
  EXPECT_TRUE(h.TailComplete);
  // The table grows to 31 so that index 30 from [Messages] fits.
  ASSERT_EQ(in->messages.size(), 31u);
  EXPECT_EQ(in->messages[msgSetupTitle], "Acme Setup");
  EXPECT_EQ(in->messages[msgProductName], "Acme");
  // The "\n" typed in the INI stays as backslash and n.
  EXPECT_EQ(in->messages[msgWelcomeText], "Welcome to <ProductName>\\nEnjoy.");
  EXPECT_EQ(in->messages[msgExtracting], "Unpacking ...");
  // Both the CRLF and the LF line ends of license.txt become the two characters backslash and n.
  EXPECT_EQ(in->messages[msgLicense], "Line one\\nLine two\\n");
  EXPECT_EQ(in->messages[msgSubfolderPattern], "Setup%d");
  EXPECT_EQ(in->messages[msgOK], "OK");
  EXPECT_EQ(in->messages[30], "Extra line");
  // Entries keep [Files] order: a.txt, then the files folder expands to data\a.txt and
  // data\sub\b.txt, then script.inf.
  ASSERT_EQ(h.Entries.size(), 4u);
  EXPECT_EQ(h.Entries[0].Name, "a.txt");
  EXPECT_EQ(h.Entries[0].FolderIndex, -1);
  EXPECT_TRUE(h.Entries[0].Compressed);
  EXPECT_EQ(h.Entries[1].Name, "data\\a.txt");
  EXPECT_EQ(h.Entries[2].Name, "data\\sub\\b.txt");
  EXPECT_FALSE(h.Entries[2].Compressed);
  EXPECT_EQ(h.Entries[2].FolderIndex, 0);
  EXPECT_EQ(h.Entries[3].Name, "script.inf");
  // "beta" is 4 bytes; with store and a password set, its stored size must read 8.
  EXPECT_EQ(h.Entries[2].DecipheredSize, 4u);
  EXPECT_EQ(h.Entries[2].StoredSize, 8);
  EXPECT_FALSE(project.warnings.empty());  // names with subfolders under folder 0
}

TEST(ProjectFile, WarnsAboutTheSameTargetTwice) {
  TempDir dir;
  WriteText(dir / "a/x.txt", "1");
  WriteText(dir / "b/X.TXT", "2");
  WriteText(dir / "proj.ini", "[Setup]\nDefaultFolder=C:\\x\n[Files]\na/x.txt\nb/X.TXT\nb/X.TXT, name=y.txt\n");
  const TProject p = LoadProject(dir / "proj.ini");
  ASSERT_EQ(p.warnings.size(), 1u);
  EXPECT_NE(p.warnings[0].find("proj.ini:5: \"X.TXT\" is already packed from line 4"), std::string::npos)
      << p.warnings[0];
}

TEST(ProjectFile, ErrorsNameFileAndLine) {
  TempDir dir;
  WriteText(dir / "a.txt", "a");
  struct Case { std::string text; std::string expect; };
  // Each case pairs a project text with a part of the expected message, which names proj.ini and
  // the 1-based line.
  const Case cases[] = {
      {"Title=x\n", "proj.ini:1: text before the first [section]"},
      {"[Setup]\nBogus=1\n", "proj.ini:2: unknown key \"Bogus\""},
      {"[Setup]\nAskFolder=perhaps\n", "proj.ini:2: expected yes or no"},
      {"[Setup]\nTempGroup=x\n", "proj.ini:2: expected a number"},
      {"[Sertup]\n", "proj.ini:1: unknown section [Sertup]"},
      {"[Files]\nmissing.txt\n", "proj.ini:2: no such file or folder"},
      {"[Files]\na.txt, folder=0\n", "proj.ini:2: folder=0 but [Folders] lists 0 folder(s)"},
      {"[Files]\na.txt, zip\n", "proj.ini:2: unknown option \"zip\""},
      {"[Setup]\nFileTime=May 10\n", "proj.ini:2: FileTime must read"},
      {"[Setup]\nNumberedSubfolder=Setup\n", "needs a %d"},
      {"[Setup]\nTitle=a\nTitle=b\n", "proj.ini:3: \"title\" is given twice"},
      {"[Setup]\nPassword=" + std::string(128, 'p') + "\n", "longer than 127"},
      {"[Setup]\nTempGroup=2\n[Folders]\nx\n", "TempGroup 2 is not a folder index"},
  };
  for (const Case& c : cases) {
    WriteText(dir / "proj.ini", c.text);
    try {
      LoadProject(dir / "proj.ini");
      // Reached only when LoadProject accepted the text; an exception other than EProjectError
      // escapes and fails the test.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const EProjectError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace satchel::tool
