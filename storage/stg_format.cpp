/*
 * Translates storage flags into pipeline filter bits and a region-prefix size, builds the header's
 * description text, and makes and verifies the 16-byte password check.
 */
#include "storage/stg_format.h"

#include "storage/blowfish.h"
#include "storage/pipeline.h"

namespace satchel {

uint8_t StgPipelineFlags(uint16_t storageFlags) {
  uint8_t bits = 0;
  if (storageFlags & sfPacked) bits |= pfZip;
  if (storageFlags & sfScrambled) bits |= pfXorScramble;
  if (storageFlags & sfEncrypted) bits |= pfBlowfish;
  return bits;
}

int32_t StgPipelineSize(uint16_t storageFlags) {
  const uint8_t bits = StgPipelineFlags(storageFlags);
  // Packed plus Scrambled gives three filters: kPrefixSize plus 3 × kHeaderSize.
  int32_t filters = 1;  // the source filter
  for (uint8_t b : {pfZip, pfBlowfish, pfXorScramble})
    if (bits & b) ++filters;
  return TPipeline::kPrefixSize + filters * TDataFilter::kHeaderSize;
}

std::string StgDescription(uint16_t storageFlags) {
  auto line = [](const char* label, bool on) {
    std::string s = std::string("\t") + label;
    // Pads the tab and label to 15 characters, and "No " matches "Yes" in width, so the values
    // line up.
    s.resize(1 + 14, ' ');
    return s + (on ? "Yes" : "No ") + "\r\n";
  };
  return "\r\nThis is a WB Storage File Version 1.1\r\n\r\nStorage's Arrtributes:\r\n" +
         line("Packed:", storageFlags & sfPacked) + line("Scrambled:", storageFlags & sfScrambled) +
         line("Encrypted:", storageFlags & sfEncrypted) + line("AutoCompact:", storageFlags & sfAutoCompact) + "\r\n";
}

void StgMakePasswordCheck(const std::string& password, uint8_t check[16]) {
  // Truncated to 16 characters so it fits the 16-byte field; shorter passwords leave zeros after
  // them.
  const std::string key = password.substr(0, kStgPasswordMax);
  std::memset(check, 0, 16);
  std::memcpy(check, key.data(), key.size());
  EncryptWithPassword(check, 16, key);
}

bool StgCheckPassword(const std::string& password, const uint8_t check[16]) {
  const std::string key = password.substr(0, kStgPasswordMax);
  uint8_t plain[16];
  std::memcpy(plain, check, 16);
  DecryptWithPassword(plain, 16, key);
  size_t n = 0;
  while (n < 16 && plain[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(plain), n) == key;
}

}  // namespace satchel
