/*
 * Tests the zlib compression and decompression stream adapters over in-memory streams. Deflate
 * pushes plain bytes through TCompressionStream in growing write sizes, and InflateAll pulls them
 * back through TDecompressionStream in fixed chunks until Read returns 0; most tests build on that
 * pair. Further cases check agreement with zlib's own uncompress, end-of-stream behaviour with
 * trailing bytes, a table of damaged streams, forward-only seeking and wrong-direction calls. The
 * last test checks that each adapter keeps its own position in a shared inner stream.
 */
#include "storage/zlib_streams.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/stream.h"

namespace satchel {
namespace {

// Deterministic input from a 32-bit linear congruential sequence seeded with 12345; the unsigned
// multiply wraps modulo 2^32 by definition. Blocks with an even i / 4096 get letters, and odd
// blocks get the top byte of x.
std::vector<uint8_t> Sample(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    // Half text-like, half noise: compressible but not trivially.
    v[i] = (i / 4096) % 2 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>('a' + (i * 7 + i / 13) % 26);
  }
  return v;
}

// Write sizes follow step = 3 * step + 1, giving 1, 4, 13, 40, 121, ... until the input runs out.
// Each Write must report the whole count as taken, and GetPosition must count uncompressed bytes.
// The bytes are returned only after Finish, which writes the stream's end.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& plain, TCompressionLevel level = clDefault) {
  TMemoryStream out;
  TCompressionStream z(level, out);
  // Uneven writes exercise the 64 KiB output area.
  size_t at = 0, step = 1;
  while (at < plain.size()) {
    const size_t n = std::min(step, plain.size() - at);
    EXPECT_EQ(static_cast<int32_t>(n), z.Write(plain.data() + at, static_cast<int32_t>(n)));
    at += n;
    step = step * 3 + 1;
  }
  EXPECT_EQ(static_cast<int32_t>(plain.size()), z.GetPosition());
  z.Finish();
  return out.Data();
}

