/*
 * Tests the PE resource reader and writer against images built by the fixture's MakeImage in
 * several section layouts and both PE32 and PE32+, plus a real stub executable when one has been
 * built. Each test reads resources back through ListResources, FindResourceData and
 * LocateResource, or rewrites them with UpdateResources and then checks the output headers with
 * ExpectSoundHeaders. Damaged images come from editing fixture bytes in place, and every entry
 * point must refuse them only by throwing EPeFormatError. The stream path (CountingStream,
 * StreamImage, LocateResource) must give the same answer as the in-memory path, and it also
 * measures how many bytes a lookup reads.
 */
#include "tools/pe_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/tools/pe_fixture.h"
#include "tools/pe_image.h"

namespace satchel::pe {
namespace {

using testing::Bytes;
using testing::FixtureOptions;
using testing::Get16;
using testing::Get32;
using testing::Layout;
using testing::MakeImage;

// Builds an update with the language in third place, the order ResourceUpdate's aggregate expects;
// callers that leave out the language get kLangEnUs.
ResourceUpdate Update(ResId type, ResId name, std::vector<uint8_t> data, uint16_t lang = kLangEnUs) {
  return ResourceUpdate{std::move(type), std::move(name), lang, std::move(data)};
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  // Adding i >> 8 breaks the 256-byte period that seed + i * 31 alone would have, so a misplaced
  // block of data cannot compare equal by chance. With seed 1: i = 0 gives 1, i = 1 gives 32, and
  // i = 256 gives (1 + 7936 + 1) mod 256 = 2 rather than 1 again.
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
  return v;
}

// Renders an entry as type/name/lang/data with the data bytes taken as characters, for example
// "TXT/#7/1033/hello". This lets whole listings be compared as strings.
std::string Describe(const ResourceEntry& e) {
  return ToString(e.type) + "/" + ToString(e.name) + "/" + std::to_string(e.lang) + "/" +
         std::string(e.data.begin(), e.data.end());
}

// A stream over memory that counts what is read through it.
class CountingStream : public TMemoryViewStream {
 public:
  explicit CountingStream(const std::vector<uint8_t>& image)
      : TMemoryViewStream(image.data(), static_cast<int32_t>(image.size())) {}
  // Counts the bytes the base stream actually returned, not the count requested, so short reads
  // near the end of the image are not over-counted.
  int32_t Read(void* buffer, int32_t count) override {
    const int32_t n = TMemoryViewStream::Read(buffer, count);
    bytesRead += n;
    return n;
  }
  // Total bytes read since construction; the locating test asserts this stays small.
  int64_t bytesRead = 0;
};

// The resource as LocateResource finds it through a stream, copied out of
// the image; it must agree with FindResourceData.
std::optional<std::vector<uint8_t>> LocatedData(const std::vector<uint8_t>& image, const ResId& type,
                                                const ResId& name) {
  CountingStream stream(image);
  // The offset returned is a file offset into the same bytes, so the data can be sliced straight
  // out of image below.
  const auto where = LocateResource(StreamImage(stream), type, name);
  if (!where) return std::nullopt;
  const auto from = image.begin() + static_cast<ptrdiff_t>(where->offset);
  return std::vector<uint8_t>(from, from + where->size);
}

std::vector<std::string> DescribeAll(const std::vector<uint8_t>& image) {
  std::vector<std::string> out;
  for (const ResourceEntry& e : ListResources(image)) out.push_back(Describe(e));
  return out;
}

// The order ListResources must produce for the default fixture: named types before numbered ones,
// and for #16/#1 language 0 before 1033.
const std::vector<std::string> kFixtureResources = {
    "TXT/#7/1033/hello", "#5/DLG_A/1033/dialog-bytes", "#16/#1/0/ver0", "#16/#1/1033/ver409"};

// Checks what the loader relies on: sections ascending and adjacent in
// memory, raw data inside the file, SizeOfImage, the directories that point
// into sections, and the checksum.
void ExpectSoundHeaders(const std::vector<uint8_t>& image) {
  const PeImage pe(image);
  // The first section sets the start; each following section must begin exactly where the previous
  // one ends after rounding up.
  uint64_t expectedRva = pe.Sections().front().virtualAddress;
  for (const Section& s : pe.Sections()) {
    EXPECT_EQ(s.virtualAddress, expectedRva) << s.name;
    // Rounds the end of this section up to SectionAlignment. For example, a virtual address of
    // 0x2000, an extent of 0x1234 and an alignment of 0x1000 give (0x2000 + 0x1234 + 0xfff) /
    // 0x1000 * 0x1000 = 0x4000.
    expectedRva = (s.virtualAddress + s.VirtualExtent() + pe.SectionAlignment() - 1) / pe.SectionAlignment() *
                  pe.SectionAlignment();
    EXPECT_LE(uint64_t{s.pointerToRawData} + s.sizeOfRawData, image.size()) << s.name;
    EXPECT_EQ(s.sizeOfRawData % pe.FileAlignment(), 0u) << s.name;
    EXPECT_EQ(s.pointerToRawData % pe.FileAlignment(), 0u) << s.name;
  }
  // After the loop expectedRva is the aligned end of the last section, which is what SizeOfImage
  // must hold.
  EXPECT_EQ(Get32(image, pe.SizeOfImageOffset()), expectedRva);
  for (unsigned dir : {kDirResource, kDirBaseReloc}) {
    const DataDirectory d = pe.Directory(dir);
    if (d.size != 0) {
      // RvaToOffset throws when a directory does not fit inside a section, so this checks that the
      // rewritten resource and relocation directories still point into section data.
      EXPECT_NO_THROW(pe.RvaToOffset(d.address, d.size, "directory")) << dir;
    }
  }
  // The stored checksum must match one recomputed over the output, with the checksum field's own
  // offset passed so that the field is skipped.
  EXPECT_EQ(Get32(image, pe.ChecksumOffset()), ComputeChecksum(image, pe.ChecksumOffset()));
}

// Copies the raw relocation directory bytes so a rewrite can be shown to leave them unchanged even
// if the section holding them moves.
std::vector<uint8_t> RelocBytes(const std::vector<uint8_t>& image) {
  const PeImage pe(image);
  const DataDirectory d = pe.Directory(kDirBaseReloc);
  const size_t at = pe.RvaToOffset(d.address, d.size, "relocations");
  return std::vector<uint8_t>(image.begin() + at, image.begin() + at + d.size);
}

TEST(PeResources, ListsAHandBuiltTree) {
  EXPECT_EQ(DescribeAll(MakeImage()), kFixtureResources);
  // An image without resources yields an empty list rather than an error.
  EXPECT_TRUE(ListResources(MakeImage({Layout::kNoResources})).empty());
}

TEST(PeResources, FindsResourcesByNumberOrCaseInsensitiveName) {
  const auto image = MakeImage();
  struct Case {
    ResId type, name;
    std::optional<std::vector<uint8_t>> expected;
  } cases[] = {
      {MakeName("TXT"), MakeId(7), testing::kTxtData},
      {MakeName("txt"), MakeName("#7"), testing::kTxtData},
      {MakeId(kRtDialog), ResId{0, "dlg_a"}, testing::kDialogData},
      {ResId{0, "#5"}, MakeName("DLG_A"), testing::kDialogData},
      {MakeId(kRtVersion), MakeId(1), testing::kVersion0},  // the first language
      {MakeId(kRtDialog), MakeName("DLG_B"), std::nullopt},
      {MakeId(kRtRcData), MakeName("QV_STORAGE"), std::nullopt},
      {MakeName("TX"), MakeId(7), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindResourceData(image, c.type, c.name), c.expected) << ToString(c.type) << "/" << ToString(c.name);
    // Every case is checked twice, once in memory and once through a stream, and the two paths
    // must agree, including on misses.
    EXPECT_EQ(LocatedData(image, c.type, c.name), c.expected) << ToString(c.type) << "/" << ToString(c.name);
  }
}

TEST(PeResources, AddsAndReplacesInEveryLayout) {
  const std::vector<FixtureOptions> layouts = {
      {Layout::kRsrcThenReloc}, {Layout::kRsrcLast}, {Layout::kRsrcThenData},
      {Layout::kNoResources},   {Layout::kRsrcThenReloc, true}, {Layout::kRsrcThenData, true},
  };
  const ResId rcdata = MakeId(kRtRcData);
  for (const FixtureOptions& options : layouts) {
    SCOPED_TRACE(::testing::Message() << "layout " << static_cast<int>(options.layout) << " pe32+ "
                                      << options.pe32Plus);
    const auto original = MakeImage(options);
    const auto package = Pattern(100000, 1);
    const auto library = Pattern(777, 2);
    // Starts at true so the test can see UpdateResources clear the flag when nothing is signed.
    bool dropped = true;
    const auto built = UpdateResources(
        original, {Update(rcdata, MakeName("QV_STORAGE"), package), Update(rcdata, MakeName("client_dll"), library)},
        &dropped);
    EXPECT_FALSE(dropped);
    ExpectSoundHeaders(built);
    EXPECT_EQ(FindResourceData(built, rcdata, MakeName("QV_STORAGE")), package);
    EXPECT_EQ(FindResourceData(built, rcdata, MakeName("CLIENT_DLL")), library);
    // Everything the image had is still there, byte for byte.
    auto before = options.layout == Layout::kNoResources ? std::vector<std::string>{} : kFixtureResources;
    auto after = DescribeAll(built);
    for (const std::string& entry : before) {
      EXPECT_NE(std::find(after.begin(), after.end(), entry), after.end()) << entry;
    }
    // Exactly the two updates were added; none of the old entries was duplicated or lost.
    EXPECT_EQ(after.size(), before.size() + 2);
    if (options.layout != Layout::kRsrcLast) {
      EXPECT_EQ(RelocBytes(built), RelocBytes(original));
    }
    // Code and data sections are untouched.
    EXPECT_TRUE(std::equal(original.begin() + 0x400, original.begin() + 0x600, built.begin() + 0x400));

    // Building again replaces the package instead of adding a second one,
    // and does not carry the old bytes along.
    const auto small = Bytes("new package");
    // The lowercase name matches the stored QV_STORAGE, so this replaces that entry instead of
    // adding a second one.
    const auto rebuilt = UpdateResources(built, {Update(rcdata, MakeName("qv_storage"), small)}, nullptr);
    ExpectSoundHeaders(rebuilt);
    EXPECT_EQ(FindResourceData(rebuilt, rcdata, MakeName("QV_STORAGE")), small);
    EXPECT_EQ(FindResourceData(rebuilt, rcdata, MakeName("CLIENT_DLL")), library);
    EXPECT_EQ(DescribeAll(rebuilt).size(), after.size());
    // The rebuilt image must shrink by about the 100000 - 11 bytes dropped from the package,
    // within 0x1000 of slack for alignment. If the old package bytes were kept, rebuilt would be
    // about as large as built and this check would fail.
    EXPECT_LT(rebuilt.size() + package.size() - small.size(), built.size() + 0x1000);

    // The same update applied to its own output changes nothing.
    const std::vector<ResourceUpdate> same = {Update(rcdata, MakeName("QV_STORAGE"), small)};
    // Applying the same update to its own output reproduces it byte for byte, so the output has no
    // changes that depend on the input's earlier layout.
    EXPECT_EQ(UpdateResources(rebuilt, same, nullptr), rebuilt);
  }
}

TEST(PeResources, ResourceSectionIsReusedWhenOnlyRelocationsFollow) {
  const auto original = MakeImage({Layout::kRsrcThenReloc});
  const auto built = UpdateResources(original, {Update(MakeId(kRtRcData), MakeName("X"), Pattern(9000, 3))}, nullptr);
  const PeImage before(original);
  const PeImage after(built);
  // Growing resources in this layout keeps the section count. .rsrc keeps its address and grows in
  // place, and only .reloc is pushed to a higher RVA.
  ASSERT_EQ(after.Sections().size(), before.Sections().size());
  EXPECT_EQ(after.Sections()[1].name, ".rsrc");
  EXPECT_EQ(after.Directory(kDirResource).address, before.Directory(kDirResource).address);
  EXPECT_EQ(after.Sections()[2].name, ".reloc");
  EXPECT_GT(after.Sections()[2].virtualAddress, before.Sections()[2].virtualAddress);
}

TEST(PeResources, NewSectionIsAppendedWhenDataFollowsResources) {
  const auto original = MakeImage({Layout::kRsrcThenData});
  const auto built = UpdateResources(original, {Update(MakeId(kRtRcData), MakeName("X"), Bytes("x"))}, nullptr);
  const PeImage pe(built);
  // When other data follows the resources, the old section stays in place and one new .rsrc
  // section is appended, which the resource directory then points at.
  ASSERT_EQ(pe.Sections().size(), PeImage(original).Sections().size() + 1);
  EXPECT_EQ(pe.Sections().back().name, ".rsrc");
  EXPECT_EQ(pe.Directory(kDirResource).address, pe.Sections().back().virtualAddress);
  // SizeOfInitializedData grows by exactly the raw size of the appended section.
  EXPECT_EQ(Get32(built, pe.SizeOfInitializedDataOffset()),
            Get32(original, pe.SizeOfInitializedDataOffset()) + pe.Sections().back().sizeOfRawData);

  // With the fixture's third option set, even an update list with no entries must be refused.
  EXPECT_THROW(UpdateResources(MakeImage({Layout::kRsrcThenData, false, true}), {}, nullptr), EPeFormatError);
}

// Damaged headers that the writer must not trust when it picks the place of
// the new section (each case once broke SizeOfImage, a stale directory or
// the section data).
TEST(PeResources, NewSectionStaysClearOfWhatTheHeadersClaim) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> mutate;
  } cases[] = {
      {"resources overlapping the relocations",
       [](auto& b) { testing::Put32(b, testing::kOptAt + 0xe0 + 40 + 8, 0x1a930); }},
      {"headers reaching into the sections", [](auto& b) { testing::Put32(b, testing::kOptAt + 60, 0xc00); }},
      {"relocation directory beyond every section", [](auto& b) {
         testing::Put32(b, testing::kOptAt + 96 + 8 * 5, 0x9000);
         testing::Put32(b, testing::kOptAt + 96 + 8 * 5 + 4, 0x2000);
       }},
  };
  for (const Case& c : cases) {
    auto image = MakeImage({Layout::kRsrcThenReloc});
    c.mutate(image);
    const auto built = UpdateResources(image, {Update(MakeId(kRtRcData), MakeName("X"), Bytes("x"))}, nullptr);
    const PeImage pe(built);
    const Section& last = pe.Sections().back();
    // In every case the writer falls back to appending a new last section that holds the resource
    // directory.
    EXPECT_EQ(pe.Directory(kDirResource).address, last.virtualAddress) << c.what;
    // SizeOfImage must end right after that section, which takes one aligned page for a one-byte
    // resource.
    EXPECT_EQ(Get32(built, pe.SizeOfImageOffset()), last.virtualAddress + 0x1000) << c.what;
    // The new section must not overlap the relocation range that the damaged input claims, even
    // when that range lies outside every section.
    EXPECT_GE(last.virtualAddress, PeImage(image).Directory(kDirBaseReloc).address +
                                       PeImage(image).Directory(kDirBaseReloc).size) << c.what;
    // Running the same update again on the repaired output changes nothing.
    EXPECT_EQ(UpdateResources(built, {Update(MakeId(kRtRcData), MakeName("X"), Bytes("x"))}, nullptr), built)
        << c.what;
  }
}

