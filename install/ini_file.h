// An ini-format file held as its lines, read and written with the semantics
// of the Windows profile functions: "[name]" opens a section; any other line
// splits at its first "=" into key and value, both trimmed of blanks; a value
// enclosed in a pair of double (or single) quotation marks loses them; lines
// beginning with ";" are comments. Section and key names compare without
// regard to letter case; the first section and the first key of a name win.
// Values are not cut to the profile functions' buffer sizes (2047 characters
// for a value); callers that must match them cut themselves.
// Portable: no profile functions are used, so the same code serves WININIT.INI,
// the setup script, the uninstall data and the component list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace satchel {

// Splits at CR LF, LF or CR; a final line break does not add an empty line.
std::vector<std::string> SplitLines(const std::string& text);
// Every line followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);

class TIniFile {
 public:
  TIniFile() = default;
  explicit TIniFile(const std::string& text) : lines_(SplitLines(text)) {}

  // A missing or unreadable file is an empty one.
  static TIniFile LoadFromFile(const std::string& path);
  // Raises EFCreateError when the file cannot be written.
  void SaveToFile(const std::string& path) const;

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  // A value that is not a decimal (or "0x" hexadecimal) number reads as the default.
  int32_t ReadInteger(const std::string& section, const std::string& key,
                      int32_t defaultValue) const;
  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  // Section names in file order.
  std::vector<std::string> ReadSections() const;
  // Key names of a section in file order, a repeated key listed each time.
  std::vector<std::string> ReadSection(const std::string& section) const;
  // The section's "key=value" lines (trimmed, quotes kept), comments skipped.
  std::vector<std::string> ReadSectionLines(const std::string& section) const;

  // Replaces the value of the first such key; a new key goes after the last
  // non-empty line of the section; a new section goes at the end.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  void DeleteKey(const std::string& section, const std::string& key);
  // Removes the section's heading and lines up to the next heading.
  void EraseSection(const std::string& section);

  const std::vector<std::string>& Lines() const { return lines_; }
  std::vector<std::string>& Lines() { return lines_; }
  std::string Text() const { return JoinLines(lines_); }

 private:
  struct Span {
    size_t heading;  // index of the "[name]" line
    size_t end;      // one past the section's last line
  };
  bool FindSection(const std::string& section, Span& span) const;
  // Index of the first line holding key in the span, or npos.
  size_t FindKey(const Span& span, const std::string& key) const;

  std::vector<std::string> lines_;
};

// Profile-function helpers, exposed for the callers that read lines themselves.
std::string TrimBlanks(const std::string& text);
bool SameText(const std::string& a, const std::string& b);
// True and the trimmed name when line is a section heading.
bool ParseSectionHeading(const std::string& line, std::string& name);
// False for comments and blank lines; key and value trimmed, value unquoted.
bool ParseKeyLine(const std::string& line, std::string& key, std::string& value);

}  // namespace satchel
