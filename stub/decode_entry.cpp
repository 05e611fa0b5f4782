/*
 * Decodes one stored entry by stacking readers over the source: a Blowfish deciphering stream when
 * a password is given, then an inflater when the entry is compressed. Whatever the top reader
 * yields is copied into the target. PasswordMatchesCheck deciphers the header's check block with a
 * candidate password and compares the resulting text with that candidate.
 */
#include "stub/decode_entry.h"

#include <cstring>
#include <memory>
#include <vector>

#include "storage/blowfish.h"
#include "storage/crypt_stream.h"
#include "storage/zlib_streams.h"

namespace satchel {

namespace {
constexpr int32_t kCopyChunk = 61440;
}

bool DecodeEntry(TStream& source, TStream& target, const std::string& password,
                 const TFileInfo& entry, TDecodeResult* result) {
  TStream* top = &source;
  std::unique_ptr<TDeCryptStream> decipher;
  if (!password.empty()) {
    // DecipheredSize is unsigned on disk; past 2 GiB it cannot be a stream.
    if (entry.DecipheredSize > 0x7FFFFFFFu)
      throw EReadError("Entry \"" + entry.Name + "\" has an impossible deciphered size");
    // The entry's DecipheredSize, now known to fit int32, is passed to the deciphering stream.
    decipher = std::make_unique<TDeCryptStream>(std::make_unique<TBlowfish>(password), *top,
                                                static_cast<int32_t>(entry.DecipheredSize));
    top = decipher.get();
  }
  std::unique_ptr<TDecompressionStream> inflater;
  if (entry.Compressed) {
    // The inflater sits above the decipher, so it reads bytes that are already deciphered.
    inflater = std::make_unique<TDecompressionStream>(*top);
    top = inflater.get();
  }
  std::vector<uint8_t> chunk(kCopyChunk);
  int64_t written = 0;
  // Copies until Read returns 0. For a compressed entry the inflater raises on truncated data, so
  // reaching 0 means its end marker was seen.
  for (;;) {
    const int32_t got = top->Read(chunk.data(), kCopyChunk);
    if (got <= 0) break;
    target.WriteBuffer(chunk.data(), got);
    written += got;
  }
  if (result) {
    result->Written = written;
    // -1 marks a layer that was not used.
    result->ZlibInput = inflater ? static_cast<int64_t>(inflater->TotalIn()) : -1;
    result->DecipheredRead = decipher ? decipher->TotalRead() : -1;
  }
  return true;
}

bool PasswordMatchesCheck(const TQVHeader& header, const std::string& candidate) {
  const int32_t size = header.PasswordCheckSize;
  // A recorded size outside the fixed block rejects every candidate.
  if (size < 0 || size > kPasswordCheckCapacity) return false;
  uint8_t buffer[kPasswordCheckCapacity];
  std::memcpy(buffer, header.PasswordCheck, sizeof buffer);
  // Deciphering works on a copy, so the header itself is left untouched.
  DecryptWithPassword(buffer, size, candidate);
  // The text ends at the first NUL or at the end of the block, never beyond.
  size_t length = 0;
  while (length < static_cast<size_t>(kPasswordCheckCapacity) && buffer[length] != 0) ++length;
  // The candidate matches only when the deciphered text has exactly its length and its bytes.
  return length == candidate.size() && std::memcmp(buffer, candidate.data(), length) == 0;
}

}  // namespace satchel