TEST(PeResources, UpdateReplacesEveryLanguageOfThatName) {
  const auto built =
      UpdateResources(MakeImage(), {Update(MakeId(kRtVersion), MakeId(1), Bytes("v2"), 1031)}, nullptr);
  std::vector<std::string> expected = kFixtureResources;
  // Version #1 had languages 0 and 1033. The update in language 1031 replaces both, so only the
  // first two fixture entries and the new one remain.
  expected.resize(2);
  expected.push_back("#16/#1/1031/v2");
  EXPECT_EQ(DescribeAll(built), expected);
}

TEST(PeResources, NamesAreStoredUppercaseAndSortedAndEmptyDataIsKept) {
  const ResId rcdata = MakeId(kRtRcData);
  const auto built = UpdateResources(MakeImage({Layout::kNoResources}),
                                     {Update(rcdata, MakeName("zeta"), Bytes("z")), Update(rcdata, MakeId(3), Bytes("3")),
                                      Update(rcdata, MakeName("ALPHA"), Bytes("a")),
                                      Update(rcdata, MakeName("AL"), Bytes("b")), Update(rcdata, MakeId(4), {})},
                                     nullptr);
  // Names are uppercased and sorted so that AL comes before ALPHA, and all named entries come
  // before the numeric ids 3 and 4. The entry with no data is listed with nothing after the last
  // slash.
  const std::vector<std::string> expected = {"#10/AL/1033/b", "#10/ALPHA/1033/a", "#10/ZETA/1033/z", "#10/#3/1033/3",
                                             "#10/#4/1033/"};
  EXPECT_EQ(DescribeAll(built), expected);
  // Empty data last in the section still reads back and survives a rebuild.
  EXPECT_EQ(FindResourceData(built, rcdata, MakeId(4)), std::vector<uint8_t>{});
  // Rebuilding with no updates rereads and rewrites every entry, including the empty one at the
  // end of the section.
  EXPECT_EQ(DescribeAll(UpdateResources(built, {}, nullptr)), expected);
}

