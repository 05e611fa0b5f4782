/*
 * Checks the Blowfish cipher against published single-block and CBC vectors. It also covers the
 * key rules (empty keys, the 72-byte limit), chaining across calls, the password helpers, and
 * TDeCryptStream, which deciphers whole 8-byte blocks from a source but exposes only a smaller
 * logical size. A second group rebuilds the package pipeline: zlib compression, then
 * EncipherPadded, then TDeCryptStream feeding TDecompressionStream. It checks that wrong passwords
 * and cut ciphertext surface as ESatchelError.
 */
#include "storage/blowfish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/crypt_stream.h"
#include "storage/errors.h"
#include "storage/stream.h"
#include "storage/zlib_streams.h"

namespace satchel {
namespace {

std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> out;
  // Reads two digits at a time, so an odd trailing digit is dropped. "4EF9" gives {0x4E, 0xF9}.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Keys go to TBlowfish as std::string, which keeps any zero bytes the hex yields.
std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

struct Vector {
  const char* key;    // hex
  const char* plain;  // hex
  const char* cipher; // hex
};

// Eric Young's published Blowfish ECB vectors, plus Schneier's variable-key one.
const Vector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"6162636465666768696A6B6C6D6E6F707172737475767778797A", "424C4F5746495348", "324ED0FEF413A203"},
};

class BlowfishVectors : public ::testing::TestWithParam<Vector> {};

TEST_P(BlowfishVectors, EncryptsAndDecryptsOneBlock) {
  const Vector& v = GetParam();
  TBlowfish bf(Bytes(Hex(v.key)));
  std::vector<uint8_t> block = Hex(v.plain);
  // The same buffer is encrypted and then decrypted with one key schedule, so both directions are
  // checked against each vector.
  bf.CryptBlock(block.data(), true);
  EXPECT_EQ(block, Hex(v.cipher));
  bf.CryptBlock(block.data(), false);
  EXPECT_EQ(block, Hex(v.plain));
}

INSTANTIATE_TEST_SUITE_P(Published, BlowfishVectors, ::testing::ValuesIn(kVectors));

TEST(Blowfish, CbcMatchesPublishedVector) {
  TBlowfish bf(Bytes(Hex("0123456789ABCDEFF0E1D2C3B4A59687")));
  // The 8-byte initial chain is set before Encrypt, so the first block is chained from it and not
  // from zeros.
  bf.SetChain(Hex("FEDCBA9876543210").data());
  std::vector<uint8_t> data(32, 0);
  // The 28-character text is copied with its terminating NUL, 29 bytes, and the zero fill makes
  // four whole blocks of 32.
  std::memcpy(data.data(), "7654321 Now is the time for ", 29);
  bf.Encrypt(data.data(), 32);
  EXPECT_EQ(data, Hex("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"));
}

TEST(Blowfish, EmptyKeyKeepsInitialTables) {
  TBlowfish unkeyed;
  TBlowfish reset("something");
  // SetKey("") leaves the tables equal to those of an object never keyed. A one-byte zero key, by
  // contrast, does run the key schedule.
  reset.SetKey("");
  TBlowfish zeroKey(std::string(1, '\0'));
  uint8_t a[8] = {}, b[8] = {}, c[8] = {};
  unkeyed.CryptBlock(a, true);
  reset.CryptBlock(b, true);
  zeroKey.CryptBlock(c, true);
  EXPECT_EQ(0, std::memcmp(a, b, 8));
  EXPECT_NE(0, std::memcmp(a, c, 8));  // a key of one zero byte runs the schedule
  EXPECT_EQ("", unkeyed.GetKey());
}

