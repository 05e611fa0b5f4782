/*
 * Implements Blowfish and its CBC chaining for the cryptor classes. TCryptor64::Crypt chains
 * generically through the virtual CryptBlock, while TBlowfish::Crypt does the same chaining on
 * 32-bit halves. Both read and update chain_, so a later call continues the earlier stream. SetKey
 * rebuilds P_ and S_ from the initial tables each time. The password helpers key a fresh object,
 * whose chain starts at zero.
 */
#include "storage/blowfish.h"

#include <cstring>

#include "storage/blowfish_tables.h"

namespace satchel {

namespace {

inline uint32_t LoadBE(const uint8_t* p) {
  // Bytes 01 02 03 04 load as 0x01020304.
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void StoreBE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

}  // namespace

void TCryptor::SetChain(const uint8_t* bytes) { std::memcpy(chain_.data(), bytes, chain_.size()); }

// --- TCryptor64 ------------------------------------------------------------

void TCryptor64::Crypt(void* buffer, int32_t length, bool encrypt) {
  // A null buffer or fewer than 8 bytes changes nothing, and bytes past the last whole block are
  // never touched.
  if (!buffer || length < 8) return;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  uint8_t* chain = chain_.data();
  for (int32_t blocks = length / 8; blocks > 0; --blocks, p += 8) {
    if (encrypt) {
      // Encrypting XORs the plaintext with the previous ciphertext block, and the new ciphertext
      // becomes the chain.
      for (int i = 0; i < 8; ++i) p[i] ^= chain[i];
      CryptBlock(p, true);
      std::memcpy(chain, p, 8);
    } else {
      uint8_t cipher[8];
      // The ciphertext is saved first because deciphering overwrites it in place, yet it is the
      // next block's chain value.
      std::memcpy(cipher, p, 8);
      CryptBlock(p, false);
      for (int i = 0; i < 8; ++i) p[i] ^= chain[i];
      std::memcpy(chain, cipher, 8);
    }
  }
}

void TCryptor64::CryptFromStart(void* buffer, int32_t length, bool encrypt) {
  // Resetting to zeros makes the result independent of any earlier calls.
  std::memset(chain_.data(), 0, chain_.size());
  Crypt(buffer, length, encrypt);
}

// --- TBlowfish -------------------------------------------------------------

TBlowfish::TBlowfish() {
  std::memcpy(P_, blowfish_tables::kInitP, sizeof P_);
  std::memcpy(S_, blowfish_tables::kInitS, sizeof S_);
}

// The round function adds two S-box lookups mod 2^32, XORs in a third and adds a fourth. It
// indexes by the bytes of x from high to low.
#define SATCHEL_BF_F(x) (((S_[0][(x) >> 24] + S_[1][((x) >> 16) & 0xFF]) ^ S_[2][((x) >> 8) & 0xFF]) + S_[3][(x)&0xFF])

void TBlowfish::EncryptHalves(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  // Each pass runs two rounds, so 8 passes give 16 rounds using P_[0..15]. P_[16] and P_[17] are
  // applied last, and the swapped outputs undo the final exchange.
  for (int i = 0; i < 16; i += 2) {
    l ^= P_[i];
    r ^= SATCHEL_BF_F(l);
    r ^= P_[i + 1];
    l ^= SATCHEL_BF_F(r);
  }
  l ^= P_[16];
  r ^= P_[17];
  left = r;
  right = l;
}

void TBlowfish::DecryptHalves(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  // Deciphering applies P_ in reverse, from 17 down to 2 and then 1 and 0.
  for (int i = 17; i > 1; i -= 2) {
    l ^= P_[i];
    r ^= SATCHEL_BF_F(l);
    r ^= P_[i - 1];
    l ^= SATCHEL_BF_F(r);
  }
  l ^= P_[1];
  r ^= P_[0];
  left = r;
  right = l;
}

#undef SATCHEL_BF_F

void TBlowfish::SetKey(const std::string& key) {
  key_ = key;
  std::memcpy(P_, blowfish_tables::kInitP, sizeof P_);
  std::memcpy(S_, blowfish_tables::kInitS, sizeof S_);
  // An empty key leaves the initial tables in force, which also keeps % n below from dividing by
  // zero.
  if (key.empty()) return;
  const size_t n = key.size();
  size_t k = 0;
  // Key bytes are cycled across the 18 words: key "abc" yields a,b,c,a then b,c,a,b.
  for (int i = 0; i < 18; ++i) {
    uint32_t word = 0;
    for (int j = 0; j < 4; ++j) {
      word = (word << 8) | static_cast<uint8_t>(key[k]);
      k = (k + 1) % n;
    }
    P_[i] ^= word;
  }
  // A running encryption from the zero block replaces P_ two words at a time and then every S-box
  // entry. That makes 9 + 4*128 = 521 encryptions, each one using the tables changed so far.
  uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    EncryptHalves(l, r);
    P_[i] = l;
    P_[i + 1] = r;
  }
  for (int box = 0; box < 4; ++box) {
    for (int i = 0; i < 256; i += 2) {
      EncryptHalves(l, r);
      S_[box][i] = l;
      S_[box][i + 1] = r;
    }
  }
}

void TBlowfish::CryptBlock(uint8_t* block, bool encrypt) {
  uint32_t l = LoadBE(block), r = LoadBE(block + 4);
  if (encrypt)
    EncryptHalves(l, r);
  else
    DecryptHalves(l, r);
  StoreBE(block, l);
  StoreBE(block + 4, r);
}

void TBlowfish::Crypt(void* buffer, int32_t length, bool encrypt) {
  if (!buffer || length < 8) return;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  // The chain is kept in two locals and written back at the end, so the next call continues from
  // it.
  uint32_t cl = LoadBE(chain_.data()), cr = LoadBE(chain_.data() + 4);
  const int32_t blocks = length / 8;
  if (encrypt) {
    for (int32_t b = 0; b < blocks; ++b, p += 8) {
      uint32_t l = LoadBE(p) ^ cl, r = LoadBE(p + 4) ^ cr;
      EncryptHalves(l, r);
      StoreBE(p, l);
      StoreBE(p + 4, r);
      cl = l;
      cr = r;
    }
  } else {
    for (int32_t b = 0; b < blocks; ++b, p += 8) {
      // The incoming ciphertext halves are kept as the chain for the next block.
      const uint32_t xl = LoadBE(p), xr = LoadBE(p + 4);
      uint32_t l = xl, r = xr;
      DecryptHalves(l, r);
      StoreBE(p, l ^ cl);
      StoreBE(p + 4, r ^ cr);
      cl = xl;
      cr = xr;
    }
  }
  StoreBE(chain_.data(), cl);
  StoreBE(chain_.data() + 4, cr);
}

void DecryptWithPassword(void* buffer, int32_t length, const std::string& password) {
  TBlowfish cipher(password);
  cipher.Decrypt(buffer, length);
}

void EncryptWithPassword(void* buffer, int32_t length, const std::string& password) {
  TBlowfish cipher(password);
  cipher.Encrypt(buffer, length);
}

}  // namespace satchel