TEST(PeResources, DirectoryCountsMustFitTheirFields) {
  std::vector<ResourceUpdate> updates;
  // The counter is 32-bit so it can reach 0xffff and stop; a 16-bit counter would wrap and loop
  // forever. This gives 65536 ids under RCDATA, one more than a 16-bit entry count can hold.
  for (uint32_t id = 0; id <= 0xffff; ++id) updates.push_back(Update(MakeId(kRtRcData), MakeId(static_cast<uint16_t>(id)), {}));
  EXPECT_THROW(UpdateResources(MakeImage(), updates, nullptr), EPeFormatError);
  // With 65535 ids the count fits, and the fixture's four entries remain beside them.
  updates.pop_back();
  EXPECT_EQ(ListResources(UpdateResources(MakeImage(), updates, nullptr)).size(), 0xffff + kFixtureResources.size());
}

TEST(PeResources, SignedImageLosesItsCertificateButKeepsOtherOverlay) {
  for (const Layout layout : {Layout::kRsrcThenReloc, Layout::kRsrcThenData}) {
    const auto plain = MakeImage({layout});
    // testing::Sign adds a certificate and leaves "OVERLAY!" as the last bytes of the file, which
    // the writer must keep.
    const auto signedImage = testing::Sign(plain, "OVERLAY!");
    bool dropped = false;
    const auto built = UpdateResources(signedImage, {Update(MakeId(kRtRcData), MakeName("X"), Bytes("x"))}, &dropped);
    EXPECT_TRUE(dropped);
    const PeImage pe(built);
    // The certificate is not carried over: the security directory is zeroed and the dropped flag
    // is set.
    EXPECT_EQ(pe.Directory(kDirSecurity).address, 0u);
    EXPECT_EQ(pe.Directory(kDirSecurity).size, 0u);
    const std::string tail(built.end() - 8, built.end());
    EXPECT_EQ(tail, "OVERLAY!");
    // The overlay follows directly after the section data, with nothing left between them.
    EXPECT_EQ(pe.EndOfSectionData() + 8, built.size());
    ExpectSoundHeaders(built);

    // The flag is reset to false for an unsigned input, even though the previous call left it
    // true.
    UpdateResources(plain, {}, &dropped);
    EXPECT_FALSE(dropped);
  }
}

