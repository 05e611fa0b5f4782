/*
 * Holds an ini file as a vector of lines and rescans those lines for every read and edit, so
 * comments, blank lines and key order survive a load, edit and save. Every lookup goes through
 * FindSection, which gives the span from a matching heading to the next heading, and FindKey,
 * which scans that span with ParseKeyLine. The first match of either wins, so no lookup ever
 * reaches a later duplicate. Writers change lines_ in place, and SaveToFile writes Text(), which
 * ends every line with CR LF.
 */
#include "install/ini_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "storage/errors.h"

namespace satchel {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Strips one matching pair of quotes: 'abc' gives abc, while a value with mismatched marks, or a
// single quote character on its own, stays as it is.
std::string Unquote(const std::string& value) {
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

// Each CR, LF or CR LF ends a line, so "a", CR LF, "b", LF gives the lines a and b, and a, LF, LF,
// b keeps the empty line between them; an empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // A CR directly followed by LF is one line break, not two.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string TrimBlanks(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Text after the closing bracket is ignored, so "[ Setup ] x" names Setup. A line with "[" but no
// "]" is not a heading.
bool ParseSectionHeading(const std::string& line, std::string& name) {
  std::string text = TrimBlanks(line);
  if (text.empty() || text[0] != '[') return false;
  size_t close = text.find(']');
  if (close == std::string::npos) return false;
  name = TrimBlanks(text.substr(1, close - 1));
  return true;
}

bool ParseKeyLine(const std::string& line, std::string& key, std::string& value) {
  std::string text = TrimBlanks(line);
  // A line with no "=" becomes a key with an empty value, which is how ReadSection lists bare
  // entries.
  if (text.empty() || text[0] == ';') return false;
  size_t eq = text.find('=');
  if (eq == std::string::npos) {
    key = text;
    value.clear();
  } else {
    key = TrimBlanks(text.substr(0, eq));
    value = Unquote(TrimBlanks(text.substr(eq + 1)));
  }
  return true;
}

TIniFile TIniFile::LoadFromFile(const std::string& path) {
  TIniFile ini;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened gives an empty ini. If fread stops early, the text read up to
  // that point is kept.
  if (!file) return ini;
  std::string text;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  ini.lines_ = SplitLines(text);
  return ini;
}

void TIniFile::SaveToFile(const std::string& path) const {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
    throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(errno));
  const std::string text = Text();
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose runs even after a short write, so the file is closed before any exception. A failed
  // close also counts as a failure, since buffered bytes may be lost there.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) throw EWriteError();
}

bool TIniFile::FindSection(const std::string& section, Span& span) const {
  std::string name;
  for (size_t i = 0; i < lines_.size(); ++i) {
    // Both the heading and the requested name are trimmed and compared without regard to case, so
    // " setup " finds [SETUP].
    if (!ParseSectionHeading(lines_[i], name) || !SameText(name, TrimBlanks(section))) continue;
    span.heading = i;
    span.end = i + 1;
    while (span.end < lines_.size() && !ParseSectionHeading(lines_[span.end], name)) ++span.end;
    return true;
  }
  return false;
}

size_t TIniFile::FindKey(const Span& span, const std::string& key) const {
  const std::string wanted = TrimBlanks(key);
  std::string name, value;
  for (size_t i = span.heading + 1; i < span.end; ++i) {
    if (ParseKeyLine(lines_[i], name, value) && SameText(name, wanted)) return i;
  }
  return std::string::npos;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  Span span;
  if (!FindSection(section, span)) return defaultValue;
  size_t at = FindKey(span, key);
  if (at == std::string::npos) return defaultValue;
  std::string name, value;
  // Parsed again only to get the value, since FindKey returns just the index.
  ParseKeyLine(lines_[at], name, value);
  return value;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                              int32_t defaultValue) const {
  const std::string text = ReadString(section, key, "");
  if (text.empty()) return defaultValue;
  const char* begin = text.c_str();
  bool negative = false;
  // A sign and then a "0x" or "$" prefix set the base. For example, "-0x10" reads 16, and negation
  // then gives 0xFFFFFFF0, which is -16.
  if (*begin == '-' || *begin == '+') negative = *begin++ == '-';
  int base = 10;
  if (begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
    base = 16;
    begin += 2;
  } else if (begin[0] == '$') {
    base = 16;
    begin += 1;
  }
  // strtoull would skip blanks and accept its own sign, so the first remaining character must be a
  // hex digit. A letter such as "a" passes here in base 10 but then fails the end check below.
  if (!std::isxdigit(static_cast<unsigned char>(*begin))) return defaultValue;
  errno = 0;
  char* end = nullptr;
  unsigned long long number = std::strtoull(begin, &end, base);
  if (*end != '\0' || errno == ERANGE) return defaultValue;
  // Decimal allows one more on the negative side, so "-2147483648" reads as the minimum.
  // Hexadecimal takes any 32-bit pattern, so "0xFFFFFFFF" reads as -1.
  if (base == 10 && number > (negative ? 2147483648ull : 2147483647ull)) return defaultValue;
  if (base == 16 && number > 0xFFFFFFFFull) return defaultValue;
  uint32_t bits = static_cast<uint32_t>(number);
  // Unsigned negation wraps without overflow; for example, 2147483648 is 0x80000000, and negating
  // it leaves 0x80000000.
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

bool TIniFile::SectionExists(const std::string& section) const {
  Span span;
  return FindSection(section, span);
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  Span span;
  return FindSection(section, span) && FindKey(span, key) != std::string::npos;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  std::string name;
  for (const std::string& line : lines_) {
    if (ParseSectionHeading(line, name)) names.push_back(name);
  }
  return names;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  Span span;
  if (!FindSection(section, span)) return keys;
  std::string name, value;
  for (size_t i = span.heading + 1; i < span.end; ++i) {
    if (ParseKeyLine(lines_[i], name, value)) keys.push_back(name);
  }
  return keys;
}

std::vector<std::string> TIniFile::ReadSectionLines(const std::string& section) const {
  std::vector<std::string> result;
  Span span;
  if (!FindSection(section, span)) return result;
  for (size_t i = span.heading + 1; i < span.end; ++i) {
    std::string text = TrimBlanks(lines_[i]);
    if (!text.empty() && text[0] != ';') result.push_back(text);
  }
  return result;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  // A new line always uses the trimmed key and the value exactly as given, with no quoting added.
  const std::string line = TrimBlanks(key) + "=" + value;
  Span span;
  if (!FindSection(section, span)) {
    // A missing section is added at the end, with its trimmed name in brackets followed by the
    // key.
    lines_.push_back("[" + TrimBlanks(section) + "]");
    lines_.push_back(line);
    return;
  }
  size_t at = FindKey(span, key);
  if (at != std::string::npos) {
    std::string existing, old;
    ParseKeyLine(lines_[at], existing, old);
    lines_[at] = existing + "=" + value;  // the key keeps its spelling
    return;
  }
  size_t insert = span.end;
  while (insert > span.heading + 1 && TrimBlanks(lines_[insert - 1]).empty()) --insert;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), line);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  Span span;
  if (!FindSection(section, span)) return;
  size_t at = FindKey(span, key);
  // Only the first matching line is removed; later copies of a repeated key stay.
  if (at != std::string::npos) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
}

void TIniFile::EraseSection(const std::string& section) {
  Span span;
  if (!FindSection(section, span)) return;
  // Removes only the first section of that name, after which a later heading with the same name
  // becomes the first match.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(span.heading),
               lines_.begin() + static_cast<std::ptrdiff_t>(span.end));
}

}  // namespace satchel
