/*
 * Implements the counted-string reading and writing declared in text_utils.h, plus folder joining
 * and repeated substring replacement, with the line-break conversion built on ReplaceAll.
 */
#include "stub/text_utils.h"

#include <cstdint>

#include "storage/errors.h"

namespace satchel {

std::string ReadStr16(TStream& stream) {
  uint8_t count[2];
  stream.ReadBuffer(count, 2);
  // The count is little-endian, so bytes 0x34 then 0x12 give 0x1234, which is 4660; the result
  // always lies between 0 and 65535.
  const int32_t length = count[0] | (count[1] << 8);
  std::string text(static_cast<size_t>(length), '\0');
  // A zero count reads nothing further and returns an empty string.
  if (length > 0) stream.ReadBuffer(&text[0], length);
  return text;
}

void WriteStr16(TStream& stream, const std::string& text) {
  // The count has only two bytes, so 65536 bytes would be written with a count of 0; such text is
  // refused instead.
  if (text.size() > 0xFFFF)
    throw ESatchelError("Text of " + std::to_string(text.size()) +
                        " bytes is too long for a 16-bit counted string");
  const uint8_t count[2] = {static_cast<uint8_t>(text.size() & 0xFF),
                            static_cast<uint8_t>(text.size() >> 8)};
  stream.WriteBuffer(count, 2);
  stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

std::string ReplaceAll(const std::string& text, const std::string& pattern,
                       const std::string& replacement) {
  if (pattern.empty()) return text;
  std::string out;
  size_t from = 0;
  for (;;) {
    const size_t hit = text.find(pattern, from);
    if (hit == std::string::npos) break;
    out.append(text, from, hit - from);
    out += replacement;
    // The search resumes after the matched pattern, so inserted text is never searched again:
    // ReplaceAll("aa", "a", "aa") gives "aaaa".
    from = hit + pattern.size();
  }
  // Copies whatever follows the last match; with no match at all, this is the whole text.
  out.append(text, from, std::string::npos);
  return out;
}

std::string ConvertLineBreaks(const std::string& text) {
  return ReplaceAll(text, "\\n", "\r\n");
}

}  // namespace satchel
