/*
 * Tests TQVHeaderSL serialization: saving and loading every field, when the backup strings and the
 * trailing block are written, and how loading copes with bad sizes, negative entry counts and
 * truncation. FullHeader sets every field to a non-default value, and ExpectSameHeader compares
 * fields one by one, so a round trip through a TMemoryStream exposes any field that is lost or
 * shifted. BaseHeader builds raw byte images for the malformed cases. Later tests cover the
 * message table helpers, EntryDataOffsets and the uninstall folder mask; one test changes the
 * global Run().RunInBatchMode and resets it afterwards.
 */
#include "stub/package_header.h"

#include <gtest/gtest.h>

#include <cstring>

#include "storage/errors.h"
#include "stub/run_state.h"
#include "stub/text_utils.h"

namespace satchel {
namespace {

// Entry 1 is stored and the other two are compressed; the entries have stored sizes 10, 20 and 30
// and folder indexes -1, 0 and 1. Flags set all twelve low bits except hfPassword, and the
// uninstall mask has its sign bit set, so a signed 32-bit round trip is covered. Backup strings
// are filled only with createBackup.
TQVHeaderSL FullHeader(bool createBackup) {
  TQVHeaderSL h;
  h.Flags = 0x0FFF & ~hfPassword;
  for (int i = 0; i < 3; ++i) {
    TFileInfo e;
    e.Name = "file" + std::to_string(i) + ".bin";
    e.Compressed = i != 1;
    e.UnpackedSize = 1000u + static_cast<uint32_t>(i);
    e.DecipheredSize = 0;
    e.StoredSize = 10 * (i + 1);
    e.FolderIndex = i - 1;
    h.Entries.push_back(e);
  }
  h.TempGroup = 1;
  h.InfIndex = 2;
  h.DefaultFolder = "<ProgramFilesDir>\\Acme";
  h.Command = "<TargetDir>\\run.exe";
  h.CommandParams = "/x \"<SystemDir>\"";
  h.Folders = {"<SystemDir>", "$(CSIDL_APPDATA)\\Acme", ""};
  h.UninstProducts = {"Acme 1", "<ProductName> Beta"};
  h.UninstallFolderMask = static_cast<int32_t>(0x80000005u);
  h.UninstallDataFolder = "<WindowsDir>";
  h.UninstallIcon = "acme.ico,0";
  h.AfterUninstallCommand = "cleanup.exe";
  h.AfterUninstallParams = "/q";
  h.Components = {"DOTNET20", "MDAC"};
  h.ComponentList = {"[DOTNET20]", "File=dotnet.stg", ""};
  h.StampFileTime = true;
  h.FileTime = 43961.5;
  h.CreateBackup = createBackup;
  if (createBackup) {
    h.BackupFile = "backup.dat";
    h.BackupKey = "Software\\Acme";
  }
  h.NeedAdminRights = true;
  h.AskAllUsers = true;
  h.AutoSetupGroup = 2;
  h.DeleteAutoSetups = true;
  return h;
}

void ExpectSameHeader(const TQVHeaderSL& a, const TQVHeaderSL& b) {
  EXPECT_EQ(a.Flags, b.Flags);
  ASSERT_EQ(a.Entries.size(), b.Entries.size());
  for (size_t i = 0; i < a.Entries.size(); ++i) {
    EXPECT_EQ(a.Entries[i].Name, b.Entries[i].Name);
    EXPECT_EQ(a.Entries[i].Compressed, b.Entries[i].Compressed);
    EXPECT_EQ(a.Entries[i].UnpackedSize, b.Entries[i].UnpackedSize);
    EXPECT_EQ(a.Entries[i].DecipheredSize, b.Entries[i].DecipheredSize);
    EXPECT_EQ(a.Entries[i].StoredSize, b.Entries[i].StoredSize);
    EXPECT_EQ(a.Entries[i].FolderIndex, b.Entries[i].FolderIndex);
  }
  EXPECT_EQ(a.TempGroup, b.TempGroup);
  EXPECT_EQ(a.InfIndex, b.InfIndex);
  EXPECT_EQ(a.DefaultFolder, b.DefaultFolder);
  EXPECT_EQ(a.Command, b.Command);
  EXPECT_EQ(a.CommandParams, b.CommandParams);
  EXPECT_EQ(a.Folders, b.Folders);
  EXPECT_EQ(a.UninstProducts, b.UninstProducts);
  EXPECT_EQ(a.UninstallFolderMask, b.UninstallFolderMask);
  EXPECT_EQ(a.UninstallDataFolder, b.UninstallDataFolder);
  EXPECT_EQ(a.UninstallIcon, b.UninstallIcon);
  EXPECT_EQ(a.AfterUninstallCommand, b.AfterUninstallCommand);
  EXPECT_EQ(a.AfterUninstallParams, b.AfterUninstallParams);
  EXPECT_EQ(a.Components, b.Components);
  EXPECT_EQ(a.ComponentList, b.ComponentList);
  EXPECT_EQ(a.StampFileTime, b.StampFileTime);
  EXPECT_EQ(a.FileTime, b.FileTime);
  EXPECT_EQ(a.CreateBackup, b.CreateBackup);
  EXPECT_EQ(a.BackupFile, b.BackupFile);
  EXPECT_EQ(a.BackupKey, b.BackupKey);
  EXPECT_EQ(a.NeedAdminRights, b.NeedAdminRights);
  EXPECT_EQ(a.AskAllUsers, b.AskAllUsers);
  EXPECT_EQ(a.AutoSetupGroup, b.AutoSetupGroup);
  EXPECT_EQ(a.DeleteAutoSetups, b.DeleteAutoSetups);
}

TEST(PackageHeader, RoundTripEveryField) {
  for (bool backup : {false, true}) {
    TQVHeaderSL written = FullHeader(backup);
    TMemoryStream stream;
    written.SaveToStream(stream);
    const int32_t end = stream.GetPosition();
    stream.SetPosition(0);
    TQVHeaderSL read;
    ASSERT_TRUE(read.LoadFromStream(stream)) << backup;
    // Loading must consume exactly the bytes that saving wrote.
    EXPECT_EQ(stream.GetPosition(), end);
    EXPECT_TRUE(read.TailComplete);
    ExpectSameHeader(written, read);
  }
}

TEST(PackageHeader, BackupStringsAbsentWithoutCreateBackup) {
  TQVHeaderSL off = FullHeader(false);
  TQVHeaderSL on = FullHeader(true);
  on.BackupFile.clear();
  on.BackupKey.clear();
  TMemoryStream a, b;
  off.SaveToStream(a);
  on.SaveToStream(b);
  // Two empty Str16 are four bytes: absent, not empty.
  EXPECT_EQ(a.GetSize() + 4, b.GetSize());
}

TEST(PackageHeader, FolderExpanderAppliesToFoldersOnly) {
  TQVHeaderSL written = FullHeader(false);
  TMemoryStream stream;
  written.SaveToStream(stream);
  stream.SetPosition(0);
  // The expander passed to the constructor is applied while loading.
  TQVHeaderSL read([](const std::string& s) { return ReplaceAll(s, "<SystemDir>", "C:\\sys"); });
  ASSERT_TRUE(read.LoadFromStream(stream));
  EXPECT_EQ(read.Folders[0], "C:\\sys");
  // Macros outside Folders are left as written.
  EXPECT_EQ(read.CommandParams, "/x \"<SystemDir>\"");
  EXPECT_EQ(read.UninstProducts[1], "<ProductName> Beta");
}

// Flags 0x0520, no password, many entries, and a tail from the field guide.
TEST(PackageHeader, Flags0520AndTail) {
  TQVHeaderSL h;
  h.Flags = 0x0520;
  for (int i = 0; i < 1452; ++i) {
    TFileInfo e;
    e.Name = "f" + std::to_string(i);
    h.Entries.push_back(e);
  }
  h.StampFileTime = true;
  h.FileTime = 43961.5;
  h.NeedAdminRights = true;
  h.AutoSetupGroup = 2;
  h.DeleteAutoSetups = true;
  TMemoryStream stream;
  h.SaveToStream(stream);
  stream.SetPosition(0);
  TQVHeaderSL r;
  // Loading without silentArgument clears the global batch flag even when it was set, and loading
  // with true sets it. The flag is reset at the end because it outlives the test.
  satchel::Run().RunInBatchMode = true;
  ASSERT_TRUE(r.LoadFromStream(stream));
  EXPECT_FALSE(satchel::Run().RunInBatchMode);
  EXPECT_EQ(r.Entries.size(), 1452u);
  EXPECT_EQ(r.PasswordCheckSize, 0);
  EXPECT_FALSE(r.HasFlag(hfPassword));
  EXPECT_FALSE(r.HasFlag(hfAskFolder));
  EXPECT_TRUE(r.HasFlag(hfDeleteTempGroup));
  EXPECT_TRUE(r.HasFlag(hfClientLibrary));
  EXPECT_TRUE(r.HasFlag(hfNoFinalMessage));
  EXPECT_EQ(r.FileTime, 43961.5);
  EXPECT_EQ(r.AutoSetupGroup, 2);
  stream.SetPosition(0);
  ASSERT_TRUE(r.LoadFromStream(stream, /*silentArgument=*/true));
  EXPECT_TRUE(satchel::Run().RunInBatchMode);
  satchel::Run().RunInBatchMode = false;
}

// The stream image of a base header with the given counts and nothing else.
std::vector<uint8_t> BaseHeader(uint16_t flags, int16_t checkSize, uint16_t entryCount) {
  // Little-endian image: 16-bit flags, a 16-bit password check size, that many zero bytes (none
  // when the size is negative), then a 16-bit entry count.
  std::vector<uint8_t> d = {static_cast<uint8_t>(flags), static_cast<uint8_t>(flags >> 8),
                            static_cast<uint8_t>(checkSize), static_cast<uint8_t>(static_cast<uint16_t>(checkSize) >> 8)};
  for (int i = 0; i < checkSize; ++i) d.push_back(0);
  d.push_back(static_cast<uint8_t>(entryCount));
  d.push_back(static_cast<uint8_t>(entryCount >> 8));
  return d;
}

TEST(PackageHeader, NegativeEntryCountReadsExtensionNext) {
  TQVHeaderSL ext;
  ext.DefaultFolder = "<ProgramFilesDir>\\X";
  TMemoryStream extImage;
  ext.SaveExtension(extImage);
  // 0x8000 has the sign bit set, so EntryCount reads as negative: no entry records follow, and the
  // extension image is read right after the count.
  std::vector<uint8_t> d = BaseHeader(0, 0, 0x8000);
  d.insert(d.end(), extImage.Data().begin(), extImage.Data().end());
  TMemoryStream stream(d);
  TQVHeaderSL r;
  ASSERT_TRUE(r.LoadFromStream(stream));
  EXPECT_LT(r.EntryCount, 0);
  EXPECT_TRUE(r.Entries.empty());
  EXPECT_EQ(r.DefaultFolder, "<ProgramFilesDir>\\X");
}

TEST(PackageHeader, RejectsBadPasswordCheckSizeAndTruncation) {
  // Each bad size is paired with flags 1. Padding with zeros to 4000 bytes makes a size of 129
  // fail for its value rather than for lack of bytes.
  for (int16_t size : {int16_t(129), int16_t(-1), int16_t(0x7FFF)}) {
    TMemoryStream stream(BaseHeader(1, 0, 0));
    stream.Data()[2] = static_cast<uint8_t>(size);
    stream.Data()[3] = static_cast<uint8_t>(static_cast<uint16_t>(size) >> 8);
    stream.Data().resize(4000, 0);
    TQVHeaderSL r;
    EXPECT_FALSE(r.LoadFromStream(stream)) << size;
  }
  // 128 is the largest that fits.
  {
    TQVHeaderSL h;
    h.PasswordCheckSize = 128;
    std::memset(h.PasswordCheck, 0xAB, 128);
    TMemoryStream stream;
    h.SaveToStream(stream);
    stream.SetPosition(0);
    TQVHeaderSL r;
    ASSERT_TRUE(r.LoadFromStream(stream));
    EXPECT_EQ(r.PasswordCheck[127], 0xAB);
  }
  // Truncated anywhere before the tail: false; inside the tail: the guard.
  TQVHeaderSL full = FullHeader(true);
  TMemoryStream image;
  full.SaveToStream(image);
  TQVHeaderSL noTail = FullHeader(true);
  TMemoryStream tailless;
  noTail.TQVHeader::SaveToStream(tailless);
  // The tail of FullHeader(true) adds up to 44 bytes. The terms 2 + 10 and 2 + 13 are the lengths
  // of "backup.dat" and of the backup key, each after a 2-byte length.
  const size_t tailStart = image.Data().size() - (1 + 8 + 1 + 2 + 10 + 2 + 13 + 1 + 1 + 4 + 1);
  // Every prefix of the image is loaded, and any prefix shorter than tailStart must fail. From
  // tailStart on, loading succeeds with TailComplete false, AutoSetupGroup at its -1 default, and
  // fields before the tail, such as ComponentList, intact.
  for (size_t cut = 0; cut < image.Data().size(); ++cut) {
    std::vector<uint8_t> d(image.Data().begin(), image.Data().begin() + static_cast<long>(cut));
    TMemoryStream stream(d);
    TQVHeaderSL r;
    const bool ok = r.LoadFromStream(stream);
    EXPECT_EQ(ok, cut >= tailStart) << cut;
    if (ok) {
      EXPECT_FALSE(r.TailComplete);
      EXPECT_EQ(r.AutoSetupGroup, -1);
      EXPECT_EQ(r.ComponentList, full.ComponentList);
    }
  }
}

TEST(PackageHeader, TooManyEntriesCannotBeSaved) {
  TQVHeaderSL h;
  // A count of 0x8000 entries would read back as negative, the extension-only form above, so
  // saving throws.
  h.Entries.resize(0x8000);
  TMemoryStream stream;
  EXPECT_THROW(h.SaveToStream(stream), ESatchelError);
}

TEST(PackageHeader, MessageTable) {
  struct Case { std::string text; std::vector<std::string> lines; };
  // Each \r\n, lone \r or lone \n ends a line, and a break at the very end adds no empty line. So
  // "a\rb\nc\r\n" gives three lines, "\n" gives one empty line, and "a\n\r" gives "a" and "".
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc\r\n", {"a", "b", "c"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\n", {""}},
      {"a\n\r", {"a", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitMessageLines(c.text), c.lines) << c.text;

  const std::vector<std::string> defaults = DefaultMessageTable();
  ASSERT_EQ(defaults.size(), static_cast<size_t>(msgCount));
  EXPECT_EQ(defaults[msgExtracting], "Extracting files. Please wait ...");
  EXPECT_EQ(defaults[msgOK], "OK");
  TMemoryStream stream;
  WriteMessageTable(stream, defaults);
  stream.SetPosition(0);
  EXPECT_EQ(ReadMessageTable(stream), defaults);  // trailing empty lines survive

  // A line holding a break could not be split back into one line, and 70000 bytes is more than a
  // 16-bit length can hold, so both throw.
  EXPECT_THROW(WriteMessageTable(stream, {"a\nb"}), ESatchelError);
  EXPECT_THROW(WriteMessageTable(stream, {std::string(70000, 'x')}), ESatchelError);
}

TEST(PackageHeader, EntryDataOffsets) {
  TQVHeaderSL h = FullHeader(false);
  // Offsets start at the base and add each earlier StoredSize: 100, then 100 + 10, then 110 + 20.
  const std::vector<int64_t> at = EntryDataOffsets(h, 100);
  EXPECT_EQ(at, (std::vector<int64_t>{100, 110, 130}));
  h.Entries[1].StoredSize = -5;
  EXPECT_THROW(EntryDataOffsets(h, 100), ESatchelError);
  // Entry 2 would then start at 110 + 0x7FFFFFFF = 2147483757, past the int32_t range; this is
  // rejected even though the offsets are int64_t.
  h.Entries[1].StoredSize = 0x7FFFFFFF;
  EXPECT_THROW(EntryDataOffsets(h, 100), ESatchelError);
}

TEST(PackageHeader, UninstallMaskBitModulo32) {
  TQVHeaderSL h;
  // Bits 1 and 31 are set. The folder index is taken modulo 32, so 33 tests bit 1 again, while 0
  // tests an unset bit.
  h.UninstallFolderMask = static_cast<int32_t>(0x80000002u);
  EXPECT_TRUE(h.RecordsFolderForUninstall(1));
  EXPECT_TRUE(h.RecordsFolderForUninstall(33));
  EXPECT_TRUE(h.RecordsFolderForUninstall(31));
  EXPECT_FALSE(h.RecordsFolderForUninstall(0));
}

}  // namespace
}  // namespace satchel
