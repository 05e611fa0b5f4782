/*
 * Tests the layered region format: TPipedFile stacks a source filter under optional XOR, Blowfish
 * and zip filters chosen by flag bits, writes an 8-byte size header per filter after a 2-byte
 * prefix, then the stored bytes. Each test writes a region through OpenWrite, Top().Write and
 * Close, then either inspects header fields at fixed offsets or reads it back through OpenRead and
 * the pipeline. Damaged regions must raise ESatchelError instead of yielding wrong bytes, and
 * ExtractTo must replace the target or leave no file at all.
 */
#include "storage/pipeline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/crypt_filter.h"
#include "storage/errors.h"
#include "storage/fifo.h"
#include "storage/zip_filter.h"
#include "storage/zlib_streams.h"
#include "storage_test_util.h"

namespace satchel {
namespace {

using testing_util::MixedData;

// Copies four bytes into a host-order int32; memcpy avoids any alignment demand on the offset.
int32_t Le32(const std::vector<uint8_t>& v, size_t at) {
  int32_t x;
  std::memcpy(&x, v.data() + at, 4);
  return x;
}

// Writes data into a fresh region (as the storage writer does: 32764-byte
// pieces from the start) and returns the region bytes.
std::vector<uint8_t> WriteRegion(uint8_t flags, const std::vector<uint8_t>& data, const std::string& password = "pw") {
  TMemoryStream region;
  {
    // The scope makes piped go away before region.Data() is taken, so nothing it owns can still
    // touch the stream.
    TPipedFile piped(password, false, flags, &region);
    piped.OpenWrite();
    // For 40001 bytes this writes 32764 and then 7237; for 0 bytes the loop never runs and only
    // Close produces the headers.
    for (size_t at = 0; at < data.size(); at += 32764) {
      const int32_t n = static_cast<int32_t>(std::min<size_t>(32764, data.size() - at));
      // Each piece must be accepted whole, because a short count would leave bytes unwritten.
      EXPECT_EQ(n, piped.Top().Write(data.data() + at, n));
    }
    piped.Close();
  }
  return region.Data();
}

// The view borrows region's bytes, so region must outlive piped; CopyTo pulls every plain byte off
// the top filter.
std::vector<uint8_t> ReadRegion(uint8_t flags, const std::vector<uint8_t>& region, const std::string& password = "pw") {
  TMemoryViewStream in(region.data(), static_cast<int32_t>(region.size()));
  TPipedFile piped(password, false, flags, &in);
  piped.OpenRead();
  TMemoryStream out;
  piped.Pipeline().CopyTo(out);
  return out.Data();
}

// Counts the low three flag bits, one per optional filter, each of which adds an 8-byte header.
int Popcount(uint8_t f) { return (f & 1) + ((f >> 1) & 1) + ((f >> 2) & 1); }

class PipelineFlags : public ::testing::TestWithParam<int> {};

TEST_P(PipelineFlags, LayoutAndRoundTrip) {
  const uint8_t flags = static_cast<uint8_t>(GetParam());
  // The sizes cover an empty entry, a single small piece, exactly one 32764-byte piece, a piece
  // plus an unaligned tail, and several pieces; each size is also the seed.
  for (size_t size : {0u, 13u, 32764u, 40001u, 150000u}) {
    const auto data = MixedData(size, static_cast<uint32_t>(size));
    const auto region = WriteRegion(flags, data);
    // The 2-byte prefix plus the 8-byte source header gives 10. With all three bits set this is 10
    // + 24 = 34.
    const int32_t dataOffset = 10 + 8 * Popcount(flags);
    ASSERT_GE(region.size(), static_cast<size_t>(dataOffset));
    // The source header at 2 records exactly the stored bytes after DataOffset.
    EXPECT_EQ(static_cast<int32_t>(region.size()) - dataOffset, Le32(region, 6)) << size;
    // The top header records the plain size.
    EXPECT_EQ(static_cast<int32_t>(size), Le32(region, static_cast<size_t>(dataOffset - 8))) << size;
    EXPECT_EQ(data, ReadRegion(flags, region)) << "flags " << int(flags) << " size " << size;
  }
}

// Values 0 through 7 cover every combination of the three filter bits.
INSTANTIATE_TEST_SUITE_P(AllCombinations, PipelineFlags, ::testing::Range(0, 8));

TEST(Pipeline, HeadersOfAllThreeFilters) {
  const auto data = MixedData(5000);
  const auto region = WriteRegion(pfZip | pfBlowfish | pfXorScramble, data);
  TMemoryViewStream in(region.data(), static_cast<int32_t>(region.size()));
  TPipedFile piped("pw", false, pfZip | pfBlowfish | pfXorScramble, &in);
  EXPECT_EQ(34, piped.DataOffset());
  TPipeline& p = piped.Pipeline();
  // The source filter plus three optional filters. Filter 1 is Blowfish and filter 3 is zip, so
  // zip sits on top, directly under the caller.
  ASSERT_EQ(4u, p.FilterCount());
  EXPECT_NE(nullptr, dynamic_cast<TBlowFishFilter*>(&p.Filter(1)));
  EXPECT_NE(nullptr, dynamic_cast<TZipFilter*>(&p.Filter(3)));
  // HeaderOffset(i) steps by 8 from 2 (source, Blowfish, XOR, zip headers at 2, 10, 18, 26). An
  // index past the last filter gives 34, the DataOffset.
  EXPECT_EQ(2, p.HeaderOffset(-1));
  EXPECT_EQ(10, p.HeaderOffset(0));
  EXPECT_EQ(18, p.HeaderOffset(1));
  EXPECT_EQ(26, p.HeaderOffset(2));
  EXPECT_EQ(34, p.HeaderOffset(7));
  // Zip's header starts at 26, so its packed size is the second field at 30.
  const int32_t zipPacked = Le32(region, 30);
  // XOR passes sizes through; Blowfish pads to whole blocks.
  EXPECT_EQ(zipPacked, Le32(region, 18));
  EXPECT_EQ(zipPacked, Le32(region, 22));
  EXPECT_EQ(zipPacked, Le32(region, 10));
  // Blowfish's packed size is its plain size rounded up to whole 8-byte blocks, e.g. 1001 becomes
  // 1008 and 1000 stays 1000.
  EXPECT_EQ((zipPacked + 7) / 8 * 8, Le32(region, 14));
  EXPECT_EQ(Le32(region, 14), Le32(region, 6));
  EXPECT_EQ(0, region[0]);  // the prefix is left to the storage writer
}

TEST(Pipeline, ZipOnlyRegion) {
  const auto data = MixedData(70000);
  const auto region = WriteRegion(pfZip, data);
  // With zip alone, the zlib stream starts right after the source and zip headers at offset 18;
  // these are its first two bytes.
  EXPECT_EQ(0x78, region[18]);
  EXPECT_EQ(0x9C, region[19]);
  // The zip header at 10 holds the plain size, and its packed size at 14 covers everything after
  // offset 18.
  EXPECT_EQ(70000, Le32(region, 10));
  EXPECT_EQ(static_cast<int32_t>(region.size()) - 18, Le32(region, 14));
  EXPECT_EQ(Le32(region, 14), Le32(region, 2));  // source: plain = packed = stored
  EXPECT_EQ(Le32(region, 14), Le32(region, 6));
}

TEST(Pipeline, EmptyZipEntryStoresNothing) {
  const auto region = WriteRegion(pfZip, {});
  // An empty zip entry writes only the 18 header bytes and no zlib stream; every size field after
  // the prefix is zero.
  ASSERT_EQ(18u, region.size());
  for (size_t i = 2; i < 18; ++i) EXPECT_EQ(0, region[i]) << i;
  TMemoryViewStream in(region.data(), 18);
  // An empty password is enough here because no Blowfish layer is present.
  TPipedFile piped("", false, pfZip, &in);
  piped.OpenRead();
  uint8_t b[4];
  // A read at the end keeps returning 0 rather than failing, even on repeated calls.
  EXPECT_EQ(0, piped.Top().Read(b, 4));
  EXPECT_EQ(0, piped.Top().Read(b, 4));
}

TEST(Pipeline, PlainRegionCopiesStoredBytesUnchanged) {
  const auto data = MixedData(1234);
  const auto region = WriteRegion(0, data);
  // With flags 0 only the source header precedes the data, so the stored bytes are the input
  // verbatim from offset 10.
  ASSERT_EQ(10u + 1234u, region.size());
  EXPECT_EQ(0, std::memcmp(region.data() + 10, data.data(), data.size()));
}

TEST(Pipeline, SourceFilterStopsAtPackedSize) {
  // Twenty bytes follow the header, but the size fields written below claim only 5, so reads must
  // stop there.
  std::vector<uint8_t> region(10 + 20, 0xAB);
  const int32_t sizes[2] = {5, 5};
  std::memcpy(region.data() + 2, sizes, 8);
  TMemoryViewStream in(region.data(), static_cast<int32_t>(region.size()));
  TPipedFile piped("", false, 0, &in);
  piped.OpenRead();
  uint8_t b[20];
  EXPECT_EQ(5, piped.Top().Read(b, 20));
  EXPECT_EQ(0, piped.Top().Read(b, 20));
}

TEST(Pipeline, SourceFilterWithoutStreamAborts) {
  // A default-constructed source filter has no stream attached, and both directions throw EAbort
  // instead of touching one.
  TSourceFilter f;
  uint8_t b[1];
  EXPECT_THROW(f.Read(b, 1), EAbort);
  EXPECT_THROW(f.Write(b, 1), EAbort);
}

TEST(BlowFishFilter, ThirteenBytesStoreSixteen) {
  const auto data = MixedData(13);
  const auto region = WriteRegion(pfBlowfish, data);
  // 13 plain bytes pad up to two 8-byte blocks, so 18 header bytes plus 16 stored bytes.
  ASSERT_EQ(18u + 16u, region.size());
  EXPECT_EQ(13, Le32(region, 10));
  EXPECT_EQ(16, Le32(region, 14));
  EXPECT_EQ(data, ReadRegion(pfBlowfish, region));
  // The wrong password gives other bytes (only a layer above can notice).
  EXPECT_NE(data, ReadRegion(pfBlowfish, region, "other"));
}

// One 40001-byte write leaves 7241 bytes pending, because only 32760 bytes (4095 whole blocks)
// reach the stream: 40001 - 32760 = 7241. Close must flush and pad this tail, or the region would
// lose it.
TEST(BlowFishFilter, UnalignedWriteKeepsTheTailPending) {
  TMemoryStream region;
  TPipedFile piped("pw", false, pfBlowfish, &region);
  piped.OpenWrite();
  const auto data = MixedData(40001);
  auto& filter = dynamic_cast<TBlowFishFilter&>(piped.Top());
  EXPECT_EQ(40001, filter.Write(data.data(), 40001));
  EXPECT_EQ(7241, filter.PendingCount());
  EXPECT_EQ(18 + 32760, region.GetSize());
  piped.Close();
  EXPECT_EQ(0, filter.PendingCount());
  EXPECT_EQ(data, ReadRegion(pfBlowfish, region.Data()));
}

TEST(BlowFishFilter, UnalignedReadKeepsDecryptedRest) {
  const auto data = MixedData(70000);
  const auto region = WriteRegion(pfBlowfish, data);
  TMemoryViewStream in(region.data(), static_cast<int32_t>(region.size()));
  TPipedFile piped("pw", false, pfBlowfish, &in);
  piped.OpenRead();
  auto& filter = dynamic_cast<TBlowFishFilter&>(piped.Top());
  std::vector<uint8_t> out(32764);
  ASSERT_EQ(32764, filter.Read(out.data(), 32764));
  // Delivering 32764 plain bytes takes 4096 whole blocks, so 32768 bytes come from the source and
  // 32768 - 32764 = 4 decrypted bytes stay pending for the next read.
  EXPECT_EQ(32768, piped.Pipeline().Filter(0).BytesRead());
  EXPECT_EQ(4, filter.PendingCount());
  EXPECT_EQ(0, std::memcmp(out.data(), data.data(), out.size()));
}

// --- damaged regions ---------------------------------------------------------

struct Damage {
  const char* name;
  uint8_t flags;
  void (*apply)(std::vector<uint8_t>&);
};

// Size fields are patched one byte at a time on the host-order layout: byte 12 is the third byte
// of zip's plain size (+65536), and byte 15 and byte 11 change packed or plain size by 256. The
// "too small" and "trailing" cases change all three matching size fields together so the headers
// stay consistent and only the zlib stream is cut or followed by extra bytes. Byte 30 lies in the
// first encrypted block of a zip-plus-Blowfish region, whose data starts at 26.
const Damage kDamages[] = {
    {"plain_truncated", 0, [](std::vector<uint8_t>& r) { r.resize(r.size() - 1); }},
    {"zip_truncated", pfZip, [](std::vector<uint8_t>& r) { r.resize(r.size() - 10); }},
    {"all_truncated", pfZip | pfBlowfish | pfXorScramble, [](std::vector<uint8_t>& r) { r.resize(r.size() - 3); }},
    {"blowfish_truncated", pfBlowfish, [](std::vector<uint8_t>& r) { r.resize(r.size() - 8); }},
    {"zip_body_corrupt", pfZip, [](std::vector<uint8_t>& r) { for (size_t i = 40; i < r.size(); i += 50) r[i] ^= 0x5A; }},
    {"zip_plain_size_too_big", pfZip, [](std::vector<uint8_t>& r) { r[12] += 1; }},
    {"zip_packed_size_too_small", pfZip, [](std::vector<uint8_t>& r) { r[14] -= 5; r[2] -= 5; r[6] -= 5; r.resize(r.size() - 5); }},
    {"zip_packed_size_too_big", pfZip, [](std::vector<uint8_t>& r) { r[15] += 1; }},
    {"zip_trailing_bytes", pfZip, [](std::vector<uint8_t>& r) { r[14] += 3; r[2] += 3; r[6] += 3; r.insert(r.end(), {1, 2, 3}); }},
    {"zip_plain_size_too_small", pfZip, [](std::vector<uint8_t>& r) { r[11] -= 1; }},
    {"negative_plain_size", 0, [](std::vector<uint8_t>& r) { r[5] = 0x80; }},
    {"source_size_beyond_data", 0, [](std::vector<uint8_t>& r) { r[9] = 0x40; r[5] = 0x40; }},
    {"header_only", pfZip | pfBlowfish, [](std::vector<uint8_t>& r) { r.resize(12); }},
    {"wrong_password_under_zip", pfZip | pfBlowfish, [](std::vector<uint8_t>& r) { r[30] ^= 1; }},
};

class RegionDamage : public ::testing::TestWithParam<Damage> {};

// ReadRegion has to throw ESatchelError instead of returning bytes, so damage never reaches a
// caller as apparently valid data.
TEST_P(RegionDamage, RaisesInsteadOfDeliveringBadData) {
  const Damage& d = GetParam();
  auto region = WriteRegion(d.flags, MixedData(50000));
  d.apply(region);
  EXPECT_THROW(ReadRegion(d.flags, region), ESatchelError);
}

// Each instance is named after its Damage entry, so a failure names the broken case.
INSTANTIATE_TEST_SUITE_P(Cases, RegionDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// --- ExtractTo -----------------------------------------------------------------

void MakeReadOnly(const std::string& name) {
#ifdef _WIN32
  // The target is made read-only with each platform's own chmod, so ExtractTo has to get past that
  // to write.
  _chmod(name.c_str(), _S_IREAD);
#else
  chmod(name.c_str(), 0444);
#endif
}

TEST(PipedFile, ExtractToOverwritesReadOnlyFile) {
  testing_util::TScratchFolder folder;
  const std::string target = folder.File("target.bin");
  // The existing file is larger than the new data, so an exact match below also shows that
  // ExtractTo truncates it.
  testing_util::WriteFileBytes(target, std::vector<uint8_t>(100000, 1));
  MakeReadOnly(target);
  const auto data = MixedData(3000);
  const auto region = WriteRegion(pfZip | pfXorScramble, data);
  TMemoryViewStream in(region.data(), static_cast<int32_t>(region.size()));
  // No password is needed because XOR and zip take none.
  TPipedFile piped("", false, pfZip | pfXorScramble, &in);
  piped.OpenRead();
  piped.ExtractTo(target);
  EXPECT_EQ(data, testing_util::ReadFileBytes(target));
}

TEST(PipedFile, ExtractToEmptyEntryMakesEmptyFile) {
  testing_util::TScratchFolder folder;
  const auto region = WriteRegion(pfZip, {});
  TMemoryViewStream in(region.data(), static_cast<int32_t>(region.size()));
  TPipedFile piped("", false, pfZip, &in);
  piped.OpenRead();
  // An empty entry must still create the file, with zero bytes.
  piped.ExtractTo(folder.File("empty"));
  ASSERT_TRUE(testing_util::Exists(folder.File("empty")));
  EXPECT_TRUE(testing_util::ReadFileBytes(folder.File("empty")).empty());
}

TEST(PipedFile, FailedExtractionLeavesNoFile) {
  testing_util::TScratchFolder folder;
  auto region = WriteRegion(pfZip, MixedData(100000));
  // Dropping the last 100 bytes cuts off the zlib stream, so extraction has to throw partway
  // through.
  region.resize(region.size() - 100);
  TMemoryViewStream in(region.data(), static_cast<int32_t>(region.size()));
  TPipedFile piped("", false, pfZip, &in);
  piped.OpenRead();
  EXPECT_THROW(piped.ExtractTo(folder.File("broken")), ESatchelError);
  // A failed extraction must not leave a partial target behind.
  EXPECT_FALSE(testing_util::Exists(folder.File("broken")));
}

}  // namespace
}  // namespace satchel
