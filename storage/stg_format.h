// On-disk records of the storage (".stg") file, shared by the reader and the
// writer. All integers are little-endian.
//   0 Magic 0x7777 | 2 Description (1 length byte + 149) | 152 StorageId (16)
//   168 Version (256/257) | 170 Flags | 172 PasswordCheck (16)
//   188 entry count (written, never read) | 192 DataSize | 196 PipelineSize
//   version 257: 200 ExtraSize, 204 Extra
// then the entries' data regions, then the directory: a count and 145-byte
// records, each scrambled on its own with the XOR scrambler.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace satchel {

enum TStgFlags : uint16_t {
  sfPasswordProtected = 0x01,
  sfEncrypted = 0x02,
  sfPacked = 0x04,
  sfScrambled = 0x08,
  sfAutoCompact = 0x10,
};

enum : uint16_t { kStgMagic = 0x7777, kStgVersion256 = 0x100, kStgVersion257 = 0x101 };
enum : uint16_t { kStgAttrDeleted = 0x80 };
constexpr int32_t kStgHeaderImageSize = 200;
constexpr int32_t kStgDirEntrySize = 145;
constexpr size_t kStgNameMax = 64;
constexpr size_t kStgPasswordMax = 16;

namespace stg_bytes {
inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | (uint64_t(Get32(p + 4)) << 32); }
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void Put64(uint8_t* p, uint64_t v) {
  Put32(p, uint32_t(v));
  Put32(p + 4, uint32_t(v >> 32));
}
// A length-prefixed text in a field of 1 + max bytes; a corrupt length byte
// is clamped to the field.
inline std::string GetShortString(const uint8_t* p, size_t max) {
  const size_t n = p[0] < max ? p[0] : max;
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}
inline void PutShortString(uint8_t* p, size_t max, const std::string& s) {
  const size_t n = s.size() < max ? s.size() : max;
  std::memset(p, 0, max + 1);
  p[0] = static_cast<uint8_t>(n);
  std::memcpy(p + 1, s.data(), n);
}
}  // namespace stg_bytes

// One directory record, kept as its 145-byte image so that the fields this
// program does not interpret are written back unchanged.
struct TStgDirEntry {
  uint8_t raw[kStgDirEntrySize] = {};

  std::string Name() const { return stg_bytes::GetShortString(raw, kStgNameMax); }
  void SetName(const std::string& s) { stg_bytes::PutShortString(raw, kStgNameMax, s); }
  int32_t Id() const { return static_cast<int32_t>(stg_bytes::Get32(raw + 65)); }
  void SetId(int32_t v) { stg_bytes::Put32(raw + 65, static_cast<uint32_t>(v)); }
  int32_t RegionOffset() const { return static_cast<int32_t>(stg_bytes::Get32(raw + 69)); }
  void SetRegionOffset(int32_t v) { stg_bytes::Put32(raw + 69, static_cast<uint32_t>(v)); }
  uint32_t Value73() const { return stg_bytes::Get32(raw + 73); }
  void SetValue73(uint32_t v) { stg_bytes::Put32(raw + 73, v); }
  int32_t StoredSize() const { return static_cast<int32_t>(stg_bytes::Get32(raw + 77)); }
  void SetStoredSize(int32_t v) { stg_bytes::Put32(raw + 77, static_cast<uint32_t>(v)); }
  uint16_t Value81() const { return stg_bytes::Get16(raw + 81); }
  void SetValue81(uint16_t v) { stg_bytes::Put16(raw + 81, v); }
  uint16_t Attributes() const { return stg_bytes::Get16(raw + 83); }
  void SetAttributes(uint16_t v) { stg_bytes::Put16(raw + 83, v); }
  uint64_t Value85() const { return stg_bytes::Get64(raw + 85); }
  void SetValue85(uint64_t v) { stg_bytes::Put64(raw + 85, v); }
  uint64_t Value93() const { return stg_bytes::Get64(raw + 93); }
  void SetValue93(uint64_t v) { stg_bytes::Put64(raw + 93, v); }
  uint64_t Value101() const { return stg_bytes::Get64(raw + 101); }
  void SetValue101(uint64_t v) { stg_bytes::Put64(raw + 101, v); }
  const uint8_t* Tail() const { return raw + 109; }  // 36 bytes
  uint8_t* Tail() { return raw + 109; }
};

// Pipeline filter bits for the storage flags: Packed -> zip (1),
// Scrambled -> XOR (4), Encrypted -> Blowfish (2).
uint8_t StgPipelineFlags(uint16_t storageFlags);
// Prefix plus one 8-byte header per filter.
int32_t StgPipelineSize(uint16_t storageFlags);
// The description text the writer puts at offset 2 (149 characters).
std::string StgDescription(uint16_t storageFlags);
// The 16-byte password check: the first 16 password characters, zero-filled,
// enciphered with Blowfish keyed by those characters (CBC, zero chain).
void StgMakePasswordCheck(const std::string& password, uint8_t check[16]);
bool StgCheckPassword(const std::string& password, const uint8_t check[16]);

}  // namespace satchel
