/*
 * Runs the satchel command line in-process through Satchel() and checks exit codes, messages and
 * the files left on disk for build, info, list, verify, extract and the stg subcommand. Most tests
 * write a project with MakeProject into a fresh TempDir and build it either as a bare package
 * (--package-only) or into a PE stub from pe_fixture.h. They then read the result back with the
 * other commands and compare the extracted tree with the sources through ExpectExtractedTree. Exit
 * 0 means success, 1 a refused or damaged input and 2 a usage error. Other tests build packages by
 * hand with TPackageWriter, or cut and flip bytes of a built one, and check that bad input ends in
 * exit 1 and leaves no stray files.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>

#include "stub/package_writer.h"
#include "tests/tools/package_test_util.h"
#include "tests/tools/pe_fixture.h"
#include "tools/package_input.h"
#include "tools/pe_resources.h"

namespace satchel::tool {
namespace {

using namespace testing;

// Keeps the low byte of each mt19937 draw, so one seed always yields the same hard-to-compress
// bytes; app.exe uses 70000 bytes from seed 1.
std::vector<uint8_t> Noise(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> d(size);
  for (auto& b : d) b = static_cast<uint8_t>(rng());
  return d;
}

// Repeats the 18-character phrase; i % 18 never reaches the literal's terminator, so the data is
// plain, highly compressible text.
std::vector<uint8_t> Text(size_t size) {
  std::vector<uint8_t> d(size);
  for (size_t i = 0; i < size; ++i) d[i] = static_cast<uint8_t>("lorem ipsum dolor "[i % 18]);
  return d;
}

// A project with a few files in dir; extra lines go to [Setup].
std::string MakeProject(const TempDir& dir, const std::string& setupLines = "") {
  WriteFile(dir / "src/readme.txt", Text(5000));
  WriteFile(dir / "src/bin/app.exe", Noise(70000, 1));
  // An empty file, so the tests cover a zero-length entry all the way from build to extract.
  WriteFile(dir / "src/bin/empty.dat", {});
  WriteFile(dir / "src/big.txt", Text(300000));
  // setupLines goes before [Folders] so the extra keys stay in [Setup]. readme.txt has no folder
  // and lands at the output root, src/bin expands to app.exe and empty.dat under folder 0, and
  // big.txt goes to folder 1 with store, which is why list shows 300000 twice for it.
  WriteText(dir / "proj.ini", "[Setup]\nTitle=T\nDefaultFolder=<ProgramFilesDir>\\T\n" + setupLines +
                                  "\n[Folders]\n<ProgramFilesDir>\\T\n<SystemDir>\n"
                                  "[Files]\nsrc/readme.txt\nsrc/bin, folder=0\nsrc/big.txt, folder=1, store\n");
  // TempDir's operator/ yields a std::string, so the path drops straight into argument vectors.
  return dir / "proj.ini";
}

void ExpectExtractedTree(const TempDir& dir, const std::string& out) {
  EXPECT_EQ(FilesBelow(out), (std::vector<std::string>{"ProgramFilesDir/T/app.exe", "ProgramFilesDir/T/empty.dat",
                                                        "SystemDir/big.txt", "readme.txt"}));
  EXPECT_EQ(ReadFile(out + "/readme.txt"), ReadFile(dir / "src/readme.txt"));
  EXPECT_EQ(ReadFile(out + "/ProgramFilesDir/T/app.exe"), ReadFile(dir / "src/bin/app.exe"));
  EXPECT_EQ(ReadFile(out + "/SystemDir/big.txt"), ReadFile(dir / "src/big.txt"));
  EXPECT_TRUE(ReadFile(out + "/ProgramFilesDir/T/empty.dat").empty());
}

// The output buffer is fixed at 1 MiB; size carries that capacity into uncompress and the real
// length out, and the resize trims to it. Data inflating past 1 MiB makes uncompress fail the
// EXPECT.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& z) {
  std::vector<uint8_t> out(1 << 20);
  uLongf size = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &size, z.data(), static_cast<uLong>(z.size())), Z_OK);
  out.resize(size);
  return out;
}

TEST(SatchelCli, RawPackageBuildInfoListVerifyExtract) {
  TempDir dir;
  const std::string project = MakeProject(dir);
  RunResult r = Satchel({"build", project, "-o", dir / "out.pkg", "--package-only"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Satchel({"info", dir / "out.pkg"});
  ASSERT_EQ(r.code, 0) << r.err;
  // info prints the header flags and the folder table; both are found by substring in r.out.
  EXPECT_NE(r.out.find("0x0004 DefaultFolder"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0  <ProgramFilesDir>\\T"), std::string::npos);
  r = Satchel({"list", dir / "out.pkg"});
  ASSERT_EQ(r.code, 0);
  // list prints tab-separated columns starting with the entry index: readme.txt is 0, and src/bin
  // expands to app.exe (1) and empty.dat (2), so big.txt is 3.
  EXPECT_NE(r.out.find("1\t<ProgramFilesDir>\\T\tapp.exe\t70000\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("3\t<SystemDir>\tbig.txt\t300000\t300000\tno\tno"), std::string::npos) << r.out;
  r = Satchel({"verify", dir / "out.pkg"});
  EXPECT_EQ(r.code, 0) << r.err;
  r = Satchel({"extract", dir / "out.pkg", "-d", dir / "x"});
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectExtractedTree(dir, dir / "x");
}

TEST(SatchelCli, SetupExecutableEmbedsAndReplaces) {
  TempDir dir;
  WriteFile(dir / "stub.exe", pe::testing::MakeImage());
  WriteText(dir / "client.dll", "client library bytes");
  WriteText(dir / "dialogs.dll", "dialog library bytes");
  const std::string project =
      MakeProject(dir, "ClientLibrary=client.dll\nDialogLibrary=dialogs.dll\nPassword=pw");
  RunResult r = Satchel({"build", project, "-o", dir / "setup.exe", "--stub", dir / "stub.exe"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("setup.exe"), std::string::npos);  // the compatibility-shim warning
  const std::vector<uint8_t> image = ReadFile(dir / "setup.exe");
  // Both companion libraries are stored as zlib data in named RCDATA resources, so Inflate must
  // give back the original bytes.
  auto client = pe::FindResourceData(image, pe::MakeId(pe::kRtRcData), pe::MakeName("CLIENT_DLL"));
  auto dialogs = pe::FindResourceData(image, pe::MakeId(pe::kRtRcData), pe::MakeName("DIALOGS"));
  ASSERT_TRUE(client && dialogs);
  EXPECT_EQ(Inflate(*client), ReadFile(dir / "client.dll"));
  EXPECT_EQ(Inflate(*dialogs), ReadFile(dir / "dialogs.dll"));
  // The stub's own resources stay.
  EXPECT_EQ(pe::FindResourceData(image, pe::MakeName("TXT"), pe::MakeId(7)), pe::testing::kTxtData);

  // The project sets Password=pw, so verify without one exits 1.
  EXPECT_EQ(Satchel({"verify", dir / "setup.exe"}).code, 1);  // no password given
  r = Satchel({"verify", dir / "setup.exe", "--password", "pw"});
  EXPECT_EQ(r.code, 0) << r.err;
  r = Satchel({"extract", dir / "setup.exe", "-d", dir / "x", "--password", "pw"});
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectExtractedTree(dir, dir / "x");

  // The package is read in place: the input's stream is exactly the resource.
  auto in = OpenPackage(dir / "setup.exe");
  // OpenPackage on a setup executable points in->stream at the package resource; the seek to 0
  // comes before reading because the stream's position is not fixed here.
  const auto package = pe::FindResourceData(image, pe::MakeId(pe::kRtRcData), pe::MakeName("QV_STORAGE"));
  ASSERT_TRUE(package && in->stream);
  std::vector<uint8_t> streamed(static_cast<size_t>(in->stream->GetSize()));
  in->stream->Seek(0, soFromBeginning);
  in->stream->ReadBuffer(streamed.data(), static_cast<int32_t>(streamed.size()));
  EXPECT_EQ(streamed, *package);
  r = Satchel({"info", dir / "setup.exe"});
  // info names the DIALOGS resource with its stored (compressed) size.
  EXPECT_NE(r.out.find(std::to_string(dialogs->size()) + " bytes in DIALOGS"), std::string::npos) << r.out;
  // Damage in a companion resource or a file cut inside the package is reported.
  std::vector<uint8_t> damaged = image;
  // Works on a copy, so image stays intact for the cut and rebuild below; the offset is the last
  // byte of the DIALOGS resource inside the file.
  damaged[static_cast<size_t>(in->dialogs->offset + in->dialogs->size - 1)] ^= 0xff;  // its Adler-32
  WriteFile(dir / "damaged.exe", damaged);
  r = Satchel({"verify", dir / "damaged.exe", "--password", "pw"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("DIALOGS is not a valid zlib stream"), std::string::npos) << r.err;
  // Drops the last third of the executable; extract must then report a damaged Windows program.
  const std::vector<uint8_t> cut(image.begin(), image.end() - static_cast<ptrdiff_t>(image.size() / 3));
  WriteFile(dir / "cut.exe", cut);
  r = Satchel({"extract", dir / "cut.exe", "-d", dir / "cut", "--password", "pw"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("damaged Windows program"), std::string::npos) << r.err;

  // Building into an executable that already carries a package replaces it.
  WriteText(dir / "two.ini", "[Setup]\nTitle=Two\n[Files]\nsrc/readme.txt\n");
  // setup.exe, which already carries a package, serves as the stub. The old package must be
  // replaced, so list shows only two.ini's readme.txt under <target> and no app.exe, while the
  // fixture's TXT resource survives both builds.
  r = Satchel({"build", dir / "two.ini", "-o", dir / "again.exe", "--stub", dir / "setup.exe"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Satchel({"list", dir / "again.exe"});
  EXPECT_NE(r.out.find("0\t<target>\treadme.txt"), std::string::npos);
  EXPECT_EQ(r.out.find("app.exe"), std::string::npos);
  // two.ini sets no password, so verify needs none.
  EXPECT_EQ(Satchel({"verify", dir / "again.exe"}).code, 0);
  EXPECT_EQ(pe::FindResourceData(ReadFile(dir / "again.exe"), pe::MakeName("TXT"), pe::MakeId(7)),
            pe::testing::kTxtData);
}

TEST(SatchelCli, SignedStubLosesItsSignatureWithAWarning) {
  TempDir dir;
  // Sign appends an overlay and a certificate table to the stub; the build must still succeed and
  // warn about the signature.
  WriteFile(dir / "stub.exe", pe::testing::Sign(pe::testing::MakeImage(), "overlay"));
  const std::string project = MakeProject(dir);
  const RunResult r = Satchel({"build", project, "-o", dir / "acme-setup.exe", "--stub", dir / "stub.exe"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("signature"), std::string::npos) << r.err;
  // MakeProject without setupLines sets no password, so verify runs without one.
  EXPECT_EQ(Satchel({"verify", dir / "acme-setup.exe"}).code, 0);
}

TEST(SatchelCli, WrongPasswordIsRefusedAndWritesNothing) {
  TempDir dir;
  const std::string project = MakeProject(dir, "Password=Right one");
  ASSERT_EQ(Satchel({"build", project, "-o", dir / "p.pkg", "--package-only"}).code, 0);
  // Each wrong password differs from "Right one" only by case, one letter, a trailing space, or is
  // empty; all must be refused.
  for (const char* wrong : {"right one", "Right on", "Right one ", ""}) {
    RunResult r = Satchel({"verify", dir / "p.pkg", "--password", wrong});
    EXPECT_EQ(r.code, 1) << wrong;
    EXPECT_NE(r.err.find("wrong password"), std::string::npos) << r.err;
    r = Satchel({"extract", dir / "p.pkg", "-d", dir / "x", "--password", wrong});
    EXPECT_EQ(r.code, 1);
    // A refused extract creates nothing, not even the output folder's contents.
    EXPECT_TRUE(FilesBelow(dir / "x").empty());
  }
  EXPECT_EQ(Satchel({"extract", dir / "p.pkg", "-d", dir / "x", "--password", "Right one"}).code, 0);
  ExpectExtractedTree(dir, dir / "x");
}

TEST(SatchelCli, UsageErrorsExitTwo) {
  // Each case lacks a required argument or option, has one argument too many, or names an unknown
  // command or option; all must exit 2.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"build", "p.ini"},
      {"extract", "f.pkg"},
      {"list"},
      {"verify", "a", "b"},
      {"info", "x", "--bogus"},
      {"verify", "x", "--password"},
      {"stg"},
  };
  // Streams args[0] so a failure names the command; the empty case prints nothing.
  for (const auto& args : cases) EXPECT_EQ(Satchel(args).code, 2) << (args.empty() ? "" : args[0]);
  EXPECT_EQ(Satchel({"--help"}).code, 0);
}

TEST(SatchelCli, FailedBuildLeavesNoOutput) {
  TempDir dir;
  WriteText(dir / "proj.ini", "[Files]\nnot-there.txt\n");
  RunResult r = Satchel({"build", dir / "proj.ini", "-o", dir / "out.pkg", "--package-only"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("proj.ini:2: no such file"), std::string::npos) << r.err;
  const std::string project = MakeProject(dir);
  WriteText(dir / "notpe.exe", "plain text, no program");
  // A stub that is not a PE image fails before any output is written.
  r = Satchel({"build", project, "-o", dir / "out.exe", "--stub", dir / "notpe.exe"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("notpe.exe: the stub is not a Windows program"), std::string::npos) << r.err;
  // The folder holds only the inputs: neither out.pkg nor out.exe exists, not even in part.
  EXPECT_EQ(FilesBelow(dir.Path()), (std::vector<std::string>{"notpe.exe", "proj.ini", "src/big.txt",
                                                              "src/bin/app.exe", "src/bin/empty.dat",
                                                              "src/readme.txt"}));
}

// A package whose entry names try to leave the output folder.
TEST(SatchelCli, ExtractNeverWritesOutsideTheFolder) {
  TempDir dir;
  // spool is the writer's scratch stream; the empty string sets no password.
  TMemoryStream spool;
  TPackageWriter writer(spool, "");
  // The second value is the folder index: -1 means no folder, 0 maps to "..\\..\\outside", 1 to
  // "<AppData>\\fine", and 7 has no folder, since the header lists only two.
  const std::vector<std::pair<std::string, int32_t>> names = {
      {"..\\..\\evil1.txt", -1}, {"C:\\evil2.txt", -1}, {"\\evil3.txt", -1}, {"/tmp/evil4.txt", -1},
      {"ok\\..\\..\\evil5.txt", -1}, {"x.txt", 0}, {"ok.txt", -1}, {"y.txt", 1}, {"z.txt", 7}};
  for (const auto& n : names) {
    TMemoryStream data(Text(100));
    writer.AddEntry(data, n.first, n.second, true);
  }
  TQVHeaderSL header;
  header.Folders = {"..\\..\\outside", "<AppData>\\fine"};
  TMemoryStream out;
  // The header and the default message table are written after all entries are added.
  writer.WritePackage(out, header, DefaultMessageTable());
  WriteFile(dir / "in/evil.pkg", out.Data());
  // The output folder lies two levels below in/, so a name that climbs out would still land inside
  // dir, where the final FilesBelow check sees it.
  const RunResult r = Satchel({"extract", dir / "in/evil.pkg", "-d", dir / "in/a/b/out"});
  EXPECT_EQ(r.code, 1);
  // Every refused entry appears in stderr: five by name, x.txt through folder 0 and z.txt through
  // the missing folder 7.
  for (const char* n : {"evil1", "evil2", "evil3", "evil4", "evil5", "x.txt", "z.txt"})
    EXPECT_NE(r.err.find(n), std::string::npos) << n << "\n" << r.err;
  EXPECT_NE(r.err.find("refused"), std::string::npos);
  EXPECT_NE(r.err.find("folder index 7 has no folder"), std::string::npos);
  // Extraction goes on past the refusals: ok.txt and y.txt are written, yet the run exits 1.
  EXPECT_EQ(FilesBelow(dir.Path()),
            (std::vector<std::string>{"in/a/b/out/AppData/fine/y.txt", "in/a/b/out/ok.txt", "in/evil.pkg"}));
}

// Every prefix of a package, and single flipped bytes: a clear error and exit
// 1 (verify), never a crash, never a half-written or stray file.
TEST(SatchelCli, DamagedPackagesAreReportedCleanly) {
  TempDir dir;
  WriteFile(dir / "src/a.txt", Text(20000));
  WriteFile(dir / "src/b.bin", Noise(3000, 5));
  // proj.ini fixes FileTime; pw.ini below has no FileTime and adds Password=pw.
  WriteText(dir / "proj.ini", "[Setup]\nTitle=T\nFileTime=2020-01-01\n[Folders]\nF\n[Files]\nsrc/a.txt\nsrc/b.bin, folder=0\n");
  // The whole damage run is done twice, without and with a password.
  for (const std::string& password : std::vector<std::string>{"", "pw"}) {
    std::string project = dir / "proj.ini";
    if (!password.empty()) {
      WriteText(dir / "pw.ini", "[Setup]\nTitle=T\nPassword=pw\n[Folders]\nF\n[Files]\nsrc/a.txt\nsrc/b.bin, folder=0\n");
      project = dir / "pw.ini";
    }
    ASSERT_EQ(Satchel({"build", project, "-o", dir / "good.pkg", "--package-only"}).code, 0);
    const std::vector<uint8_t> good = ReadFile(dir / "good.pkg");
    auto in = OpenPackage(dir / "good.pkg");
    // dataStart is where entry data begins in the package, after the header and the entry table.
    const size_t dataStart = static_cast<size_t>(in->dataStart);
    std::vector<std::string> args = {"verify", dir / "bad.pkg"};
    std::vector<std::string> extract = {"extract", dir / "bad.pkg", "-d", dir / "x"};
    if (!password.empty()) {
      for (auto* a : {&args, &extract}) {
        a->push_back("--password");
        a->push_back(password);
      }
    }
    // Every prefix is tried up to 64 bytes past dataStart, then every 97th; with dataStart 300,
    // cuts 0 to 363 are tried one by one, then 364, 461 and so on.
    for (size_t cut = 0; cut < good.size(); cut += (cut < dataStart + 64 ? 1 : 97)) {
      WriteFile(dir / "bad.pkg", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
      const RunResult v = Satchel(args);
      ASSERT_EQ(v.code, 1) << "cut at " << cut;
      ASSERT_NE(v.err.find("bad.pkg"), std::string::npos) << v.err;
      // info needs only the header, so it succeeds once the cut keeps all bytes before dataStart
      // and fails for any shorter file.
      EXPECT_EQ(Satchel({"info", dir / "bad.pkg"}).code, cut < dataStart ? 1 : 0) << cut;
      // extract runs on every seventh cut and on the cut that drops only the last byte.
      if (cut % 7 == 0 || cut == good.size() - 1) {
        EXPECT_EQ(Satchel(extract).code, 1) << cut;
        for (const std::string& f : FilesBelow(dir / "x")) {
          EXPECT_EQ(f.find(".satchel-"), std::string::npos) << f;  // no temporary left behind
          // An a.txt left in the output must be whole, so extraction may finish entry 0 before it
          // meets the damage but never leaves it half written.
          if (f == "a.txt") {
            EXPECT_EQ(ReadFile(dir / "x/a.txt"), Text(20000));
          }
        }
        // Clears the output so the next cut starts from an empty folder.
        fs::remove_all(dir / "x");
      }
    }
    // Flipped bytes in the compressed data of entry 0 are always caught.
    for (size_t at = dataStart; at < dataStart + static_cast<size_t>(in->header.Entries[0].StoredSize); at += 13) {
      std::vector<uint8_t> bad = good;
      // Flips one bit every 13 bytes across entry 0's stored data; verify must fail for each.
      bad[at] ^= 0x20;
      WriteFile(dir / "bad.pkg", bad);
      ASSERT_EQ(Satchel(args).code, 1) << "flip at " << at;
    }
    // Flips anywhere in header and table: no crash, an answer of 0 or 1.
    for (size_t at = 0; at < dataStart; ++at) {
      std::vector<uint8_t> bad = good;
      // Every header and table byte is inverted in turn; info, list and verify must answer 0 or 1,
      // never 2 or a crash.
      bad[at] ^= 0xFF;
      WriteFile(dir / "bad.pkg", bad);
      for (const char* cmd : {"info", "list"}) {
        const int code = Satchel({cmd, dir / "bad.pkg"}).code;
        ASSERT_TRUE(code == 0 || code == 1) << cmd << " flip at " << at;
      }
      const int code = Satchel(args).code;
      ASSERT_TRUE(code == 0 || code == 1) << "flip at " << at;
    }
  }
}

TEST(SatchelCli, AbsurdCountsFailFast) {
  TempDir dir;
  // EntryCount 0x7FFF with no records; folder count 0x7FFFFFFF with nothing behind.
  WriteFile(dir / "a.pkg", {0, 0, 0, 0, 0xFF, 0x7F});
  std::vector<uint8_t> b = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  WriteFile(dir / "b.pkg", b);
  // A valid header whose one entry claims 256 MiB of stored data.
  TMemoryStream spool;
  // Builds a valid one-entry package with a default header and a one-message table.
  TPackageWriter writer(spool, "");
  TMemoryStream data(Text(10));
  writer.AddEntry(data, "x", -1, false);
  TQVHeaderSL h;
  TMemoryStream out;
  writer.WritePackage(out, h, {"T"});
  std::vector<uint8_t> c = out.Data();
  TQVHeaderSL read;
  TMemoryStream probe(c);
  // Checks that the unpatched image parses, so the later failure comes only from the patched size.
  ASSERT_TRUE(read.LoadFromStream(probe));
  // StoredSize sits 4 + 2 + (2 + 1) + 1 + 4 + 4 bytes into the image.
  const size_t stored = 4 + 2 + 2 + 1 + 1 + 4 + 4;
  // stored is 18, so bytes 18 through 21 of the image are overwritten.
  c[stored] = 0xFF; c[stored + 1] = 0xFF; c[stored + 2] = 0xFF; c[stored + 3] = 0x0F;
  WriteFile(dir / "c.pkg", c);
  // Both hand-made files fail at info with "not a Satchel package".
  for (const char* name : {"a.pkg", "b.pkg"}) {
    const RunResult r = Satchel({"info", dir / name});
    EXPECT_EQ(r.code, 1) << name;
    EXPECT_NE(r.err.find("not a Satchel package"), std::string::npos) << r.err;
  }
  RunResult r = Satchel({"verify", dir / "c.pkg"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
  // extract must also fail on c.pkg and create no file.
  r = Satchel({"extract", dir / "c.pkg", "-d", dir / "x"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(FilesBelow(dir / "x").empty());
}

}  // namespace
}  // namespace satchel::tool