TEST(PeResources, SymbolTableMovesWithTheOverlayOrIsDropped) {
  for (const Layout layout : {Layout::kRsrcLast, Layout::kRsrcThenReloc, Layout::kRsrcThenData}) {
    auto image = MakeImage({layout});
    const auto overlayAt = static_cast<uint32_t>(image.size());
    const std::string symbols = "SYMBOLS!";
    // The appended bytes form an overlay, and overlayAt is the file offset where they begin.
    image.insert(image.end(), symbols.begin(), symbols.end());
    struct Case {
      uint32_t pointer;
      bool kept;
    } cases[] = {{overlayAt, true}, {0x700, layout == Layout::kRsrcThenData}, {overlayAt + 100, false}};
    for (const Case& c : cases) {
      // Offsets 8 and 12 of the COFF file header are PointerToSymbolTable and NumberOfSymbols.
      testing::Put32(image, testing::kCoffAt + 8, c.pointer);
      testing::Put32(image, testing::kCoffAt + 12, 5);
      const auto built = UpdateResources(image, {Update(MakeId(kRtRcData), MakeName("X"), Pattern(3000, 4))}, nullptr);
      const uint32_t pointer = Get32(built, testing::kCoffAt + 8);
      SCOPED_TRACE(::testing::Message() << "layout " << static_cast<int>(layout) << " pointer " << c.pointer);
      if (!c.kept) {
        EXPECT_EQ(pointer, 0u);
        // A dropped symbol table has both its pointer and its count cleared, not just the pointer.
        EXPECT_EQ(Get32(built, testing::kCoffAt + 12), 0u);
      } else if (c.pointer == overlayAt) {
        EXPECT_EQ(std::string(built.begin() + pointer, built.begin() + pointer + 8), symbols);
      } else {
        EXPECT_EQ(pointer, c.pointer);  // inside data that did not move
      }
    }
  }
}

