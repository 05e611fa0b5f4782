/*
 * Tests the storage file built by TStgWriter: a header, then one pipeline region per entry, then a
 * scrambled directory of 145-byte records after a 4-byte count. Files are read back through the
 * handle functions (StgOpen, StgFindFirst, StgFindClose, StgExtract, StgClose) and through
 * TwbFileStg directly. A handle comes from StgOpen, searches are closed with StgFindClose, and
 * StgClose ends it. The tests check the round trip across every flag set in both versions, header
 * and region layout, result codes, name and mask search, password cutting, auto-compaction on
 * open, and damaged files, where open must answer a code and extraction must leave no file.
 */
#include "storage/stg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/errors.h"
#include "storage/scrambler.h"
#include "storage/stg_writer.h"
#include "storage_test_util.h"

namespace satchel {
namespace {

using testing_util::MixedData;
using testing_util::ReadFileBytes;
using testing_util::TScratchFolder;
using testing_util::WriteFileBytes;

struct Item {
  std::string name;
  int32_t id;
  uint16_t attributes;
  std::vector<uint8_t> data;
};

// Five entries: a multi-piece one, a 13-byte one, an empty one, and old.dll with 0x80, which the
// compaction tests treat as deleted. Lib.dll's 0x201 shares 0x200 with the others for mask tests.
std::vector<Item> SampleItems() {
  return {
      {"Setup.EXE", 10, 0x01, MixedData(70000, 1)},
      {"readme.txt", 11, 0x200, MixedData(13, 2)},
      {"empty.dat", 12, 0x200, {}},
      {"old.dll", 13, 0x280, MixedData(5000, 3)},
      {"Lib.dll", 14, 0x201, MixedData(33000, 4)},
  };
}

void WriteStorage(const std::string& file, const TStgWriterOptions& options, const std::vector<Item>& items) {
  TStgWriter writer(file, options);
  for (const auto& item : items) {
    TStgEntrySpec spec;
    spec.Name = item.name;
    spec.Id = item.id;
    spec.Attributes = item.attributes;
    // Value73 and Value101 depend on the id, so the checks after StgFindFirst show the fields
    // belong to the right entry.
    spec.Value73 = 0x73737373u + static_cast<uint32_t>(item.id);
    spec.Value81 = 0x8181;
    spec.Value85 = 0x8585858585858585ull;
    spec.Value93 = 0x9393939393939393ull;
    spec.Value101 = 0x0101010101010101ull * static_cast<uint64_t>(item.id);
    writer.AddEntry(spec, item.data.data(), static_cast<int32_t>(item.data.size()));
  }
  // Finish is required; a writer destroyed without it removes the file.
  writer.Finish();
}

int32_t Le32(const std::vector<uint8_t>& v, size_t at) {
  int32_t x;
  std::memcpy(&x, v.data() + at, 4);
  return x;
}

// --- round trips ---------------------------------------------------------------

struct Combo {
  uint16_t flags;
  uint16_t version;
};

// Two versions times 16 flag sets gives 32 combos; bits 0 to 3 of f each switch on one storage
// flag.
std::vector<Combo> AllCombos() {
  std::vector<Combo> out;
  for (uint16_t version : {kStgVersion256, kStgVersion257})
    for (uint16_t f = 0; f < 16; ++f) {
      uint16_t flags = 0;
      if (f & 1) flags |= sfPacked;
      if (f & 2) flags |= sfScrambled;
      if (f & 4) flags |= sfEncrypted;
      if (f & 8) flags |= sfPasswordProtected;
      out.push_back({flags, version});
    }
  return out;
}

class StgRoundTrip : public ::testing::TestWithParam<Combo> {};

TEST_P(StgRoundTrip, WriteOpenFindExtract) {
  const Combo c = GetParam();
  TScratchFolder folder;
  const std::string file = folder.File("test.stg");
  TStgWriterOptions options;
  options.Flags = c.flags;
  options.Version = c.version;
  options.Password = "Secret";
  // Extra data is only set for version 257, and only that version hands it back after open.
  if (c.version == kStgVersion257) options.Extra = {9, 8, 7};
  const auto items = SampleItems();
  WriteStorage(file, options, items);

  const auto bytes = ReadFileBytes(file);
  // Version 257 with this three-byte Extra gives a 207-byte header; version 256 gives 200.
  const int32_t headerSize = c.version == kStgVersion257 ? 207 : 200;
  const int32_t pipelineSize = StgPipelineSize(c.flags);
  // The pipeline size, the per-region header total for these flags, is stored at 196.
  EXPECT_EQ(pipelineSize, Le32(bytes, 196));
  // File size = header + data size stored at 192 + 4-byte directory count + five 145-byte records,
  // e.g. 200 + D + 4 + 725 for version 256.
  EXPECT_EQ(static_cast<int32_t>(bytes.size()), headerSize + Le32(bytes, 192) + 4 + 145 * 5);

  TStgHandle handle = nullptr;
  if (c.flags & sfPasswordProtected) {
    // The password check is case-sensitive, and a failed open leaves handle null.
    EXPECT_EQ(stgWrongPassword, StgOpen(file, "secret", handle));
    EXPECT_EQ(nullptr, handle);
  }
  ASSERT_EQ(stgOk, StgOpen(file, "Secret", handle));
  EXPECT_EQ(c.version == kStgVersion257 ? std::vector<uint8_t>({9, 8, 7}) : std::vector<uint8_t>(), handle->Extra());
  ASSERT_EQ(5u, handle->Directory().size());
  // The first region starts right after the header.
  EXPECT_EQ(headerSize, handle->Directory()[0].second->RegionOffset());
  for (const auto& item : items) {
    TStgSearchRec search;
    search.Name = item.name;
    // An entry matches when its attributes overlap the mask, and 0xFFFF covers every sample
    // attribute.
    search.Mask = 0xFFFF;
    TStgEntryInfo info;
    ASSERT_EQ(stgOk, StgFindFirst(handle, &search, info)) << item.name;
    EXPECT_EQ(item.id, info.Id);
    EXPECT_EQ(item.attributes, info.Attributes);
    EXPECT_EQ(0x73737373u + static_cast<uint32_t>(item.id), info.Value73);
    EXPECT_EQ(0x8181, info.Value81);
    EXPECT_EQ(0x0101010101010101ull * static_cast<uint64_t>(item.id), info.Value101);
    // The search is closed before extracting, and extraction goes by the id the search returned.
    EXPECT_EQ(stgOk, StgFindClose(handle, info));
    const std::string target = folder.File("out_" + item.name);
    ASSERT_EQ(stgOk, StgExtract(handle, info.Id, target)) << item.name;
    EXPECT_EQ(item.data, ReadFileBytes(target)) << item.name;
  }
  EXPECT_EQ(stgOk, StgClose(handle));
}

INSTANTIATE_TEST_SUITE_P(AllFlagsBothVersions, StgRoundTrip, ::testing::ValuesIn(AllCombos()),
                         [](const auto& info) {
                           // Test names join the flag value and the version number.
                           return "flags" + std::to_string(info.param.flags) + "_v" + std::to_string(info.param.version);
                         });

// --- layout ----------------------------------------------------------------------

TEST(Stg, PackedLayout) {
  TScratchFolder folder;
  const std::string file = folder.File("p.stg");
  TStgWriterOptions options;
  options.Flags = sfPacked;
  const auto items = SampleItems();
  WriteStorage(file, options, items);
  const auto bytes = ReadFileBytes(file);
  EXPECT_EQ(0x77, bytes[0]);
  EXPECT_EQ(0x77, bytes[1]);
  // Byte 2 holds the description length, and the text runs from byte 3, so it ends at 152, where
  // the identifier begins.
  const std::string description(reinterpret_cast<const char*>(bytes.data()) + 3, bytes[2]);
  EXPECT_EQ(149u, description.size());
  EXPECT_EQ(
      "\r\nThis is a WB Storage File Version 1.1\r\n\r\nStorage's Arrtributes:\r\n\tPacked:       Yes\r\n"
      "\tScrambled:    No \r\n\tEncrypted:    No \r\n\tAutoCompact:  No \r\n\r\n",
      description);
  EXPECT_EQ(0x40, bytes[152 + 6] & 0xF0);  // version-4 identifier
  // Five entries were written, and the field at 188 holds that count.
  EXPECT_EQ(5, Le32(bytes, 188));
  // Packed alone needs 10 bytes of prefix and source header plus 8 for zip, so 18.
  EXPECT_EQ(18, Le32(bytes, 196));

  TwbFileStg stg;
  ASSERT_EQ(stgOk, stg.Open(file, ""));
  int64_t total = 0;
  int32_t expectedOffset = 200;
  for (size_t i = 0; i < items.size(); ++i) {
    // Regions lie back to back from 200, each 18 header bytes plus StoredSize. The source sizes
    // equal StoredSize because zip output is stored unchanged.
    const TStgDirEntry& e = *stg.Directory()[i].second;
    EXPECT_EQ(expectedOffset, e.RegionOffset());
    const size_t r = static_cast<size_t>(e.RegionOffset());
    EXPECT_EQ(e.StoredSize(), Le32(bytes, r + 2));   // source PlainSize
    EXPECT_EQ(e.StoredSize(), Le32(bytes, r + 6));   // source PackedSize
    EXPECT_EQ(static_cast<int32_t>(items[i].data.size()), Le32(bytes, r + 10));  // zip PlainSize
    EXPECT_EQ(e.StoredSize(), Le32(bytes, r + 14));  // zip PackedSize
    // An empty entry stores no zlib stream, so its first bytes are not checked.
    if (e.StoredSize() > 0) {
      EXPECT_EQ(0x78, bytes[r + 18]);
      EXPECT_EQ(0x9C, bytes[r + 19]);
    }
    total += 18 + e.StoredSize();
    expectedOffset += 18 + e.StoredSize();
  }
  EXPECT_EQ(total, stg.DataSize());
  // The directory follows the last region directly.
  EXPECT_EQ(stg.DirectoryOffset(), 200 + total);
}

TEST(Stg, MagicIsCheckedFromVersion257) {
  TScratchFolder folder;
  for (uint16_t version : {kStgVersion256, kStgVersion257}) {
    const std::string file = folder.File("m" + std::to_string(version) + ".stg");
    TStgWriterOptions options;
    options.Version = version;
    WriteStorage(file, options, SampleItems());
    auto bytes = ReadFileBytes(file);
    bytes[0] = 0x12;
    bytes[1] = 0x34;
    WriteFileBytes(file, bytes);
    TStgHandle handle = nullptr;
    const uint16_t code = StgOpen(file, "", handle);
    // Version 256 ignores the first two bytes, while version 257 rejects the file with
    // stgBadHeader.
    EXPECT_EQ(version == kStgVersion256 ? stgOk : stgBadHeader, code) << version;
    // Only a successful open hands out a handle that needs closing.
    if (handle) StgClose(handle);
  }
}

// --- result codes -----------------------------------------------------------------

TEST(Stg, ResultCodes) {
  TScratchFolder folder;
  const std::string file = folder.File("codes.stg");
  TStgWriterOptions options;
  options.Flags = sfPacked | sfPasswordProtected | sfEncrypted;
  options.Password = "pw";
  WriteStorage(file, options, SampleItems());

  TStgHandle handle = nullptr;
  EXPECT_EQ(stgFileNotFound, StgOpen(folder.File("missing.stg"), "", handle));
  // Opening without the password fails, and the handle stays usable for the next call.
  EXPECT_EQ(stgWrongPassword, StgOpen(file, "", handle));
  ASSERT_EQ(stgOk, StgOpen(file, "pw", handle));

  TStgEntryInfo info;
  TwbFileStg notAHandle;
  // Both null and a TwbFileStg never opened through StgOpen count as invalid for every handle
  // function.
  for (TStgHandle bad : {static_cast<TStgHandle>(nullptr), &notAHandle}) {
    EXPECT_EQ(stgInvalidHandle, StgFindFirst(bad, nullptr, info));
    EXPECT_EQ(stgInvalidHandle, StgFindClose(bad, info));
    EXPECT_EQ(stgInvalidHandle, StgExtract(bad, 10, folder.File("x")));
    EXPECT_EQ(stgInvalidHandle, StgClose(bad));
  }
  // Opening an already open handle again is refused with a code rather than reopening.
  EXPECT_EQ(stgAlreadyOpen, handle->Open(file, "pw"));

  TStgSearchRec search;
  search.Name = "no such file";
  EXPECT_EQ(stgNoMatch, StgFindFirst(handle, &search, info));
  ASSERT_NE(nullptr, info.SearchHandle);  // stays attached until closed
  EXPECT_EQ(stgOk, StgFindClose(handle, info));
  EXPECT_EQ(nullptr, info.SearchHandle);

  const std::string target = folder.File("never.bin");
  // An unknown id fails before any target file is created.
  EXPECT_EQ(stgNoSuchId, StgExtract(handle, 999, target));
  EXPECT_FALSE(testing_util::Exists(target));
  EXPECT_EQ(stgOk, StgClose(handle));
  EXPECT_EQ(stgInvalidHandle, StgClose(handle));  // closed handles are no longer valid
}

TEST(Stg, SearchIgnoresCaseAndUsesTheMask) {
  TScratchFolder folder;
  const std::string file = folder.File("s.stg");
  TStgWriterOptions options;
  WriteStorage(file, options, SampleItems());
  TStgHandle handle = nullptr;
  ASSERT_EQ(stgOk, StgOpen(file, "", handle));
  struct Case {
    const char* name;
    int32_t mask;
    uint16_t code;
    int32_t id;
  };
  // Names compare without case, and an empty name matches any name, so these cases vary only the
  // mask overlap.
  const Case cases[] = {
      {"", 0x200, stgOk, 11},           // first entry with 0x200; Setup.EXE has only 0x01
      {"SETUP.exe", 0x01, stgOk, 10},
      {"setup.exe", 0x200, stgNoMatch, 0},  // name matches but attributes do not
      {"LIB.DLL", 0x200, stgOk, 14},
      {"lib.dll", 0x10200, stgOk, 14},  // only the low 16 bits count
      {"old.dll", 0x80, stgOk, 13},
      {"", 0, stgNoMatch, 0},
  };
  for (const auto& c : cases) {
    TStgSearchRec search;
    search.Name = c.name;
    search.Mask = c.mask;
    TStgEntryInfo info;
    EXPECT_EQ(c.code, StgFindFirst(handle, &search, info)) << c.name << " " << c.mask;
    if (c.code == stgOk) {
      EXPECT_EQ(c.id, info.Id) << c.name;
    }
    StgFindClose(handle, info);
  }
  TStgEntryInfo any;
  EXPECT_EQ(stgOk, StgFindFirst(handle, nullptr, any));  // no search record: every entry matches
  // With no search record, the first directory entry, Setup.EXE with id 10, comes back.
  EXPECT_EQ(10, any.Id);
  StgFindClose(handle, any);
  StgClose(handle);
}

TEST(Stg, LongPasswordIsCutTo16Characters) {
  TScratchFolder folder;
  const std::string file = folder.File("long.stg");
  TStgWriterOptions options;
  options.Flags = sfPacked | sfEncrypted | sfPasswordProtected;
  options.Password = "0123456789abcdef-and-more";
  WriteStorage(file, options, SampleItems());
  struct Case {
    const char* password;
    uint16_t code;
  };
  // Only the first 16 characters count: longer passwords with that prefix open the file, while 15
  // characters or a changed 16th character do not.
  for (const Case& c : {Case{"0123456789abcdef-and-more", stgOk}, Case{"0123456789abcdef", stgOk},
                        Case{"0123456789abcdefXYZ", stgOk}, Case{"0123456789abcde", stgWrongPassword},
                        Case{"0123456789abcdeF", stgWrongPassword}}) {
    TStgHandle handle = nullptr;
    ASSERT_EQ(c.code, StgOpen(file, c.password, handle)) << c.password;
    if (!handle) continue;
    // The stored password is the cut one, and extracting Lib.dll below shows decryption uses that
    // key.
    EXPECT_EQ("0123456789abcdef", handle->Password());
    const std::string target = folder.File("lib.out");
    EXPECT_EQ(stgOk, StgExtract(handle, 14, target));
    EXPECT_EQ(MixedData(33000, 4), ReadFileBytes(target));
    StgClose(handle);
  }
}

// --- compaction --------------------------------------------------------------------

TEST(Stg, AutoCompactDropsDeletedEntries) {
  for (uint16_t version : {kStgVersion256, kStgVersion257}) {
    TScratchFolder folder;
    const std::string file = folder.File("c.stg");
    TStgWriterOptions options;
    options.Version = version;
    // sfAutoCompact makes Open rewrite the file when deleted entries exist; the other flags check
    // that compaction keeps each layer.
    options.Flags = sfPacked | sfScrambled | sfEncrypted | sfAutoCompact;
    options.Extra = {1, 2, 3, 4};
    const auto items = SampleItems();
    WriteStorage(file, options, items);
    const size_t before = ReadFileBytes(file).size();

    TwbFileStg stg;
    ASSERT_EQ(stgOk, stg.Open(file, ""));
    // Compaction has already happened during Open, so Compacted reports true before any other
    // call.
    EXPECT_TRUE(stg.Compacted());
    stg.Close();
    // Compaction works through a temporary file, which must be gone by the time Close returns.
    EXPECT_EQ(1u, folder.FileCount());  // no temporary file left behind

    const auto bytes = ReadFileBytes(file);
    EXPECT_LT(bytes.size(), before);
    TwbFileStg reopened;
    ASSERT_EQ(stgOk, reopened.Open(file, ""));
    // old.dll, the entry with 0x80, is dropped, leaving four entries.
    ASSERT_EQ(4u, reopened.Directory().size());
    int32_t offset = reopened.HeaderSize();
    int64_t total = 0;
    for (const auto& item : reopened.Directory()) {
      EXPECT_NE("old.dll", item.first);
      EXPECT_EQ(offset, item.second->RegionOffset()) << item.first;
      // Compacted regions stay back to back from HeaderSize, each PipelineSize + StoredSize bytes.
      offset += reopened.PipelineSize() + item.second->StoredSize();
      total += reopened.PipelineSize() + item.second->StoredSize();
    }
    EXPECT_EQ(total, reopened.DataSize());
    // File size = DirectoryOffset + 4-byte count + four 145-byte records.
    EXPECT_EQ(static_cast<size_t>(reopened.DirectoryOffset() + 4 + 145 * 4), bytes.size());
    if (version == kStgVersion257) {
      EXPECT_EQ(std::vector<uint8_t>({1, 2, 3, 4}), reopened.Extra());
    }
    for (const auto& item : items) {
      // Deleted entries can no longer be found by id after compaction.
      if (item.attributes & 0x80) {
        EXPECT_EQ(stgNoSuchId, reopened.ExtractEntry(item.id, folder.File("x")));
        continue;
      }
      ASSERT_EQ(stgOk, reopened.ExtractEntry(item.id, folder.File("x"))) << item.name;
      EXPECT_EQ(item.data, ReadFileBytes(folder.File("x"))) << item.name;
    }
  }
}

TEST(Stg, AutoCompactLeavesACompactFileAlone) {
  TScratchFolder folder;
  const std::string file = folder.File("c.stg");
  TStgWriterOptions options;
  options.Flags = sfPacked | sfAutoCompact;
  auto items = SampleItems();
  // Removing index 3 drops old.dll, the only entry marked deleted, so there is nothing to compact.
  items.erase(items.begin() + 3);  // no deleted entry
  WriteStorage(file, options, items);
  const auto before = ReadFileBytes(file);
  TwbFileStg stg;
  ASSERT_EQ(stgOk, stg.Open(file, ""));
  stg.Close();
  // With nothing to drop, open and close must leave every byte as written.
  EXPECT_EQ(before, ReadFileBytes(file));
}

TEST(Stg, FailedCompactionLeavesTheOriginalFile) {
  TScratchFolder folder;
  const std::string file = folder.File("c.stg");
  TStgWriterOptions options;
  options.Flags = sfPacked | sfAutoCompact;
  WriteStorage(file, options, SampleItems());
  // Point the last record's region past the end of the file.
  auto bytes = ReadFileBytes(file);
  const size_t record = bytes.size() - 145;
  // Directory records are XOR-scrambled on disk, so the record is unscrambled, edited and
  // scrambled again.
  TXORScrambler().Unscramble(bytes.data() + record, 145);
  // The field at 69 is read as the region offset in host order, so setting its fourth byte puts
  // the region far beyond the file.
  bytes[record + 69 + 3] = 0x10;
  TXORScrambler().Scramble(bytes.data() + record, 145);
  WriteFileBytes(file, bytes);

  TwbFileStg stg;
  // The broken region makes compaction throw during Open, leaving the storage unopened.
  EXPECT_THROW(stg.Open(file, ""), ESatchelError);
  EXPECT_FALSE(stg.Opened());
  // The original bytes are kept and no temporary file remains.
  EXPECT_EQ(bytes, ReadFileBytes(file));
  EXPECT_EQ(1u, folder.FileCount());
}

// --- damaged files ------------------------------------------------------------------

struct Damage {
  const char* name;
  uint16_t openCode;  // expected from StgOpen
  void (*apply)(std::vector<uint8_t>&);
};

// Version 256 with no Extra has a 200-byte header, so the directory count sits right after the
// data whose size is stored at 192. The count is scrambled like the records.
void SetDirectoryCount(std::vector<uint8_t>& b, uint32_t count) {
  const size_t at = static_cast<size_t>(200 + Le32(b, 192));
  uint8_t c[4];
  std::memcpy(c, &count, 4);
  TXORScrambler().Scramble(c, 4);
  std::memcpy(b.data() + at, c, 4);
}

// Each case must make StgOpen answer stgBadHeader: a short or empty file, a cut directory, a count
// that is huge or negative, or a data size made negative or beyond the file through its high
// bytes.
const Damage kDamages[] = {
    {"header_truncated", stgBadHeader, [](std::vector<uint8_t>& b) { b.resize(150); }},
    {"empty_file", stgBadHeader, [](std::vector<uint8_t>& b) { b.clear(); }},
    {"directory_truncated", stgBadHeader, [](std::vector<uint8_t>& b) { b.resize(b.size() - 100); }},
    {"directory_count_huge", stgBadHeader, [](std::vector<uint8_t>& b) { SetDirectoryCount(b, 0x7FFFFFFF); }},
    {"directory_count_negative", stgBadHeader, [](std::vector<uint8_t>& b) { SetDirectoryCount(b, 0xFFFFFFFF); }},
    {"data_size_negative", stgBadHeader, [](std::vector<uint8_t>& b) { b[195] = 0x80; }},
    {"data_size_beyond_file", stgBadHeader, [](std::vector<uint8_t>& b) { b[194] = 0x7F; }},
};

class StgDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(StgDamage, OpenAnswersACode) {
  TScratchFolder folder;
  const std::string file = folder.File("d.stg");
  TStgWriterOptions options;
  WriteStorage(file, options, SampleItems());
  auto bytes = ReadFileBytes(file);
  GetParam().apply(bytes);
  WriteFileBytes(file, bytes);
  TStgHandle handle = nullptr;
  // Open answers with a code instead of throwing, and leaves handle null.
  EXPECT_EQ(GetParam().openCode, StgOpen(file, "", handle));
  EXPECT_EQ(nullptr, handle);
}

INSTANTIATE_TEST_SUITE_P(Cases, StgDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Stg, DamagedEntriesFailExtractionWithoutLeavingFiles) {
  TScratchFolder folder;
  const std::string file = folder.File("e.stg");
  TStgWriterOptions options;
  // With packed and scrambled, each region has a source header at 2, a scrambler header at 10 and
  // a zip header at 18, and its data starts at 26.
  options.Flags = sfPacked | sfScrambled;
  WriteStorage(file, options, SampleItems());
  std::vector<uint8_t> bytes = ReadFileBytes(file);
  TwbFileStg probe;
  ASSERT_EQ(stgOk, probe.Open(file, ""));
  const int32_t first = probe.Directory()[0].second->RegionOffset();
  const int32_t second = probe.Directory()[1].second->RegionOffset();
  const int32_t fifth = probe.Directory()[4].second->RegionOffset();
  probe.Close();
  bytes[static_cast<size_t>(first + 40)] ^= 0xFF;           // corrupt zlib data of entry 10
  // Headers: source at 2, scrambler at 10, zip at 18 (plain size, packed size).
  bytes[static_cast<size_t>(second + 20)] ^= 0x01;  // wrong plain size of entry 11
  bytes[static_cast<size_t>(fifth + 25)] = 0x40;    // packed size beyond the file, entry 14
  WriteFileBytes(file, bytes);
  TStgHandle handle = nullptr;
  ASSERT_EQ(stgOk, StgOpen(file, "", handle));
  // Entries 10, 11 and 14 each carry one kind of damage and must fail with stgExtractFailed
  // without leaving a target.
  for (int32_t id : {10, 11, 14}) {
    const std::string target = folder.File("out" + std::to_string(id));
    EXPECT_EQ(stgExtractFailed, StgExtract(handle, id, target)) << id;
    EXPECT_FALSE(testing_util::Exists(target)) << id;
  }
  // Damage in one region does not affect others; the empty entry 12 still extracts.
  EXPECT_EQ(stgOk, StgExtract(handle, 12, folder.File("fine")));
  StgClose(handle);
}

TEST(Stg, WriterRemovesUnfinishedFile) {
  TScratchFolder folder;
  const std::string file = folder.File("unfinished.stg");
  {
    TStgWriter writer(file, TStgWriterOptions{});
    TStgEntrySpec spec;
    // The writer is destroyed without Finish, which must remove the half-written file.
    writer.AddEntry(spec, "abc", 3);
  }
  EXPECT_FALSE(testing_util::Exists(file));
}

}  // namespace
}  // namespace satchel
