/*
 * Tests the package writers and DecodeEntry end to end. BuildPackage feeds entries to a spooling
 * TPackageWriter, which writes the header, the message table and then all entry data. ReadBack
 * reverses this: it loads the header, reads past the message table, and decodes each entry's
 * stored bytes in order with the password. Further tests compare the one-pass TPackageStreamWriter
 * byte for byte with the spooling writer, pin down the password check, show that TEntryEncoder
 * output does not depend on write sizes, and check that DecodeEntry raises on full targets,
 * truncation, corruption and wrong passwords.
 */
#include "stub/package_writer.h"

#include <gtest/gtest.h>

#include <random>

#include "storage/crypt_stream.h"
#include "storage/errors.h"
#include "stub/decode_entry.h"
#include "stub/text_utils.h"

namespace satchel {
namespace {

// Compressible data repeats "satchel ", with about one byte in three raised by one; otherwise
// every byte is random. The seed makes each call repeatable.
std::vector<uint8_t> Bytes(size_t size, unsigned seed, bool compressible) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> d(size);
  for (size_t i = 0; i < size; ++i)
    d[i] = compressible ? static_cast<uint8_t>("satchel "[i % 8] + (rng() % 3 == 0))
                        : static_cast<uint8_t>(rng());
  return d;
}

struct Source {
  std::string name;
  std::vector<uint8_t> data;
  bool compressed;
  int32_t folder;
};

struct Built {
  std::vector<uint8_t> image;
  int64_t dataStart = 0;
};

Built BuildPackage(const std::vector<Source>& sources, const std::string& password,
                   std::vector<std::string> messages = DefaultMessageTable()) {
  TMemoryStream spool;
  TPackageWriter writer(spool, password);
  for (const Source& s : sources) {
    TMemoryStream in(s.data);
    writer.AddEntry(in, s.name, s.folder, s.compressed);
  }
  TQVHeaderSL header;
  header.Folders = {"<ProgramFilesDir>\\A", "<SystemDir>"};
  TMemoryStream out;
  writer.WritePackage(out, header, messages);
  Built b;
  b.image = out.Data();
  // Entry data sits at the end of the image, so its start is the image size minus DataSize.
  b.dataStart = static_cast<int64_t>(b.image.size()) - writer.DataSize();
  return b;
}

// Reads the package back: header, messages, every entry decoded.
std::vector<std::vector<uint8_t>> ReadBack(const std::vector<uint8_t>& image,
                                           const std::string& password, TQVHeaderSL& header,
                                           int64_t* dataStart = nullptr) {
  TMemoryViewStream in(image.data(), static_cast<int32_t>(image.size()));
  if (!header.LoadFromStream(in)) throw ESatchelError("header");
  // The message table is read only to move past it to the first entry.
  ReadMessageTable(in);
  if (dataStart) *dataStart = in.GetPosition();
  std::vector<std::vector<uint8_t>> files;
  for (const TFileInfo& e : header.Entries) {
    std::vector<uint8_t> stored(static_cast<size_t>(e.StoredSize));
    in.ReadBuffer(stored.data(), e.StoredSize);
    TMemoryViewStream src(stored.data(), e.StoredSize);
    TMemoryStream target;
    EXPECT_TRUE(DecodeEntry(src, target, password, e));
    files.push_back(target.Data());
  }
  // Every byte must be used: nothing may follow the last entry's stored data.
  EXPECT_EQ(in.GetPosition(), in.GetSize());
  return files;
}

const std::vector<Source>& Sample() {
  // Covers compressed and stored entries, empty entries of both kinds, 70001 random bytes, and 7
  // bytes, less than one 8-byte block, across folder indexes -1, 0 and 1.
  static const std::vector<Source> s = {
      {"text.txt", Bytes(300000, 1, true), true, -1},
      {"noise.bin", Bytes(70001, 2, false), true, 0},
      {"stored.bin", Bytes(12345, 3, false), false, 1},
      {"empty-z.txt", {}, true, -1},
      {"empty.txt", {}, false, -1},
      {"seven.bin", Bytes(7, 4, false), false, 0},
  };
  return s;
}

TEST(PackageWriter, RoundTripWithAndWithoutPassword) {
  // Covers an empty, a short and a 127-character password; 128 characters is rejected by
  // SetPasswordCheck, as tested below.
  for (const std::string& password : std::vector<std::string>{"", "s3cret", std::string(127, 'p')}) {
    const Built b = BuildPackage(Sample(), password);
    TQVHeaderSL header;
    int64_t dataStart = 0;
    const auto files = ReadBack(b.image, password, header, &dataStart);
    EXPECT_EQ(dataStart, b.dataStart);
    EXPECT_EQ(header.HasFlag(hfPassword), !password.empty());
    int64_t sum = 0;
    for (size_t i = 0; i < Sample().size(); ++i) {
      const TFileInfo& e = header.Entries[i];
      EXPECT_EQ(files[i], Sample()[i].data) << password << " " << i;
      EXPECT_EQ(e.Name, Sample()[i].name);
      EXPECT_EQ(e.FolderIndex, Sample()[i].folder);
      EXPECT_EQ(e.UnpackedSize, Sample()[i].data.size());
      EXPECT_EQ(e.Compressed, Sample()[i].compressed);
      if (password.empty()) {
        EXPECT_EQ(e.DecipheredSize, 0u);
      } else {
        // With a password, stored data fills whole 8-byte blocks, so the stored size is the
        // deciphered size rounded up, at most 7 bytes more.
        EXPECT_EQ(e.StoredSize % 8, 0);
        EXPECT_GE(static_cast<uint32_t>(e.StoredSize), e.DecipheredSize);
        EXPECT_LT(static_cast<uint32_t>(e.StoredSize), e.DecipheredSize + 8);
      }
      sum += e.StoredSize;
    }
    // The stored sizes add up exactly to the bytes after dataStart, so the entries follow each
    // other with no gaps.
    EXPECT_EQ(dataStart + sum, static_cast<int64_t>(b.image.size()));
    // A compressed empty file is an 8-byte zlib stream; an uncompressed one takes nothing.
    if (password.empty()) {
      EXPECT_EQ(header.Entries[3].StoredSize, 8);
      EXPECT_EQ(header.Entries[4].StoredSize, 0);
    }
  }
}

TEST(PackageWriter, EntryDataFollowsLargeMessageTable) {
  std::vector<std::string> messages = DefaultMessageTable();
  size_t size = 0;
  // The table is written as its lines joined by 2-byte breaks plus one final break. So size is the
  // sum of the lengths, plus 2 for each line after the first, plus 2, and the license line pads
  // the table to exactly 10046 bytes.
  for (size_t i = 0; i < messages.size(); ++i) size += messages[i].size() + (i ? 2 : 0);
  size += 2;  // the final break that keeps the empty last line
  messages[msgLicense] = std::string(10046 - size, 'L');
  const Built b = BuildPackage({Sample()[0]}, "", messages);
  TQVHeaderSL header;
  TMemoryViewStream in(b.image.data(), static_cast<int32_t>(b.image.size()));
  ASSERT_TRUE(header.LoadFromStream(in));
  const int32_t headerEnd = in.GetPosition();
  // A 16-bit little-endian length of 10046 follows the header directly.
  EXPECT_EQ(b.image[static_cast<size_t>(headerEnd)] | (b.image[static_cast<size_t>(headerEnd) + 1] << 8), 10046);
  EXPECT_EQ(b.dataStart, headerEnd + 2 + 10046);
  // The first entry's data begins right after the table, with the zlib header of the default
  // level.
  EXPECT_EQ(b.image[static_cast<size_t>(b.dataStart)], 0x78);
  EXPECT_EQ(b.image[static_cast<size_t>(b.dataStart) + 1], 0x9C);
}

TEST(PackageWriter, PasswordCheckAcceptsExactlyThePassword) {
  struct Case { std::string password; std::string candidate; bool accepted; };
  // Cases cover letter case, one character short or long, an empty candidate, lengths 7 and 8
  // around a block boundary, and the 127-character maximum.
  const Case cases[] = {
      {"secret", "secret", true},   {"secret", "Secret", false},  {"secret", "secre", false},
      {"secret", "secrets", false}, {"secret", "", false},        {"1234567", "1234567", true},
      {"12345678", "12345678", true}, {"12345678", "1234567", false},
      {std::string(127, 'x'), std::string(127, 'x'), true},
      {std::string(127, 'x'), std::string(126, 'x'), false},
  };
  for (const Case& c : cases) {
    TQVHeaderSL h;
    SetPasswordCheck(h, c.password);
    EXPECT_TRUE(h.HasFlag(hfPassword));
    EXPECT_EQ(h.PasswordCheckSize % 8, 0);
    EXPECT_EQ(PasswordMatchesCheck(h, c.candidate), c.accepted) << c.password << "/" << c.candidate;
  }
  TQVHeaderSL h;
  EXPECT_THROW(SetPasswordCheck(h, std::string(128, 'x')), ESatchelError);
  // An empty password removes the check and clears the flag.
  SetPasswordCheck(h, "");
  EXPECT_FALSE(h.HasFlag(hfPassword));
  EXPECT_EQ(h.PasswordCheckSize, 0);
}

// The one-pass writer gives the same bytes as the spooling one.
TEST(PackageWriter, StreamWriterMatchesSpoolingWriter) {
  for (const std::string& password : std::vector<std::string>{"", "pw"}) {
    const Built spooled = BuildPackage(Sample(), password);
    // Only names, folders and compression flags are planned; the sizes come from the data given to
    // AddNext, in the planned order.
    std::vector<TFileInfo> planned;
    for (const Source& s : Sample()) {
      TFileInfo e;
      e.Name = s.name;
      e.FolderIndex = s.folder;
      e.Compressed = s.compressed;
      planned.push_back(e);
    }
    TQVHeaderSL header;
    header.Folders = {"<ProgramFilesDir>\\A", "<SystemDir>"};
    TMemoryStream out;
    TPackageStreamWriter writer(out, header, DefaultMessageTable(), password, planned);
    for (const Source& s : Sample()) {
      TMemoryStream in(s.data);
      writer.AddNext(in);
    }
    writer.Finish();
    EXPECT_EQ(out.Data(), spooled.image) << password;
    TMemoryStream extra(std::vector<uint8_t>{1});
    // Adding more entries than were planned throws, and so does Finish when fewer were added: here
    // 2 are planned and none added.
    EXPECT_THROW(writer.AddNext(extra), ESatchelError);
  }
  TQVHeaderSL header;
  TMemoryStream out;
  TPackageStreamWriter writer(out, header, {"T"}, "", std::vector<TFileInfo>(2));
  EXPECT_THROW(writer.Finish(), ESatchelError);
}

// Ragged write sizes must give the same ciphertext as one padded block run.
TEST(PackageWriter, EncoderChainsAcrossRaggedWrites) {
  const std::vector<uint8_t> data = Bytes(10007, 9, false);
  TMemoryStream stored;
  TEntryEncoder encoder(stored, /*compressed=*/false, "key");
  size_t at = 0;
  // Write sizes cycle through 1, 2, ..., 23, 1, ..., so 8-byte block boundaries fall at varying
  // offsets inside writes.
  for (size_t step = 1; at < data.size(); step = step % 23 + 1) {
    const size_t n = std::min(step, data.size() - at);
    encoder.Write(data.data() + at, static_cast<int32_t>(n));
    at += n;
  }
  TFileInfo info;
  encoder.Finish(info);
  EXPECT_EQ(stored.Data(), EncipherPadded(data.data(), data.size(), "key"));
  EXPECT_EQ(info.DecipheredSize, data.size());
  EXPECT_EQ(info.UnpackedSize, data.size());
  // 10007 bytes are padded to 10008, the next multiple of 8.
  EXPECT_EQ(info.StoredSize, 10008);
  EXPECT_FALSE(info.Compressed);
}

// A target that stops taking bytes (a full disk) is an error, not a short file.
TEST(DecodeEntry, ShortWriteToTargetRaises) {
  class TFullTarget : public TMemoryStream {
   public:
    // Accepts bytes until the stream holds 1000, then takes nothing; std::max keeps the count from
    // going negative past that point.
    int32_t Write(const void* buffer, int32_t count) override {
      const int32_t room = 1000 - GetPosition();
      return TMemoryStream::Write(buffer, std::max(0, std::min(count, room)));
    }
  };
  const Built b = BuildPackage({Sample()[0]}, "");
  TQVHeaderSL header;
  ReadBack(b.image, "", header);
  TMemoryViewStream src(b.image.data() + b.dataStart, header.Entries[0].StoredSize);
  TFullTarget target;
  // The short write must raise EWriteError rather than leave a 1000-byte file.
  EXPECT_THROW(DecodeEntry(src, target, "", header.Entries[0]), EWriteError);
}

TEST(DecodeEntry, CorruptOrTruncatedDataRaises) {
  for (const std::string& password : std::vector<std::string>{"", "pw"}) {
    const Built b = BuildPackage({Sample()[0], Sample()[1], Sample()[2]}, password);
    TQVHeaderSL header;
    int64_t start = 0;
    ReadBack(b.image, password, header, &start);
    const TFileInfo& e = header.Entries[0];
    std::vector<uint8_t> stored(b.image.begin() + start, b.image.begin() + start + e.StoredSize);
    // Truncated stored bytes.
    for (size_t cut : {size_t(0), size_t(1), stored.size() / 2, stored.size() - 1}) {
      TMemoryViewStream src(stored.data(), static_cast<int32_t>(cut));
      TMemoryStream target;
      EXPECT_THROW(DecodeEntry(src, target, password, e), ESatchelError) << cut;
    }
    // A flipped byte in the middle or in the checksum.
    for (size_t at : {stored.size() / 2, stored.size() - 1 - (password.empty() ? 0 : 8)}) {
      std::vector<uint8_t> bad = stored;
      bad[at] ^= 0x55;
      TMemoryViewStream src(bad.data(), static_cast<int32_t>(bad.size()));
      TMemoryStream target;
      EXPECT_THROW(DecodeEntry(src, target, password, e), ESatchelError) << at;
    }
    // The wrong password garbles the zlib stream.
    if (!password.empty()) {
      TMemoryViewStream src(stored.data(), static_cast<int32_t>(stored.size()));
      TMemoryStream target;
      EXPECT_THROW(DecodeEntry(src, target, "wrong", e), ESatchelError);
    }
  }
}

}  // namespace
}  // namespace satchel
