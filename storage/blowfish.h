// Block ciphers in CBC mode. TCryptor is the abstract family, TCryptor64 runs
// cipher block chaining over 8-byte blocks, TBlowfish is the one concrete
// cipher (standard 16-round Blowfish, halves read and written big-endian).
//
// Crypt works on the whole blocks at the start of a buffer and leaves a
// shorter tail unchanged. Chain carries over between calls, so consecutive
// calls continue one chain; CryptFromStart restarts from the all-zero block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace satchel {

class TCryptor {
 public:
  TCryptor() = default;
  virtual ~TCryptor() = default;
  TCryptor(const TCryptor&) = delete;
  TCryptor& operator=(const TCryptor&) = delete;

  virtual std::string GetKey() const = 0;
  virtual void SetKey(const std::string& key) = 0;
  virtual int32_t BlockSize() const = 0;
  virtual void CryptBlock(uint8_t* block, bool encrypt) = 0;
  virtual void Crypt(void* buffer, int32_t length, bool encrypt) = 0;
  virtual void CryptFromStart(void* buffer, int32_t length, bool encrypt) = 0;

  void Encrypt(void* buffer, int32_t length) { Crypt(buffer, length, true); }
  void Decrypt(void* buffer, int32_t length) { Crypt(buffer, length, false); }
  // Copies BlockSize bytes into Chain.
  void SetChain(const uint8_t* bytes);
  const std::vector<uint8_t>& Chain() const { return chain_; }

 protected:
  // Derived constructors call this once they know their block size.
  void InitChain(int32_t blockSize) { chain_.assign(static_cast<size_t>(blockSize), 0); }
  std::vector<uint8_t> chain_;
};

class TCryptor64 : public TCryptor {
 public:
  TCryptor64() { InitChain(8); }
  int32_t BlockSize() const override { return 8; }
  void Crypt(void* buffer, int32_t length, bool encrypt) override;
  void CryptFromStart(void* buffer, int32_t length, bool encrypt) override;
};

class TBlowfish final : public TCryptor64 {
 public:
  // Unkeyed: the initial tables are in force until SetKey gets a non-empty key.
  TBlowfish();
  explicit TBlowfish(const std::string& key) : TBlowfish() { SetKey(key); }

  std::string GetKey() const override { return key_; }
  // Bytes of the text, cycled; only the first 72 count. Chain is untouched.
  void SetKey(const std::string& key) override;
  void CryptBlock(uint8_t* block, bool encrypt) override;
  void Crypt(void* buffer, int32_t length, bool encrypt) override;  // same CBC, inlined rounds

  void EncryptHalves(uint32_t& left, uint32_t& right) const;
  void DecryptHalves(uint32_t& left, uint32_t& right) const;

 private:
  uint32_t P_[18];
  uint32_t S_[4][256];
  std::string key_;
};

// Deciphers length bytes in place with a fresh Blowfish keyed by password
// (CBC from the all-zero chain; a tail under 8 bytes is left as it is).
void DecryptWithPassword(void* buffer, int32_t length, const std::string& password);
// The enciphering counterpart, for writers of packages and storage files.
void EncryptWithPassword(void* buffer, int32_t length, const std::string& password);

}  // namespace satchel