TEST(PeResources, RecognisesPeImages) {
  auto noPe = MakeImage();
  noPe[testing::kPeAt] = 'X';
  auto farPe = MakeImage();
  // Offset 0x3c holds the offset of the PE header; a value far past the end of the file must give
  // false rather than throw.
  testing::Put32(farPe, 0x3c, 0xfffffff0u);
  EXPECT_TRUE(IsPeImage(MakeImage()));
  EXPECT_FALSE(IsPeImage(noPe));
  EXPECT_FALSE(IsPeImage(farPe));
  EXPECT_FALSE(IsPeImage(Bytes("MZ")));
  // Inputs too short to hold the MZ header, including an empty one, are simply not PE images.
  EXPECT_FALSE(IsPeImage({}));
}

// Each mutation makes the image malformed in one way; every entry point
// must refuse it with EPeFormatError.
TEST(PeResources, MalformedImagesAreRefused) {
  const uint32_t rsrcAt = 0x600;  // file offset of the fixture's resource section
  // Data directories start 96 bytes into a PE32 optional header and are 8 bytes each, so dirs + 16
  // is the resource directory's address.
  const uint32_t dirs = testing::kOptAt + 96;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> mutate;
  } cases[] = {
      {"no MZ", [](auto& b) { b[0] = 'Z'; }},
      {"PE header beyond the file", [](auto& b) { testing::Put32(b, 0x3c, 0x7ffffff0u); }},
      {"unknown optional header", [](auto& b) { testing::Put16(b, testing::kOptAt, 0x107); }},
      {"section table beyond the file", [](auto& b) { testing::Put16(b, testing::kCoffAt + 2, 90); }},
      {"too many sections", [](auto& b) { testing::Put16(b, testing::kCoffAt + 2, 0xffff); }},
      {"tiny optional header", [](auto& b) { testing::Put16(b, testing::kCoffAt + 16, 8); }},
      {"resource directory outside sections", [&](auto& b) { testing::Put32(b, dirs + 16, 0x90000); }},
      {"directory entry count past the section", [&](auto& b) { testing::Put16(b, rsrcAt + 14, 0x7fff); }},
      {"subdirectory outside the section", [&](auto& b) { testing::Put32(b, rsrcAt + 0x1c, 0x80100000u); }},
      {"directory that contains itself", [&](auto& b) { testing::Put32(b, rsrcAt + 0x3c, 0x80000028u); }},
      {"data entry at type level", [&](auto& b) { testing::Put32(b, rsrcAt + 0x1c, 0xc0); }},
      {"name string past the section", [&](auto& b) { testing::Put16(b, rsrcAt + 0x100, 0xffff); }},
      {"language given as a name", [&](auto& b) { testing::Put32(b, rsrcAt + 0x80, 0x80000100u); }},
      {"data outside every section", [&](auto& b) { testing::Put32(b, rsrcAt + 0xc0, 0x70000000u); }},
      {"data longer than its section", [&](auto& b) { testing::Put32(b, rsrcAt + 0xc4, 0x100000u); }},
      {"truncated inside the resources", [&](auto& b) { b.resize(rsrcAt + 0x90); }},
  };
  for (const Case& c : cases) {
    auto image = MakeImage({Layout::kRsrcThenReloc});
    c.mutate(image);
    EXPECT_THROW(ListResources(image), EPeFormatError) << c.what;
    EXPECT_THROW(FindResourceData(image, MakeId(kRtRcData), MakeName("QV_STORAGE")), EPeFormatError) << c.what;
    // The stream path must refuse the same images in the same way, not read past the end or return
    // garbage.
    EXPECT_THROW(LocatedData(image, MakeId(kRtRcData), MakeName("QV_STORAGE")), EPeFormatError) << c.what;
    EXPECT_THROW(UpdateResources(image, {Update(MakeId(kRtRcData), MakeName("X"), Bytes("x"))}, nullptr),
                 EPeFormatError)
        << c.what;
  }
}