TEST(Blowfish, OnlyFirst72KeyBytesCount) {
  const std::string key72(72, 'k');
  // The second key differs only after byte 72, so equal ciphertexts show those extra bytes are
  // never used.
  TBlowfish a(key72), b(key72 + "ignored");
  uint8_t x[8] = {1, 2, 3, 4, 5, 6, 7, 8}, y[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  a.CryptBlock(x, true);
  b.CryptBlock(y, true);
  EXPECT_EQ(0, std::memcmp(x, y, 8));
}

TEST(Blowfish, ChainContinuesAcrossCalls) {
  std::vector<uint8_t> data(16);
  for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(i * 7);
  for (bool encrypt : {true, false}) {
    // Fresh objects for each direction make both runs start from the same chain.
    TBlowfish once("pw"), twice("pw");
    std::vector<uint8_t> a = data, b = data;
    once.Crypt(a.data(), 16, encrypt);
    twice.Crypt(b.data(), 8, encrypt);
    twice.Crypt(b.data() + 8, 8, encrypt);
    EXPECT_EQ(a, b);
    // The generic CBC loop over CryptBlock agrees with the inlined one.
    struct Generic : TCryptor64 {
      // TCryptor64's own Crypt is driven here only through CryptBlock, so it must chain exactly as
      // TBlowfish's Crypt does.
      TBlowfish bf{"pw"};
      std::string GetKey() const override { return bf.GetKey(); }
      void SetKey(const std::string& k) override { bf.SetKey(k); }
      void CryptBlock(uint8_t* block, bool enc) override { bf.CryptBlock(block, enc); }
    } generic;
    std::vector<uint8_t> c = data;
    generic.Crypt(c.data(), 16, encrypt);
    EXPECT_EQ(a, c);
  }
}

TEST(Blowfish, TailShorterThanABlockIsLeftAlone) {
  std::vector<uint8_t> data(13, 0x5A);
  TBlowfish bf("pw");
  // 13 bytes hold one whole block, which is encrypted. The 5-byte tail stays as it was.
  bf.Encrypt(data.data(), 13);
  EXPECT_NE(std::vector<uint8_t>(8, 0x5A), std::vector<uint8_t>(data.begin(), data.begin() + 8));
  EXPECT_EQ(std::vector<uint8_t>(5, 0x5A), std::vector<uint8_t>(data.begin() + 8, data.end()));
}

TEST(Blowfish, CryptFromStartResetsChain) {
  TBlowfish bf("pw");
  uint8_t a[8] = {}, b[8] = {};
  // Each call restarts the chain, so the same plaintext gives the same ciphertext twice. Crypt
  // would chain the second block from the first.
  bf.CryptFromStart(a, 8, true);
  bf.CryptFromStart(b, 8, true);
  EXPECT_EQ(0, std::memcmp(a, b, 8));
}

TEST(Blowfish, PasswordRoutinesAreInverse) {
  // The literal is built from a const char*, so it stops at the first NUL and holds only "secret".
  // The resize then fills zeros up to 16 bytes.
  std::string text = "secret\0\0\0\0\0\0\0\0\0\0";  // 16 bytes
  std::vector<uint8_t> buf(text.begin(), text.end());
  buf.resize(16);
  EncryptWithPassword(buf.data(), 16, "pass");
  DecryptWithPassword(buf.data(), 16, "pass");
  EXPECT_EQ(0, std::memcmp(buf.data(), "secret", 7));
}

// --- TDeCryptStream ----------------------------------------------------------

std::vector<uint8_t> Plain(size_t n) {
  std::vector<uint8_t> v(n);
  // With an odd multiplier the bytes cycle through all 256 values, so misplaced blocks show up as
  // mismatches.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + 3);
  return v;
}

TEST(DeCryptStream, ServesSmallReadsFromLeftover) {
  const auto plain = Plain(16);
  const auto cipher = EncipherPadded(plain.data(), plain.size(), "pw");
  TMemoryViewStream source(cipher.data(), static_cast<int32_t>(cipher.size()));
  TDeCryptStream s(std::make_unique<TBlowfish>("pw"), source, 16);
  uint8_t out[16];
  ASSERT_EQ(5, s.Read(out, 5));
  // Reading 5 bytes deciphers one whole 8-byte block. TotalRead counts those 8 source bytes, and
  // the 3 spare bytes are kept for the next read.
  EXPECT_EQ(8, s.TotalRead());
  ASSERT_EQ(3, s.Read(out + 5, 3));
  EXPECT_EQ(8, s.TotalRead());  // served from the leftover
  ASSERT_EQ(8, s.Read(out + 8, 8));
  EXPECT_EQ(16, s.TotalRead());
  EXPECT_EQ(0, std::memcmp(out, plain.data(), 16));
  // Reads at the logical size return 0, even though the source may hold more.
  EXPECT_EQ(0, s.Read(out, 1));
}

TEST(DeCryptStream, RoundTripsOddSizesInOddPieces) {
  for (size_t size : {0u, 1u, 7u, 8u, 9u, 255u, 70001u}) {
    const auto plain = Plain(size);
    const auto cipher = EncipherPadded(plain.data(), plain.size(), "a longer password");
    TMemoryViewStream source(cipher.data(), static_cast<int32_t>(cipher.size()));
    // The logical size given here is the unpadded length, so the zero padding EncipherPadded adds
    // is never returned.
    TDeCryptStream s(std::make_unique<TBlowfish>("a longer password"), source, static_cast<int32_t>(size));
    TMemoryStream out;
    std::vector<uint8_t> piece(1024);
    int step = 1;
    for (;;) {
      const int32_t n = s.Read(piece.data(), step);
      if (n == 0) break;
      out.WriteBuffer(piece.data(), n);
      // Read sizes run 1, 14, 27 and onward. step % 997 + 13 keeps every step at or below 1009,
      // within the 1024-byte piece.
      step = step % 997 + 13;
    }
    EXPECT_EQ(plain, out.Data()) << size;
  }
}

TEST(DeCryptStream, SeekMovesOnlyTheLogicalPosition) {
  const auto cipher = EncipherPadded(Plain(16).data(), 16, "pw");
  TMemoryViewStream source(cipher.data(), 16);
  TDeCryptStream s(std::make_unique<TBlowfish>("pw"), source, 16);
  EXPECT_EQ(16, s.Seek(0, soFromEnd));
  EXPECT_EQ(16, s.GetSize());
  EXPECT_THROW(s.Seek(1, soFromEnd), ESatchelError);
  EXPECT_THROW(s.Seek(-1, soFromBeginning), ESatchelError);
  EXPECT_THROW(s.Seek(0, 7), ESatchelError);
  // Seeking never touches the source, which stays at 0.
  EXPECT_EQ(0, source.GetPosition());
}

TEST(DeCryptStream, TruncatedSourceIsAnError) {
  const auto plain = Plain(20);
  auto cipher = EncipherPadded(plain.data(), plain.size(), "pw");
  // 20 plaintext bytes encipher to 24, and cutting 3 leaves a partial last block that the stream
  // must reject.
  cipher.resize(cipher.size() - 3);
  TMemoryViewStream source(cipher.data(), static_cast<int32_t>(cipher.size()));
  TDeCryptStream s(std::make_unique<TBlowfish>("pw"), source, 20);
  TMemoryStream out;
  EXPECT_THROW(CopyUntilEnd(s, out), EReadError);
}

TEST(DeCryptStream, CopyUntilEndCopiesEverything) {
  const auto plain = Plain(200000);
  const auto cipher = EncipherPadded(plain.data(), plain.size(), "pw");
  TMemoryViewStream source(cipher.data(), static_cast<int32_t>(cipher.size()));
  TDeCryptStream s(std::make_unique<TBlowfish>("pw"), source, static_cast<int32_t>(plain.size()));
  TMemoryStream out;
  EXPECT_EQ(0, CopyUntilEnd(s, out));
  EXPECT_EQ(plain, out.Data());
}

}  // namespace
}  // namespace satchel

