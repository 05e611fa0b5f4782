/*
 * Runs stg files through the stg create, list and extract subcommands for several mixes of store,
 * scramble, encrypt and password, and checks that extraction refuses entry names written with
 * TStgWriter that would leave the output folder.
 */
#include <gtest/gtest.h>

#include "storage/stg_writer.h"
#include "tests/tools/package_test_util.h"

namespace satchel::tool {
namespace {

using namespace testing;

TEST(SatchelStg, CreateListExtractRoundTrip) {
  TempDir dir;
  WriteText(dir / "in/a.txt", std::string(5000, 'a'));
  WriteText(dir / "in/sub/b.txt", "bee");
  WriteText(dir / "c.bin", std::string(70000, '\x01'));
  struct Case { std::vector<std::string> options; std::string password; };
  // The last case sets a password without --encrypt.
  const Case cases[] = {
      {{}, ""},
      {{"--store"}, ""},
      {{"--scramble", "--encrypt"}, "secret"},
      {{"--store"}, "only-checked"},
  };
  for (const Case& c : cases) {
    // A folder and a file are packed together: the folder's contents keep their relative names and
    // c.bin sits at the top.
    std::vector<std::string> create = {"stg", "create", dir / "t.stg", dir / "in", dir / "c.bin"};
    create.insert(create.end(), c.options.begin(), c.options.end());
    std::vector<std::string> pw;
    if (!c.password.empty()) pw = {"--password", c.password};
    create.insert(create.end(), pw.begin(), pw.end());
    ASSERT_EQ(Satchel(create).code, 0) << c.password;
    std::vector<std::string> list = {"stg", "list", dir / "t.stg"};
    list.insert(list.end(), pw.begin(), pw.end());
    const std::vector<uint8_t> before = ReadFile(dir / "t.stg");
    RunResult r = Satchel(list);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("sub\\b.txt"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(dir / "t.stg"), before);  // listing never changes the file
    std::vector<std::string> extract = {"stg", "extract", dir / "t.stg", "-d", dir / "x"};
    extract.insert(extract.end(), pw.begin(), pw.end());
    r = Satchel(extract);
    ASSERT_EQ(r.code, 0) << r.err;
    // Extracted names use forward slashes, as FilesBelow reports them.
    EXPECT_EQ(FilesBelow(dir / "x"), (std::vector<std::string>{"a.txt", "c.bin", "sub/b.txt"}));
    EXPECT_EQ(ReadFile(dir / "x/c.bin"), ReadFile(dir / "c.bin"));
    EXPECT_EQ(ReadFile(dir / "x/sub/b.txt"), ReadFile(dir / "in/sub/b.txt"));
    fs::remove_all(dir / "x");
    if (!c.password.empty()) {
      r = Satchel({"stg", "extract", dir / "t.stg", "-d", dir / "x", "--password", "wrong"});
      EXPECT_EQ(r.code, 1);
      // A wrong password is refused and writes no file.
      EXPECT_NE(r.err.find("wrong password"), std::string::npos);
      EXPECT_FALSE(fs::exists(dir / "x/a.txt"));
    }
  }
  // --encrypt without a password is a usage error.
  EXPECT_EQ(Satchel({"stg", "create", dir / "t.stg", "--encrypt", dir / "c.bin"}).code, 2);
  EXPECT_EQ(Satchel({"stg", "list", dir / "c.bin"}).code, 1);
  EXPECT_EQ(Satchel({"stg", "list", dir / "missing.stg"}).code, 1);
}

TEST(SatchelStg, HostileNamesAreRefused) {
  TempDir dir;
  {
    // The writer lives in its own block and calls Finish, so evil.stg is complete before
    // extraction reads it.
    TStgWriter writer(dir / "evil.stg", TStgWriterOptions{});
    int32_t id = 1;
    for (const char* name : {"..\\..\\evil.txt", "C:\\evil2.txt", "\\evil3.txt", "fine.txt"}) {
      TStgEntrySpec spec;
      spec.Name = name;
      spec.Id = id++;
      writer.AddEntry(spec, "data", 4);
    }
    writer.Finish();
  }
  const RunResult r = Satchel({"stg", "extract", dir / "evil.stg", "-d", dir / "a/out"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
  // Only fine.txt is written; the three refused names leave nothing anywhere under dir.
  EXPECT_EQ(FilesBelow(dir.Path()), (std::vector<std::string>{"a/out/fine.txt", "evil.stg"}));
}

}  // namespace
}  // namespace satchel::tool