// A directory whose entries all share one long name and one subdirectory:
// small on disk, but a walk that copied the name per entry would need
// gigabytes and minutes. It must be refused at once.
TEST(PeResources, SharedLongNamesAreRefusedQuickly) {
  const uint32_t entries = 20000;
  const uint32_t nameLength = 30000;
  // The root header takes 16 bytes and each of its entries 8. Below it come a type directory and a
  // language directory of 16 + 8 bytes each, a 16-byte data entry, and finally the single
  // length-prefixed UTF-16 name.
  const uint32_t typeDir = 16 + 8 * entries;
  const uint32_t langDir = typeDir + 24;
  const uint32_t dataEntry = langDir + 24;
  const uint32_t nameAt = dataEntry + 16;
  std::vector<uint8_t> section(nameAt + 2 + 2 * nameLength + 0x200, 0);
  // Offset 12 is the named-entry count, so all 20000 root entries are read as names.
  testing::Put16(section, 12, entries);
  for (uint32_t i = 0; i < entries; ++i) {
    // Every entry points at the same name and the same subdirectory. Copying the name once per
    // entry would mean 20000 × 60000 bytes, about 1.2 GB.
    testing::Put32(section, 16 + 8 * i, 0x80000000u | nameAt);
    testing::Put32(section, 16 + 8 * i + 4, 0x80000000u | typeDir);
  }
  testing::Put16(section, typeDir + 12, 1);
  testing::Put32(section, typeDir + 16, 0x80000000u | nameAt);
  testing::Put32(section, typeDir + 20, 0x80000000u | langDir);
  testing::Put16(section, langDir + 14, 1);
  testing::Put32(section, langDir + 16, kLangEnUs);
  testing::Put32(section, langDir + 20, dataEntry);
  testing::Put32(section, dataEntry, 0x2000 + nameAt);
  testing::Put32(section, dataEntry + 4, 4);
  testing::Put16(section, nameAt, nameLength);
  for (uint32_t i = 0; i < nameLength; ++i) testing::Put16(section, nameAt + 2 + 2 * i, 'A');
  // Rounds up to the 0x200 file alignment. Here nameAt is 160080, the raw size is 160080 + 2 +
  // 60000 + 512 = 220594, and the rounded size is 431 × 512 = 220672.
  section.resize((section.size() + 0x1ff) / 0x200 * 0x200);

  auto image = MakeImage({Layout::kRsrcLast});
  image.resize(0x600);  // the resource section is last in the file: replace it
  image.insert(image.end(), section.begin(), section.end());
  // The PE32 optional header is 0xe0 bytes long, so this is the second section header. Offsets 8
  // and 16 of a section header are its virtual size and raw size.
  const size_t header = testing::kOptAt + 0xe0 + 40;
  testing::Put32(image, header + 8, static_cast<uint32_t>(section.size()));
  testing::Put32(image, header + 16, static_cast<uint32_t>(section.size()));
  // Resizes the resource directory entry to cover the whole crafted section.
  testing::Put32(image, testing::kOptAt + 96 + 16 + 4, static_cast<uint32_t>(section.size()));
  EXPECT_THROW(ListResources(image), EPeFormatError);
  EXPECT_THROW(FindResourceData(image, MakeId(kRtRcData), MakeName("X")), EPeFormatError);
  EXPECT_THROW(LocatedData(image, MakeId(kRtRcData), MakeName("X")), EPeFormatError);
}

