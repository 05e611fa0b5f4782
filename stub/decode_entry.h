// Decoding of one package entry (or of a companion resource): the stored
// bytes are deciphered with the package password when there is one, then
// inflated when the entry is compressed, and copied into the target.
#pragma once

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
bool DecodeEntry(TStream& source, TStream& target, const std::string& password,
                 const TFileInfo& entry);

// True when candidate is the password the header's PasswordCheck block was
// made for: the block, deciphered with candidate as the key, reads as
// candidate followed by a NUL (or by the block's end).
bool PasswordMatchesCheck(const TQVHeader& header, const std::string& candidate);

}  // namespace satchel
