// Decoding of one package entry (or of a companion resource): the stored
// bytes are deciphered with the package password when there is one, then
// inflated when the entry is compressed, and copied into the target.
#pragma once

#include <cstdint>
#include <string>

#include "storage/stream.h"
#include "stub/package_header.h"

namespace satchel {

// Reads the entry's stored bytes from source (at its current position) and
// writes the decoded file into target in chunks of 61440 bytes. With a
// non-empty password the source is deciphered (Blowfish-CBC from a zero
// chain, DecipheredSize plain bytes); with Compressed set the result is
// inflated. Errors of the layers propagate: EDecompressionError for a
// corrupt or truncated zlib stream, EReadError for a short source,
// EWriteError when the target takes fewer bytes than given. Answers true.
// What a decoding consumed and produced, for callers that check an entry
// against its record (the stub does not need it).
struct TDecodeResult {
  int64_t Written = 0;          // bytes given to the target
  int64_t ZlibInput = -1;       // compressed bytes inflate consumed; -1 when not compressed
  int64_t DecipheredRead = -1;  // ciphertext bytes fetched; -1 without password
};

bool DecodeEntry(TStream& source, TStream& target, const std::string& password,
                 const TFileInfo& entry, TDecodeResult* result = nullptr);

// True when candidate is the password the header's PasswordCheck block was
// made for: the block, deciphered with candidate as the key, reads as
// candidate followed by a NUL (or by the block's end).
bool PasswordMatchesCheck(const TQVHeader& header, const std::string& candidate);

}  // namespace satchel