// Any prefix and any single damaged byte either works or is refused with
// EPeFormatError; nothing else may escape (the fuzzer goes further). Read
// through a stream, the image gives the same answer as read from memory.
TEST(PeResources, DamagedImagesNeverFailOtherwise) {
  const auto image = MakeImage();
  // Format errors are swallowed, but any other exception escapes and fails the test. The two
  // lookups must also agree whether an image reads or is refused.
  auto attempt = [](const std::vector<uint8_t>& candidate) {
    try {
      ListResources(candidate);
      UpdateResources(candidate, {Update(MakeId(kRtRcData), MakeName("X"), Bytes("x"))}, nullptr);
    } catch (const EPeFormatError&) {
    }
    for (const ResId& name : {MakeId(7), MakeName("DLG_A")}) {
      // Pairs each name with the type it is stored under in the fixture: id 7 under TXT and DLG_A
      // under dialogs.
      const ResId type = name.IsName() ? MakeId(kRtDialog) : MakeName("TXT");
      std::optional<std::vector<uint8_t>> found;
      try {
        found = FindResourceData(candidate, type, name);
      } catch (const EPeFormatError&) {
        EXPECT_THROW(LocatedData(candidate, type, name), EPeFormatError);
        continue;
      }
      EXPECT_EQ(LocatedData(candidate, type, name), found);
    }
  };
  // Prefixes every 7 bytes, from empty up to just short of the whole image.
  for (size_t size = 0; size < image.size(); size += 7) attempt({image.begin(), image.begin() + size});
  for (size_t at = 0; at < 0xa00; ++at) {
    // Each of the first 0xa00 bytes is set in turn to zero, to a value with only the high bit set,
    // and to all ones.
    for (uint8_t value : {0x00, 0x80, 0xff}) {
      auto damaged = image;
      damaged[at] = value;
      attempt(damaged);
    }
  }
}

