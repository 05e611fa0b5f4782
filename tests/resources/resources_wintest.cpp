// The resources the stub carries, read back from the built satchel-stub.exe
// (loaded as a data file, as the setup loads a dialog library), and the
// resource lookup of a program's own image.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/resources/dialog_template.h"
#include "tests/resources/expected_templates.h"

namespace satchel::test {

// Names the case in test listings instead of dumping the struct's bytes.
void PrintTo(const ExpectedTemplate& t, std::ostream* os) { *os << t.name; }

namespace {

// Each byte is cast to unsigned char before tolower, so bytes above 0x7F do not reach tolower as
// negative values. It is used for window class names and imported DLL names, which may differ only
// in case.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// The bytes of a resource of `module`, empty when it is absent.
std::string ResourceBytes(HMODULE module, LPCSTR name, LPCSTR type) {
  // A null module makes the lookup search the image of the running executable. A missing resource
  // and a zero-length one both come back as an empty string.
  HRSRC info = FindResourceA(module, name, type);
  if (!info) return {};
  HGLOBAL loaded = LoadResource(module, info);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return {};
  // The bytes are copied into the string with the size from SizeofResource, so embedded zero bytes
  // are kept.
  return std::string(static_cast<const char*>(data), SizeofResource(module, info));
}

TEST(OwnImageResource, FoundWithItsExactBytes) {
  // Defined in resources_data.rc: a text, a zero, three raw bytes, then the
  // 16-bit word 0x1234 stored little-endian.
  static const char kExpected[] = "Satchel probe\0\x01\x02\xff\x34\x12";
  const std::string bytes = ResourceBytes(nullptr, "SATCHEL_PROBE", RT_RCDATA);
  // sizeof kExpected is 20: 13 text bytes, the zero, 5 raw bytes and the literal's own terminator.
  // Subtracting 1 compares exactly the 19 stored bytes.
  EXPECT_EQ(bytes, std::string(kExpected, sizeof kExpected - 1));
}

TEST(OwnImageResource, AbsentNameIsNotFound) {
  // Clears the error first, so the check below sees the code set by this FindResourceA call and
  // not one left over from an earlier call.
  SetLastError(0);
  EXPECT_EQ(FindResourceA(nullptr, "SATCHEL_NO_SUCH_DATA", RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
}

class StubResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The stub is mapped once for the whole suite as a data file, so its resources can be read
    // without running or binding it. A failure leaves stub_ null.
    stub_ = LoadLibraryExA(SATCHEL_STUB_PATH, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }
  static void TearDownTestSuite() {
    if (stub_) FreeLibrary(stub_);
    stub_ = nullptr;
  }
  // Each test stops here with the path in the message, instead of querying resources through a
  // null module, which would search the test executable itself.
  void SetUp() override { ASSERT_NE(stub_, nullptr) << "cannot load " << SATCHEL_STUB_PATH; }

  static HMODULE stub_;
};
HMODULE StubResources::stub_ = nullptr;

class StubTemplate : public StubResources, public ::testing::WithParamInterface<ExpectedTemplate> {};

TEST_P(StubTemplate, MatchesItsLayout) {
  const ExpectedTemplate& want = GetParam();
  const std::string bytes = ResourceBytes(stub_, want.name, RT_DIALOG);
  ASSERT_FALSE(bytes.empty()) << want.name << " is missing";
  // TemplateReader parses both the plain and the extended template forms into one DialogTemplate,
  // so a single set of checks covers both.
  const DialogTemplate got = TemplateReader(bytes.data(), bytes.size()).Read();

  EXPECT_EQ(got.extended, want.extended);
  EXPECT_EQ(got.title, want.title);
  EXPECT_EQ(got.w, want.w);
  EXPECT_EQ(got.h, want.h);
  // The XOR in hex shows exactly the style bits that differ. For example, a template missing only
  // WS_SYSMENU prints 80000.
  EXPECT_EQ(got.style, want.style) << std::hex << (got.style ^ want.style) << " differ";
  EXPECT_EQ(got.exStyle, 0u);
  // Every template must set the font to 8-point MS Sans Serif and have no extended style.
  EXPECT_EQ(got.pointSize, 8);
  EXPECT_EQ(got.font, "MS Sans Serif");
  ASSERT_EQ(got.controls.size(), want.controls.size());
  for (size_t i = 0; i < want.controls.size(); ++i) {
    const ExpectedControl& w = want.controls[i];
    const TemplateControl& g = got.controls[i];
    SCOPED_TRACE(std::string(want.name) + " control " + std::to_string(w.id));
    EXPECT_EQ(g.id, w.id);
    EXPECT_EQ(Lower(g.cls), Lower(w.cls));
    EXPECT_EQ(g.text, w.text);
    EXPECT_EQ(g.x, w.x);
    EXPECT_EQ(g.y, w.y);
    EXPECT_EQ(g.w, w.w);
    EXPECT_EQ(g.h, w.h);
    EXPECT_EQ(g.style, w.style) << std::hex << (g.style ^ w.style) << " differ";
    EXPECT_EQ(g.exStyle, 0u);
  }
}

// Each test case is named after its template, so names must stay unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllDialogs, StubTemplate, ::testing::ValuesIn(ExpectedTemplates()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StubResources, MissingTemplateFailsAtOnce) {
  EXPECT_EQ(FindResourceA(stub_, "DLG_NOT_THERE", RT_DIALOG), nullptr);
  // DialogBoxParamA reports a template it cannot create as -1, so the null dialog procedure is
  // never called.
  EXPECT_EQ(DialogBoxParamA(stub_, "DLG_NOT_THERE", nullptr, nullptr, 0), INT_PTR(-1));
}

#pragma pack(push, 2)
// With 2-byte packing the struct is 14 bytes, the size of one entry in a group-icon directory.
// Default alignment would pad it to 16, and every offset after the first entry would then be
// wrong.
struct GroupIconEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(StubResources, IconsHoldSeveralSizes) {
  for (const char* name : {"MAINICON", "PACKICON", "PSWICON"}) {
    SCOPED_TRACE(name);
    const std::string group = ResourceBytes(stub_, name, RT_GROUP_ICON);
    ASSERT_GE(group.size(), 6u);
    WORD count;
    // The directory begins with three WORDs: reserved, type and count. The count sits at offset 4,
    // and the entries start at offset 6.
    std::memcpy(&count, group.data() + 4, 2);
    // The size must match exactly. Three images, for example, give 6 + 3 * 14 = 48 bytes.
    ASSERT_EQ(group.size(), 6 + count * sizeof(GroupIconEntry));
    std::vector<int> sizes;
    for (WORD i = 0; i < count; ++i) {
      GroupIconEntry e;
      std::memcpy(&e, group.data() + 6 + i * sizeof e, sizeof e);
      // A width byte of 0 stands for 256 pixels in icon directories.
      sizes.push_back(e.width ? e.width : 256);
      const std::string image = ResourceBytes(stub_, MAKEINTRESOURCEA(e.id), RT_ICON);
      // The entry's id names a separate RT_ICON resource, and its recorded byte count must equal
      // that image's real size.
      EXPECT_EQ(image.size(), e.bytes) << "image " << e.id;
      EXPECT_EQ(e.bitCount, 32);
    }
    for (int size : {16, 32, 48})
      EXPECT_NE(std::find(sizes.begin(), sizes.end(), size), sizes.end()) << size << " px missing";
  }
}

TEST_F(StubResources, ManifestAsksForCommonControls6AndNoElevation) {
  // Resource id 1 is the manifest the loader reads for an executable. Matching is by plain
  // substring, so the attribute text, spacing and quotes must match exactly.
  const std::string manifest = ResourceBytes(stub_, MAKEINTRESOURCEA(1), RT_MANIFEST);
  ASSERT_FALSE(manifest.empty());
  for (const char* needle :
       {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "level=\"asInvoker\"",
        ">true</dpiAware>", "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
    EXPECT_NE(manifest.find(needle), std::string::npos) << needle;
}

TEST(StubVersion, CarriesTheProjectVersion) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(SATCHEL_STUB_PATH, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(SATCHEL_STUB_PATH, 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
  const std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(version, SATCHEL_EXPECTED_VERSION);
  char* text = nullptr;
  // Only the string table under this exact language and codepage key is read, so a ProductName
  // stored under another key fails the assertion.
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\040904b0\\ProductName",
                             reinterpret_cast<void**>(&text), &len));
  EXPECT_STREQ(text, "Satchel");
}

// The stub must run on a bare Windows: a GUI-subsystem i386 image that
// imports system libraries only (no MinGW runtime or zlib DLLs).
TEST(StubImage, IsAStaticGuiPe32) {
  std::ifstream in(SATCHEL_STUB_PATH, std::ios::binary);
  ASSERT_TRUE(in);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(file.size(), 0x400u);
  // Every read of the file goes through this bounds check. A bad offset throws instead of reading
  // past the buffer, and Google Test reports the uncaught exception as a failure.
  auto at = [&](size_t offset, size_t n) -> const char* {
    if (offset + n > file.size()) throw std::runtime_error("offset beyond the file");
    return file.data() + offset;
  };
  LONG peOffset;
  // Offset 0x3c of the DOS header holds the file offset of the PE header.
  std::memcpy(&peOffset, at(0x3c, 4), 4);
  IMAGE_NT_HEADERS32 nt;
  std::memcpy(&nt, at(peOffset, sizeof nt), sizeof nt);
  ASSERT_EQ(nt.Signature, DWORD(IMAGE_NT_SIGNATURE));
  EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  ASSERT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

  std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
  // The section table follows the optional header at the size the file header records, not at
  // sizeof the structure. This keeps the lookup correct if that size differs.
  const size_t sectionTable = peOffset + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                              nt.FileHeader.SizeOfOptionalHeader;
  std::memcpy(sections.data(), at(sectionTable, sections.size() * sizeof(IMAGE_SECTION_HEADER)),
              sections.size() * sizeof(IMAGE_SECTION_HEADER));
  // Maps an RVA to a file offset through the section that contains it. The section's extent is
  // taken as the larger of its virtual and raw sizes.
  auto fileOffset = [&](DWORD rva) -> size_t {
    for (const auto& s : sections)
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData))
        return rva - s.VirtualAddress + s.PointerToRawData;
    throw std::runtime_error("RVA outside every section");
  };

  const DWORD importRva = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  ASSERT_NE(importRva, 0u);
  std::vector<std::string> dlls;
  for (size_t d = fileOffset(importRva);; d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR desc;
    std::memcpy(&desc, at(d, sizeof desc), sizeof desc);
    // The import descriptor table ends with an entry whose Name is 0.
    if (desc.Name == 0) break;
    dlls.push_back(Lower(at(fileOffset(desc.Name), 1)));
  }
  EXPECT_NE(std::find(dlls.begin(), dlls.end(), "kernel32.dll"), dlls.end());
  for (const std::string& dll : dlls) {
    // rfind with position 0 is a starts-with test. Any imported DLL named "lib..." fails the
    // check.
    EXPECT_NE(dll.rfind("lib", 0), 0u) << "imports the runtime library " << dll;
    EXPECT_NE(dll, "zlib1.dll");
  }
}

}  // namespace
}  // namespace satchel::test