// Loops until Read returns 0; an exception from Read propagates to the caller, which the damage
// tests rely on.
std::vector<uint8_t> InflateAll(const std::vector<uint8_t>& packed, size_t chunk = 5000) {
  TMemoryViewStream in(packed.data(), static_cast<int32_t>(packed.size()));
  TDecompressionStream z(in);
  std::vector<uint8_t> out, buf(chunk);
  for (;;) {
    const int32_t n = z.Read(buf.data(), static_cast<int32_t>(buf.size()));
    if (n == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  return out;
}

TEST(ZlibStreams, RoundTripAtEveryLevel) {
  const auto plain = Sample(300000);
  for (auto level : {clNone, clFastest, clDefault, clMax}) {
    const auto packed = Deflate(plain, level);
    EXPECT_EQ(plain, InflateAll(packed)) << level;
    // A standard inflater agrees with the adapter's output.
    std::vector<uint8_t> check(plain.size());
    // The buffer holds exactly plain.size() bytes, so Z_OK means the full stream, checksum
    // included, decoded to exactly that many bytes.
    uLongf len = static_cast<uLongf>(check.size());
    ASSERT_EQ(Z_OK, uncompress(check.data(), &len, packed.data(), static_cast<uLong>(packed.size())));
    EXPECT_EQ(plain, check);
  }
}

TEST(ZlibStreams, DefaultLevelStartsWith789C) {
  const auto packed = Deflate(Sample(1000));
  ASSERT_GE(packed.size(), 2u);
  EXPECT_EQ(0x78, packed[0]);
  EXPECT_EQ(0x9C, packed[1]);
}

TEST(ZlibStreams, EmptyInputStillMakesAValidStream) {
  // Finish with no writes still emits a header and trailer, so the output is non-empty and
  // inflates to nothing.
  const auto packed = Deflate({});
  EXPECT_FALSE(packed.empty());
  EXPECT_TRUE(InflateAll(packed).empty());
}

TEST(ZlibStreams, ReadAfterEndReturnsZeroAndTrailingBytesAreLeftAlone) {
  const auto plain = Sample(1000);
  auto packed = Deflate(plain);
  const size_t streamLength = packed.size();
  packed.insert(packed.end(), {1, 2, 3, 4});  // e.g. the next item of a package
  TMemoryViewStream in(packed.data(), static_cast<int32_t>(packed.size()));
  TDecompressionStream z(in);
  std::vector<uint8_t> buf(5000);
  // One 5000-byte read returns all 1000 bytes, and TotalIn then equals the stream length, so the
  // four appended bytes were not counted as consumed.
  EXPECT_EQ(1000, z.Read(buf.data(), 5000));
  EXPECT_TRUE(z.AtStreamEnd());
  EXPECT_EQ(streamLength, z.TotalIn());
  EXPECT_EQ(0, z.Read(buf.data(), 5000));
}

struct Damage {
  const char* name;
  void (*apply)(std::vector<uint8_t>&);
};

// Each entry mutates a good 100000-byte stream, and the names become test suffixes. The first two
// cut the stream short; the body entry overwrites every fifth byte from index 2.
const Damage kDamages[] = {
    {"truncated", [](std::vector<uint8_t>& v) { v.resize(v.size() / 2); }},
    {"truncated checksum", [](std::vector<uint8_t>& v) { v.resize(v.size() - 2); }},
    {"empty", [](std::vector<uint8_t>& v) { v.clear(); }},
    {"bad header", [](std::vector<uint8_t>& v) { v[0] = 0x12; }},
    {"bad checksum", [](std::vector<uint8_t>& v) { v.back() ^= 0xFF; }},
    {"preset dictionary", [](std::vector<uint8_t>& v) { v = {0x78, 0xBB, 0, 0, 0, 1, 0x4B, 0x04, 0}; }},
    {"corrupt body", [](std::vector<uint8_t>& v) { for (size_t i = 2; i < v.size(); i += 5) v[i] = 0xFF; }},
};

class ZlibDamage : public ::testing::TestWithParam<Damage> {};

// If Read returned 0 on damage, InflateAll would end normally and EXPECT_THROW would fail, so
// every case must surface as EDecompressionError instead.
TEST_P(ZlibDamage, RaisesDataErrorWithoutLooping) {
  auto packed = Deflate(Sample(100000));
  GetParam().apply(packed);
  EXPECT_THROW(InflateAll(packed), EDecompressionError);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZlibDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) {
                           // Parameter names may hold only letters, digits and underscores, so
                           // spaces become underscores.
                           std::string s = info.param.name;
                           for (char& c : s) if (c == ' ') c = '_';
                           return s;
                         });

TEST(ZlibStreams, SeekRestartsAndSkips) {
  const auto plain = Sample(20000);
  const auto packed = Deflate(plain);
  // The zlib stream sits at the start of the source; Seek(0, 0) rewinds to 0.
  TMemoryViewStream in(packed.data(), static_cast<int32_t>(packed.size()));
  TDecompressionStream z(in);
  std::vector<uint8_t> buf(100);
  ASSERT_EQ(100, z.Read(buf.data(), 100));
  // Forward seeks skip by decompressing: 100 bytes read plus 10000 skipped lands at 10100.
  EXPECT_EQ(10100, z.Seek(10000, soFromCurrent));
  ASSERT_EQ(100, z.Read(buf.data(), 100));
  EXPECT_EQ(std::vector<uint8_t>(plain.begin() + 10100, plain.begin() + 10200), buf);
  EXPECT_EQ(0, z.Seek(0, soFromBeginning));
  ASSERT_EQ(100, z.Read(buf.data(), 100));
  EXPECT_EQ(std::vector<uint8_t>(plain.begin(), plain.begin() + 100), buf);
  // Moving forward from 100 to 15000 is allowed. After that, a backward seek to anything but 0, a
  // seek from the end and a negative relative seek all throw, and skipping past the 20000
  // decompressed bytes fails as a read error.
  EXPECT_EQ(15000, z.Seek(15000, soFromBeginning));
  EXPECT_THROW(z.Seek(10, soFromBeginning), EDecompressionError);
  EXPECT_THROW(z.Seek(0, soFromEnd), EDecompressionError);
  EXPECT_THROW(z.Seek(-1, soFromCurrent), EDecompressionError);
  EXPECT_THROW(z.Seek(plain.size() + 1, soFromBeginning), EReadError);
}

TEST(ZlibStreams, WrongDirectionIsRejected) {
  TMemoryStream s;
  uint8_t b[4] = {};
  {
    TCompressionStream c(clDefault, s);
    EXPECT_THROW(c.Read(b, 4), ECompressionError);
    EXPECT_THROW(c.Seek(1, soFromCurrent), ECompressionError);
    c.Abandon();
  }
  EXPECT_EQ(0, s.GetSize());  // abandoned: nothing written
  const auto packed = Deflate(Sample(10));
  TMemoryViewStream in(packed.data(), static_cast<int32_t>(packed.size()));
  TDecompressionStream d(in);
  EXPECT_THROW(d.Write(b, 4), EDecompressionError);
}

TEST(ZlibStreams, AdaptersKeepTheirOwnPositionInTheInnerStream) {
  const auto plain = Sample(200000);
  TMemoryStream shared;
  // The compressed data starts after this 4-byte prefix, at position 4.
  shared.WriteBuffer("HEAD", 4);
  {
    TCompressionStream c(clDefault, shared);
    c.Write(plain.data(), static_cast<int32_t>(plain.size()));
    shared.SetPosition(0);  // somebody else moves the stream in between
    // Finish still writes where the adapter left off rather than at position 0, so the HEAD prefix
    // survives.
    c.Finish();
  }
  EXPECT_EQ(0, std::memcmp(shared.Data().data(), "HEAD", 4));
  shared.SetPosition(4);
  TDecompressionStream d(shared);
  std::vector<uint8_t> out(plain.size());
  ASSERT_EQ(1000, d.Read(out.data(), 1000));
  // Moving the shared stream in the middle of reading does not disturb the decompressor, which
  // continues from its own source position.
  shared.SetPosition(0);
  ASSERT_EQ(static_cast<int32_t>(plain.size()) - 1000, d.Read(out.data() + 1000, static_cast<int32_t>(plain.size()) - 1000));
  EXPECT_EQ(plain, out);
}

}  // namespace
}  // namespace satchel
