/*
 * Builds a storage file in one pass. The constructor creates the file, and each AddEntry streams
 * an entry through the filter pipeline into the next region after the header space. Finish then
 * appends the scrambled directory and writes the header last, because its sizes are known only at
 * that point. AddEntry may not follow Finish. A writer destroyed without Finish deletes its file.
 */
#include "storage/stg_writer.h"

#include <random>

#include "storage/errors.h"
#include "storage/fifo.h"
#include "storage/pipeline.h"
#include "storage/scrambler.h"

namespace satchel {

namespace {

void RandomStorageId(uint8_t id[16]) {
  std::random_device rd;
  // Four 32-bit values fill the 16 bytes; the two bit fixes give the id the form of a random UUID.
  for (int i = 0; i < 16; i += 4) stg_bytes::Put32(id + i, rd());
  id[6] = static_cast<uint8_t>((id[6] & 0x0F) | 0x40);  // version 4
  id[8] = static_cast<uint8_t>((id[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

}  // namespace

TStgWriter::TStgWriter(const std::string& fileName, const TStgWriterOptions& options, TFileSystem* fileSystem)
    : fileName_(fileName), options_(options), fileSystem_(fileSystem ? fileSystem : &DefaultFileSystem()) {
  // Truncated the same way the reader truncates, so the password check matches.
  options_.Password = options_.Password.substr(0, kStgPasswordMax);
  if (options_.Version != kStgVersion257) options_.Extra.clear();
  file_ = std::make_unique<TFileStream>(fileName, TFileStream::fmCreate);
  // Data starts after the header space, which stays empty until Finish.
  dataEnd_ = HeaderSize();
}

TStgWriter::~TStgWriter() {
  if (!finished_) {
    file_.reset();
    fileSystem_->RemoveFile(fileName_);
  }
}

int32_t TStgWriter::HeaderSize() const {
  return options_.Version == kStgVersion257 ? 204 + static_cast<int32_t>(options_.Extra.size()) : kStgHeaderImageSize;
}

void TStgWriter::AddEntry(const TStgEntrySpec& spec, const void* data, int32_t size) {
  TMemoryViewStream source(data, size);
  AddEntry(spec, source);
}

void TStgWriter::AddEntry(const TStgEntrySpec& spec, TStream& source) {
  if (finished_) throw EWriteError("Storage is finished");
  const int32_t regionOffset = dataEnd_;
  int32_t storedSize = 0;
  int32_t dataOffset = 0;
  {
    // Scoped so that the pipeline is closed and destroyed before the prefix is written into the
    // same file.
    TPipedFile piped(options_.Password, true, StgPipelineFlags(options_.Flags),
                     new TConnectedStream(*file_, regionOffset), fileSystem_);
    piped.OpenWrite();
    // Pieces of 32764 bytes from the start: readers cut the data the same
    // way, which the scrambler's word grid depends on.
    std::vector<uint8_t> buffer(32764);
    for (;;) {
      const int32_t n = source.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
      if (n <= 0) break;
      if (piped.Top().Write(buffer.data(), n) != n) throw EWriteError();
    }
    piped.Close();
    storedSize = piped.Pipeline().Filter(0).GetPackedSize();
    dataOffset = piped.DataOffset();
  }
  // The region prefix: never read back; a per-entry mark for people looking
  // at dumps.
  uint8_t prefix[2];
  stg_bytes::Put16(prefix, static_cast<uint16_t>(entries_.size() + 1));
  file_->SetPosition(regionOffset);
  file_->WriteBuffer(prefix, 2);

  // A region at 200 with data offset 30 and 1000 stored bytes ends at 1230, where the next entry
  // begins.
  const int64_t end = static_cast<int64_t>(regionOffset) + dataOffset + storedSize;
  if (end > INT32_MAX) throw EWriteError("Storage file too large");
  dataEnd_ = static_cast<int32_t>(end);
  file_->SetPosition(dataEnd_);

  TStgDirEntry entry;
  entry.SetName(spec.Name);
  entry.SetId(spec.Id);
  entry.SetRegionOffset(regionOffset);
  entry.SetValue73(spec.Value73);
  entry.SetStoredSize(storedSize);
  entry.SetValue81(spec.Value81);
  entry.SetAttributes(spec.Attributes);
  entry.SetValue85(spec.Value85);
  entry.SetValue93(spec.Value93);
  entry.SetValue101(spec.Value101);
  entries_.push_back(entry);
}

void TStgWriter::Finish() {
  if (finished_) return;
  TXORScrambler scrambler;
  file_->SetPosition(dataEnd_);
  uint8_t countBytes[4];
  stg_bytes::Put32(countBytes, static_cast<uint32_t>(entries_.size()));
  scrambler.Scramble(countBytes, 4);
  file_->WriteBuffer(countBytes, 4);
  // Takes each entry by value, so scrambling leaves entries_ unchanged.
  for (TStgDirEntry entry : entries_) {
    scrambler.Scramble(entry.raw, kStgDirEntrySize);
    file_->WriteBuffer(entry.raw, kStgDirEntrySize);
  }
  // Cuts off anything left in the file past the directory.
  file_->SetSize(file_->GetPosition());

  uint8_t header[kStgHeaderImageSize] = {};
  stg_bytes::Put16(header, kStgMagic);
  stg_bytes::PutShortString(header + 2, 149, StgDescription(options_.Flags));
  RandomStorageId(header + 152);
  stg_bytes::Put16(header + 168, options_.Version);
  stg_bytes::Put16(header + 170, options_.Flags);
  // Without the flag the check stays zero.
  if (options_.Flags & sfPasswordProtected) StgMakePasswordCheck(options_.Password, header + 172);
  stg_bytes::Put32(header + 188, static_cast<uint32_t>(entries_.size()));
  // DataSize counts from the end of the header, so the reader's HeaderSize() plus DataSize() lands
  // on the directory count.
  stg_bytes::Put32(header + 192, static_cast<uint32_t>(dataEnd_ - HeaderSize()));
  stg_bytes::Put32(header + 196, static_cast<uint32_t>(StgPipelineSize(options_.Flags)));
  file_->SetPosition(0);
  file_->WriteBuffer(header, kStgHeaderImageSize);
  if (options_.Version == kStgVersion257) {
    uint8_t size[4];
    stg_bytes::Put32(size, static_cast<uint32_t>(options_.Extra.size()));
    file_->WriteBuffer(size, 4);
    if (!options_.Extra.empty()) file_->WriteBuffer(options_.Extra.data(), static_cast<int32_t>(options_.Extra.size()));
  }
  file_->Close();
  // Set only after Close succeeds, so a failure leaves the destructor to delete the partial file.
  finished_ = true;
}

}  // namespace satchel
