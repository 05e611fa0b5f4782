/*
 * Checks the text helpers one by one. JoinPath adds a backslash only when the folder is non-empty
 * and doesn't already end in one. ReplaceAll resumes after each inserted text, and
 * ConvertLineBreaks turns a literal backslash-n into CRLF. Str16 strings are a two-byte
 * little-endian length followed by the bytes: lengths above 65535 are refused, and reads past the
 * end throw EReadError.
 */
#include "stub/text_utils.h"

#include <gtest/gtest.h>

#include "storage/errors.h"

namespace satchel {
namespace {

TEST(TextUtils, JoinPath) {
  struct Case { const char* folder; const char* name; const char* joined; };
  const Case cases[] = {
      {"", "a.txt", "a.txt"},
      {"C:\\x\\", "a.txt", "C:\\x\\a.txt"},
      {"C:\\x", "a.txt", "C:\\x\\a.txt"},
      {"C:\\x/", "a.txt", "C:\\x/\\a.txt"},  // only a backslash counts
  };
  for (const Case& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder;
}

TEST(TextUtils, ReplaceAllResumesAfterReplacement) {
  EXPECT_EQ(ReplaceAll("aXbXc", "X", "XX"), "aXXbXXc");
  // The two matches don't overlap and the result isn't rescanned, so the outcome is "aa", not "a".
  EXPECT_EQ(ReplaceAll("aaaa", "aa", "a"), "aa");
  EXPECT_EQ(ReplaceAll("abc", "", "z"), "abc");
  EXPECT_EQ(ReplaceAll("<P> and <P>", "<P>", "Prod"), "Prod and Prod");
}

TEST(TextUtils, ConvertLineBreaks) {
  EXPECT_EQ(ConvertLineBreaks("a\\nb\\n"), "a\r\nb\r\n");
  // Two backslashes are not an escape: the first is kept, and the second pairs with n.
  EXPECT_EQ(ConvertLineBreaks("\\\\n"), "\\\r\n");
  EXPECT_EQ(ConvertLineBreaks("a\\tb\\"), "a\\tb\\");
}

TEST(TextUtils, Str16RoundTripAndLayout) {
  TMemoryStream stream;
  WriteStr16(stream, "");
  WriteStr16(stream, "abc");
  WriteStr16(stream, std::string(300, 'z'));
  const std::vector<uint8_t>& d = stream.Data();
  // 2 + (2+3) + (2+300) bytes.
  ASSERT_EQ(d.size(), 2u + 5u + 302u);
  EXPECT_EQ(d[0], 0); EXPECT_EQ(d[1], 0);
  EXPECT_EQ(d[2], 3); EXPECT_EQ(d[3], 0);
  // 300 is 1*256 + 44, stored low byte first.
  EXPECT_EQ(d[7], 300 & 0xFF); EXPECT_EQ(d[8], 1);
  stream.SetPosition(0);
  EXPECT_EQ(ReadStr16(stream), "");
  EXPECT_EQ(ReadStr16(stream), "abc");
  EXPECT_EQ(ReadStr16(stream), std::string(300, 'z'));
  EXPECT_THROW(ReadStr16(stream), EReadError);
}

TEST(TextUtils, Str16Limits) {
  TMemoryStream stream;
  WriteStr16(stream, std::string(65535, 'q'));
  EXPECT_THROW(WriteStr16(stream, std::string(65536, 'q')), ESatchelError);
  stream.SetPosition(0);
  EXPECT_EQ(ReadStr16(stream).size(), 65535u);
  // A count that promises more than the stream holds.
  TMemoryStream shortStream(std::vector<uint8_t>{10, 0, 'a', 'b'});
  EXPECT_THROW(ReadStr16(shortStream), EReadError);
}

}  // namespace
}  // namespace satchel
