// Decodes arbitrary bytes the two ways entries are decoded: through a
// pipeline region (first byte: filter bits) and through the package chain of
// a deciphering stream under a zlib inflater. Errors must be clean.
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>

#include "storage/blowfish.h"
#include "storage/crypt_stream.h"
#include "storage/pipeline.h"
#include "storage/stream.h"
#include "storage/zlib_streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace satchel;
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  const uint8_t* body = data + 1;
  const int32_t bodySize = static_cast<int32_t>(size - 1);
  try {
    if (selector & 0x80) {
      // Package chain: [size: 4 bytes LE] ciphertext...; bit 6 skips the cipher.
      if (bodySize < 4) return 0;
      int32_t plainSize;
      std::memcpy(&plainSize, body, 4);
      TMemoryViewStream source(body + 4, bodySize - 4);
      std::unique_ptr<TStream> deciphered;
      TStream* packed = &source;
      if (!(selector & 0x40)) {
        deciphered = std::make_unique<TDeCryptStream>(std::make_unique<TBlowfish>("fuzz password"), source, plainSize);
        packed = deciphered.get();
      }
      TDecompressionStream inflater(*packed);
      TMemoryStream out;
      CopyUntilEnd(inflater, out);
    } else {
      TMemoryViewStream region(body, bodySize);
      TPipedFile piped("fuzz password", false, selector & 7, &region);
      piped.OpenRead();
      TMemoryStream out;
      piped.Pipeline().CopyTo(out);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