// Finding the package of a setup executable must not read the package: the
// tools open large setups in place.
TEST(PeResources, LocatingReadsOnlyTheHeadersAndTheDirectory) {
  const auto package = Pattern(1 << 20, 3);
  for (const FixtureOptions& options : {FixtureOptions{Layout::kRsrcThenReloc}, FixtureOptions{Layout::kRsrcThenData}}) {
    const auto image =
        UpdateResources(MakeImage(options), {Update(MakeId(kRtRcData), MakeName("QV_STORAGE"), package)}, nullptr);
    CountingStream stream(image);
    const auto where = LocateResource(StreamImage(stream), MakeId(kRtRcData), MakeName("qv_storage"));
    ASSERT_TRUE(where.has_value());
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + static_cast<ptrdiff_t>(where->offset),
                                   image.begin() + static_cast<ptrdiff_t>(where->offset + where->size)),
              package);
    // The 1 MiB package sits in the image, yet the lookup reads fewer than 4096 bytes, so it reads
    // headers and directories only.
    EXPECT_LT(stream.bytesRead, 4096);
  }
}

// The stub as built for Windows: $SATCHEL_STUB, or dist/ of this checkout.
std::string StubPath() {
  // The environment variable wins; otherwise the path is built from this source file's location.
  if (const char* path = std::getenv("SATCHEL_STUB")) return path;
  const std::string source = __FILE__;
  return source.substr(0, source.rfind("tests/tools/")) + "dist/satchel-stub.exe";
}

TEST(PeResources, RealStubKeepsItsResources) {
  std::ifstream in(StubPath(), std::ios::binary);
  // The test is skipped, not failed, when no stub has been built.
  if (!in) GTEST_SKIP() << StubPath() << " has not been built";
  const std::vector<uint8_t> stub((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(IsPeImage(stub));
  // The linker stored a checksum: ours must agree with it.
  const PeImage stubPe(stub);
  // A stored checksum of zero means none was written, and only a nonzero one is compared.
  if (Get32(stub, stubPe.ChecksumOffset()) != 0) {
    EXPECT_EQ(Get32(stub, stubPe.ChecksumOffset()), ComputeChecksum(stub, stubPe.ChecksumOffset()));
  }
  const auto before = ListResources(stub);
  EXPECT_TRUE(FindResourceData(stub, MakeId(kRtVersion), MakeId(1)).has_value());
  TFileStream file(StubPath(), TFileStream::fmOpenRead);
  // This locates the resource through a file stream on disk, not an in-memory copy, and the result
  // must slice to the same bytes.
  const auto version = LocateResource(StreamImage(file), MakeId(kRtVersion), MakeId(1));
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(FindResourceData(stub, MakeId(kRtVersion), MakeId(1)),
            std::vector<uint8_t>(stub.begin() + static_cast<ptrdiff_t>(version->offset),
                                 stub.begin() + static_cast<ptrdiff_t>(version->offset + version->size)));

  const auto package = Pattern(300000, 9);
  const auto built = UpdateResources(stub, {Update(MakeId(kRtRcData), MakeName("QV_STORAGE"), package)}, nullptr);
  ExpectSoundHeaders(built);
  EXPECT_EQ(FindResourceData(built, MakeId(kRtRcData), MakeName("QV_STORAGE")), package);
  std::vector<std::string> expected;
  for (const ResourceEntry& e : before) expected.push_back(Describe(e));
  auto after = DescribeAll(built);
  // Removes the one added package entry; what remains must equal the stub's original resources in
  // the same order.
  after.erase(std::remove(after.begin(), after.end(), Describe({MakeId(kRtRcData), MakeName("QV_STORAGE"), kLangEnUs, 0, package})), after.end());
  EXPECT_EQ(after, expected);
  // Adding the package to the real stub must not add a section.
  EXPECT_EQ(PeImage(built).Sections().size(), PeImage(stub).Sections().size());
}

}  // namespace
}  // namespace satchel::pe