namespace satchel {
namespace {

// The chain a packaged item goes through: zlib stream, enciphered from a zero
// chain and padded to whole blocks, read back with its logical size.
std::vector<uint8_t> ZlibOf(const std::vector<uint8_t>& plain) {
  TMemoryStream out;
  TCompressionStream z(clDefault, out);
  z.Write(plain.data(), static_cast<int32_t>(plain.size()));
  // Data is taken only after Finish, so the compressed output is complete.
  z.Finish();
  return out.Data();
}

struct ChainCase {
  const char* name;
  const char* readPassword;
  // cut is the number of bytes removed from the ciphertext, and ok says whether the copy must
  // succeed.
  int cut;  // bytes removed from the end of the ciphertext
  bool ok;
};

class PackageChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(PackageChain, DecipherThenInflate) {
  const ChainCase& c = GetParam();
  std::vector<uint8_t> plain(100000);
  uint32_t x = 7;
  for (size_t i = 0; i < plain.size(); ++i) {
    x = x * 1103515245 + 12345;
    // Odd bytes take 5 high bits of a linear congruential sequence and even bytes cycle through a
    // 13-character phrase, so the data compresses only partly.
    plain[i] = i % 2 ? static_cast<uint8_t>(x >> 27) : static_cast<uint8_t>("package data "[i % 13]);
  }
  const auto packed = ZlibOf(plain);
  auto cipher = EncipherPadded(packed.data(), packed.size(), "right");
  ASSERT_GT(cipher.size(), static_cast<size_t>(c.cut));
  cipher.resize(cipher.size() - static_cast<size_t>(c.cut));
  // Trailing foreign bytes check that reading stops at the logical size and not at the end of the
  // source.
  cipher.insert(cipher.end(), 50, 0xEE);  // the next item follows in the package
  TMemoryViewStream package(cipher.data(), static_cast<int32_t>(cipher.size()));
  TDeCryptStream deciphered(std::make_unique<TBlowfish>(c.readPassword), package, static_cast<int32_t>(packed.size()));
  TDecompressionStream inflated(deciphered);
  TMemoryStream out;
  if (c.ok) {
    CopyUntilEnd(inflated, out);
    EXPECT_EQ(plain, out.Data());
  } else {
    EXPECT_THROW(CopyUntilEnd(inflated, out), ESatchelError);
  }
}

const ChainCase kChainCases[] = {
    {"intact", "right", 0, true},
    {"wrong_password", "wrong", 0, false},
    {"cut_inside_stream", "right", 5000, false},
    {"cut_last_block", "right", 3, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PackageChain, ::testing::ValuesIn(kChainCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PackageChain, PasswordCheckBlockAcceptsOnlyItsPassword) {
  // Password plus NUL, zero-filled to whole blocks and enciphered: deciphering
  // with a candidate gives that candidate back only for the right one.
  const std::string password = "Open Sesame";
  std::vector<uint8_t> check(password.begin(), password.end());
  // 11 characters plus NUL round up to 16 bytes: (11 + 1 + 7) / 8 * 8.
  check.resize((password.size() + 1 + 7) / 8 * 8, 0);
  EncryptWithPassword(check.data(), static_cast<int32_t>(check.size()), password);
  for (const std::string candidate : {"Open Sesame", "open sesame", "Open Sesame!", "Open"}) {
    std::vector<uint8_t> copy = check;
    DecryptWithPassword(copy.data(), static_cast<int32_t>(copy.size()), candidate);
    // strnlen is bounded by the buffer, because a wrong password may decipher to bytes with no
    // zero at all.
    const std::string text(reinterpret_cast<const char*>(copy.data()), strnlen(reinterpret_cast<const char*>(copy.data()), copy.size()));
    EXPECT_EQ(candidate == password, text == candidate) << candidate;
  }
}

}  // namespace
}  // namespace satchel
