/*
 * Tests the block-chained FIFO buffer: its block-size clamping, ordering across blocks, and the
 * flags that recycle or release consumed blocks. Also tests TConnectedStream as a window onto a
 * base stream starting at an offset, and the XOR scrambler's fixed output for zeroed buffers.
 */
#include "storage/fifo.h"

#include <gtest/gtest.h>

#include <vector>

#include "storage/errors.h"
#include "storage/scrambler.h"
#include "storage/stream.h"

namespace satchel {
namespace {

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  // The i / 256 term shifts the pattern every 256 bytes, so a block returned in the wrong place
  // does not match by chance.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + i / 256);
  return v;
}

struct SizeCase {
  int32_t min, max;
  int flags;
  int32_t wantMin, wantMax;
};

TEST(FIFOBuffer, BlockSizeRules) {
  // Cases with min 0, min above max, or max above 262144 fall back to 255 and 0xFFFF. Flag 2 turns
  // (100, 1000) into 100 for both sizes.
  const SizeCase cases[] = {
      {0, 0, 0, 255, 0xFFFF},       {100, 50, 0, 255, 0xFFFF},     {1, 262144, 0, 1, 262144},
      {300000, 300000, 0, 255, 0xFFFF}, {32768, 32768, 3, 32768, 32768}, {100, 1000, 2, 100, 100},
  };
  for (const auto& c : cases) {
    TFIFOBuffer f(c.min, c.max, c.flags);
    EXPECT_EQ(c.wantMin, f.MinBlockSize()) << c.min << "/" << c.max;
    EXPECT_EQ(c.wantMax, f.MaxBlockSize()) << c.min << "/" << c.max;
    EXPECT_EQ(0, f.BlockCount());
  }
}

TEST(FIFOBuffer, RecyclingBufferKeepsItsBlocks) {
  TFIFOBuffer f(32768, 32768, 3);
  const auto data = Counting(40000);
  f.Put(data.data(), 40000);
  // 40000 bytes in 32768-byte blocks need 2 blocks, 65536 bytes of capacity.
  EXPECT_EQ(2, f.BlockCount());
  EXPECT_EQ(65536, f.Capacity());
  std::vector<uint8_t> out(40000);
  f.Get(out.data(), 40000);
  EXPECT_EQ(data, out);
  EXPECT_EQ(0, f.Count());
  EXPECT_EQ(0, f.ReadOffset());
  // With flags 3 the emptied buffer keeps both blocks, and its read offset returns to 0.
  EXPECT_EQ(2, f.BlockCount());
}

TEST(FIFOBuffer, InterleavedPutGetKeepsOrderAcrossBlocks) {
  for (int flags : {0, 1, 3, 4}) {
    TFIFOBuffer f(100, 300, flags);
    const auto data = Counting(50000);
    std::vector<uint8_t> out;
    size_t put = 0, step = 1;
    while (out.size() < data.size()) {
      // Put sizes range from 1 to 1500 and get sizes from 1 to 1200 as step grows. Once every byte
      // is put, the remainder is drained.
      const size_t n = std::min(step * 37 % 1500 + 1, data.size() - put);
      if (n) f.Put(data.data() + put, static_cast<int32_t>(n));
      put += n;
      const int32_t take = std::min<int32_t>(f.Count(), static_cast<int32_t>(step * 53 % 1200 + 1));
      std::vector<uint8_t> piece(static_cast<size_t>(take));
      f.Get(piece.data(), take);
      out.insert(out.end(), piece.begin(), piece.end());
      if (put == data.size() && f.Count() > 0) {
        std::vector<uint8_t> rest(static_cast<size_t>(f.Count()));
        f.Get(rest.data(), f.Count());
        out.insert(out.end(), rest.begin(), rest.end());
      }
      ++step;
    }
    EXPECT_EQ(data, out) << flags;
    // Recycling or releasing buffers reuse consumed space; a plain one only grows.
    if (flags & 5) {
      EXPECT_LE(f.Capacity(), 20000) << flags;
    }
  }
}

TEST(FIFOBuffer, ReleaseFreesEveryBlockWhenEmptied) {
  TFIFOBuffer f(256, 256, 4);
  const auto data = Counting(1000);
  f.Put(data.data(), 1000);
  // 1000 bytes in 256-byte blocks fill at least 4 blocks.
  EXPECT_GE(f.BlockCount(), 4);
  std::vector<uint8_t> out(1000);
  f.Get(out.data(), 600);
  // After 600 bytes are read, at least the two fully consumed blocks must be freed.
  EXPECT_LT(f.BlockCount(), 4);
  f.Get(out.data() + 600, 400);
  EXPECT_EQ(data, out);
  EXPECT_EQ(0, f.BlockCount());
  EXPECT_EQ(0, f.Capacity());
}

TEST(FIFOBuffer, GetBeyondCountFailsAndKeepsData) {
  TFIFOBuffer f(0, 0, 0);
  const uint8_t in[3] = {1, 2, 3};
  f.Put(in, 3);
  uint8_t out[4] = {};
  try {
    // Asks for 4 of the 3 stored bytes. The failed Get must throw and leave the count and the
    // bytes untouched.
    f.Get(out, 4);
    FAIL();
  } catch (const ESatchelError& e) {
    EXPECT_STREQ("Read beyond end of FIFO buffer", e.what());
  }
  EXPECT_EQ(3, f.Count());
  f.Get(out, 3);
  EXPECT_EQ(3, out[2]);
}

TEST(ConnectedStream, PresentsAWindow) {
  TMemoryStream base(std::vector<uint8_t>(1000, 7));
  base.Data()[204] = 42;
  // The window starts at offset 204: its size is 1000 - 204 = 796, and position 0 maps to base
  // byte 204.
  TConnectedStream s(base, 204);
  EXPECT_EQ(204, base.GetPosition());
  EXPECT_EQ(796, s.GetSize());
  EXPECT_EQ(796, s.Seek(0, soFromEnd));
  // Seeking the window also moves the base stream, to the window's end plus 204.
  EXPECT_EQ(1000, base.GetPosition());
  EXPECT_EQ(10, s.Seek(10, soFromBeginning));
  EXPECT_EQ(15, s.Seek(5, soFromCurrent));
  EXPECT_EQ(15, s.Seek(99, 9));  // other origins move nothing
  s.SetPosition(0);
  uint8_t b = 0;
  ASSERT_EQ(1, s.Read(&b, 1));
  EXPECT_EQ(42, b);
}

// --- scrambler -------------------------------------------------------------

TEST(XORScrambler, WordGrid) {
  struct Case {
    int length;
    std::vector<uint8_t> expected;  // of an all-zero buffer
  };
  const Case cases[] = {
      {3, {0x00, 0x8E, 0x8E}},
      {4, {0x8E, 0x9F, 0x82, 0x88}},
      {5, {0x8E, 0x9F, 0x82, 0x88, 0x00}},
      {7, {0x8E, 0x9F, 0x82, 0x88, 0x00, 0x8E, 0x8E}},
      {8, {0x8E, 0x9F, 0x82, 0x88, 0x8E, 0x9F, 0x82, 0x88}},
  };
  // One scrambler serves every length, so its output must not depend on earlier calls.
  TXORScrambler x;
  for (const auto& c : cases) {
    std::vector<uint8_t> buf(static_cast<size_t>(c.length), 0);
    x.Scramble(buf.data(), c.length);
    EXPECT_EQ(c.expected, buf) << c.length;
    x.Unscramble(buf.data(), c.length);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<size_t>(c.length), 0), buf);
  }
  // A directory record: 36 words, the last byte untouched.
  std::vector<uint8_t> record(145, 0);
  x.Scramble(record.data(), 145);
  EXPECT_EQ(0x88, record[143]);
  EXPECT_EQ(0x00, record[144]);
}

}  // namespace
}  // namespace satchel
