// Feeds arbitrary bytes to the package reader: header, entry records,
// extension with its guarded tail, message table, entry offsets, and the
// decoding of every entry (with and without a password).
#include <cstddef>
#include <cstdint>
#include <exception>

#include "storage/errors.h"
#include "storage/stream.h"
#include "stub/decode_entry.h"
#include "stub/package_header.h"

namespace {

// Takes at most a few MiB, so that a tiny zlib bomb ends the run early.
class TCappedSink : public satchel::TStream {
 public:
  int32_t Read(void*, int32_t) override { throw satchel::EReadError(); }
  int32_t Write(const void*, int32_t count) override {
    total_ += count;
    if (total_ > (4 << 20)) throw satchel::EWriteError();
    return count;
  }
  int32_t Seek(int32_t, int) override { return 0; }

 private:
  int64_t total_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace satchel;
  if (size > (1 << 20)) return 0;
  TMemoryViewStream stream(data, static_cast<int32_t>(size));
  TQVHeaderSL header;
  if (!header.LoadFromStream(stream)) return 0;
  try {
    ReadMessageTable(stream);
    const int64_t start = stream.GetPosition();
    const std::vector<int64_t> offsets = EntryDataOffsets(header, start);
    const std::string password = header.HasFlag(hfPassword) ? "pw" : "";
    PasswordMatchesCheck(header, password);
    for (size_t i = 0; i < header.Entries.size() && i < 64; ++i) {
      const TFileInfo& e = header.Entries[i];
      if (offsets[i] + e.StoredSize > static_cast<int64_t>(size)) break;
      TMemoryViewStream source(data + offsets[i], e.StoredSize);
      TCappedSink sink;
      try {
        DecodeEntry(source, sink, password, e);
      } catch (const ESatchelError&) {
      }
    }
    // What was read must write back and read again to the same header.
    TMemoryStream again;
    header.SaveToStream(again);
    again.SetPosition(0);
    TQVHeaderSL reread;
    if (!reread.LoadFromStream(again)) __builtin_trap();
    if (reread.Entries.size() != header.Entries.size() || reread.Folders != header.Folders ||
        reread.AutoSetupGroup != header.AutoSetupGroup)
      __builtin_trap();
  } catch (const ESatchelError&) {
  }
  return 0;
}
