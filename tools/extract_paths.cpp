/*
 * Maps an entry's stored folder and name to path components under the extract output folder.
 * PlainFolderName first strips path macros from the folder. Append then splits both the folder and
 * the name into one shared component list, resolving "." and ".." and refusing absolute paths,
 * colons and control characters. SafeRelativePath finally checks that the name ends in a real file
 * name.
 */
#include "tools/extract_paths.h"

namespace satchel::tool {

std::string PlainFolderName(const std::string& folder) {
  std::string out;
  for (size_t i = 0; i < folder.size(); ++i) {
    const char c = folder[i];
    // Keeps the text between '<' and the next '>', dropping both brackets. An opening bracket with
    // no closing one is copied as it stands, e.g. "a<b" stays "a<b".
    if (c == '<') {
      const size_t close = folder.find('>', i + 1);
      if (close != std::string::npos) {
        out += folder.substr(i + 1, close - i - 1);
        i = close;
        continue;
      }
    }
    // "$(" needs a matching ')'; without one, the '$' and '(' are kept as ordinary characters.
    if (c == '$' && i + 1 < folder.size() && folder[i + 1] == '(') {
      const size_t close = folder.find(')', i + 2);
      if (close != std::string::npos) {
        out += folder.substr(i + 2, close - i - 2);
        i = close;
        continue;
      }
    }
    out += c;
  }
  return out;
}

namespace {

// Adds the components of text to parts, splitting on both '\\' and '/'. whole is used only in
// error messages.
void Append(std::vector<std::string>& parts, const std::string& text, const std::string& whole) {
  if (!text.empty() && (text[0] == '\\' || text[0] == '/'))
    throw EUnsafePath("\"" + whole + "\" is an absolute path");
  std::string part;
  auto flush = [&]() {
    // Empty components from doubled separators, and ".", add nothing.
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      // ".." removes the last component already in parts, which may come from the folder: folder
      // "A\B" with name "..\x" gives A, x. It is refused only when nothing is left to remove, so
      // the result never climbs above the output folder.
      if (parts.empty()) throw EUnsafePath("\"" + whole + "\" climbs out of the output folder with \"..\"");
      parts.pop_back();
    } else {
      parts.push_back(part);
    }
    part.clear();
  };
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/') {
      flush();
    } else if (c == ':') {
      throw EUnsafePath("\"" + whole + "\" names a drive or holds a colon");
    } else if (u < 0x20 || u == 0x7F) {
      throw EUnsafePath("\"" + whole + "\" holds a control character");
    } else {
      part += c;
    }
  }
  flush();
}

}  // namespace

std::vector<std::string> SafeRelativePath(const std::string& folder, const std::string& name) {
  std::vector<std::string> parts;
  const std::string plain = PlainFolderName(folder);
  // Folder errors quote the stored folder, not the plain one, so the message shows what the
  // package holds.
  Append(parts, plain, folder);
  // Joined with a backslash only for messages; components are split again by Append.
  const std::string whole = folder.empty() ? name : folder + "\\" + name;
  Append(parts, name, whole);
  // The last component must be a file name of the entry itself.
  const size_t cut = name.find_last_of("\\/");
  const std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  // A name ending in a separator, ".", or ".." has no file name of its own, e.g. "docs\" ends in
  // an empty last part and is refused.
  if (last.empty() || last == "." || last == ".." || parts.empty())
    throw EUnsafePath("\"" + whole + "\" does not name a file");
  return parts;
}

}  // namespace satchel::tool
