/*
 * Reads a project file and turns it into a TProject: the text is split into bracketed sections,
 * [Setup] keys fill header fields and flags, [Messages] overrides entries of the default message
 * table, the list sections are copied as they stand, and each [Files] line becomes one or more
 * TProjectFile entries. Check then applies the cross-field limits and may add warnings. Any
 * problem throws EProjectError naming the file and, where known, the line. The date helpers
 * convert between "YYYY-MM-DD HH:MM:SS" text and a day count from 1899-12-30 whose fraction is the
 * time of day.
 */
#include "tools/project_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace satchel::tool {

namespace fs = std::filesystem;

namespace {

// Strips leading and trailing whitespace; an all-blank string gives "".
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// The unsigned char cast keeps bytes above 127 from reaching tolower as negative values.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads the whole file in binary mode, so "\r\n" line ends reach the caller unchanged; "what"
// leads the error message, usually "project:line".
std::string ReadTextFile(const std::string& path, const std::string& what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EProjectError(what + ": cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A text file as one message line: its line breaks become backslash + "n".
std::string AsMessageText(const std::string& text) {
  // Each "\r\n", lone "\r" or lone "\n" becomes one two-character "\\n", e.g. "a\r\nb\rc" gives
  // "a\\nb\\nc".
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

// One kept line of a section, with its 1-based line number in the project text for error messages.
struct Line {
  int number;
  std::string text;
};

// Built for one Parse call: Parse moves project_ out, so a second call would start from a
// moved-from project.
class Parser {
 public:
  Parser(const std::string& baseDir, const std::string& name) : baseDir_(baseDir), name_(name) {}

  // Order matters: the default messages come first so that [Setup] Title/Product and then
  // [Messages] overwrite them, [Setup] runs before [ComponentList] so ComponentListFile lines come
  // first, and Check runs last because it needs [Folders] and every file.
  TProject Parse(const std::string& text) {
    project_.path = name_;
    project_.messages = DefaultMessageTable();
    SplitSections(text);
    ApplySetup();
    ApplyMessages();
    for (const Line& l : Section("folders")) project_.header.Folders.push_back(l.text);
    for (const Line& l : Section("uninstallproducts")) project_.header.UninstProducts.push_back(l.text);
    for (const Line& l : Section("components")) project_.header.Components.push_back(l.text);
    for (const Line& l : Section("componentlist")) project_.header.ComponentList.push_back(l.text);
    for (const Line& l : Section("files")) AddFiles(l);
    Check();
    return std::move(project_);
  }

 private:
  // A line of 0 or less leaves the number out: "p.ini: what" instead of "p.ini:12: what".
  [[noreturn]] void Fail(int line, const std::string& what) const {
    throw EProjectError(name_ + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + what);
  }

  // Blank lines and lines starting with ';' or '#' are dropped; every other line is stored trimmed
  // under the current section, whose name is matched without regard to case or inner spaces, so "[
  // Files ]" selects "files".
  void SplitSections(const std::string& text) {
    std::string current;
    int number = 0;
    std::istringstream in(text);
    std::string raw;
    static const char* kKnown[] = {"setup", "messages", "folders", "files", "uninstallproducts",
                                   "components", "componentlist"};
    while (std::getline(in, raw)) {
      ++number;
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
      const std::string line = Trim(raw);
      if (line.empty() || line[0] == ';' || line[0] == '#') continue;
      // "|" carries a component list line verbatim, brackets and all.
      if (current == "componentlist" && line[0] == '|') {
        // This test comes before the header test so a line like "|[Group]" stays data; the text
        // after the first '|' keeps its own spacing, trailing spaces included.
        std::string verbatim = raw.substr(raw.find('|') + 1);
        sections_[current].push_back({number, verbatim});
        continue;
      }
      if (line.front() == '[' && line.back() == ']') {
        current = Lower(Trim(line.substr(1, line.size() - 2)));
        if (std::find(std::begin(kKnown), std::end(kKnown), current) == std::end(kKnown))
          Fail(number, "unknown section [" + line.substr(1, line.size() - 2) + "]");
        continue;
      }
      if (current.empty()) Fail(number, "text before the first [section]");
      sections_[current].push_back({number, line});
    }
  }

  // Not const: operator[] inserts an empty vector for a section the file leaves out, so absent
  // sections read as empty.
  const std::vector<Line>& Section(const std::string& name) { return sections_[name]; }

  // Splits at the first '=', so a value may itself contain '='; the key is lowercased so keys
  // match in any case.
  static bool SplitKey(const std::string& line, std::string* key, std::string* value) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    *key = Lower(Trim(line.substr(0, eq)));
    *value = Trim(line.substr(eq + 1));
    return true;
  }

  // An empty value reads as no; any other word throws, and Fail never returns, so no value is
  // missing at the end.
  bool Bool(const Line& l, const std::string& v) {
    const std::string s = Lower(v);
    if (s == "yes" || s == "true" || s == "1" || s == "on") return true;
    if (s == "no" || s == "false" || s == "0" || s == "off" || s.empty()) return false;
    Fail(l.number, "expected yes or no, found \"" + v + "\"");
  }

  // Base 0 lets strtoll take hexadecimal and octal: "0x10" gives 16 and "010" gives 8. Trailing
  // characters, an empty value, overflow (errno) and values outside [low, high] all fail.
  int64_t Int(const Line& l, const std::string& v, int64_t low, int64_t high) {
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(v.c_str(), &end, 0);
    if (v.empty() || *end != '\0' || errno != 0 || n < low || n > high)
      Fail(l.number, "expected a number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", found \"" + v + "\"");
    return n;
  }

  // Relative paths are joined to the project's folder and normalized, e.g. "lib/../a.dll" under
  // "pkg" becomes "pkg/a.dll"; an empty path stays empty so callers can test for absence.
  std::string Resolve(const std::string& p) const {
    if (p.empty()) return p;
    fs::path path(p);
    if (path.is_relative()) path = fs::path(baseDir_) / path;
    return path.lexically_normal().string();
  }

  void SetFlag(uint16_t flag, bool on) {
    if (on)
      project_.header.Flags |= flag;
    else
      project_.header.Flags &= static_cast<uint16_t>(~flag);
  }

  // Each key may appear once; the test uses the lowercased key, so "Title" and "title" count as
  // the same key given twice.
  void ApplySetup() {
    TQVHeaderSL& h = project_.header;
    std::map<std::string, int> seen;
    for (const Line& l : Section("setup")) {
      std::string key, v;
      if (!SplitKey(l.text, &key, &v)) Fail(l.number, "expected Key=Value, found \"" + l.text + "\"");
      if (seen[key]++) Fail(l.number, "\"" + key + "\" is given twice");
      if (key == "title") project_.messages[msgSetupTitle] = v;
      else if (key == "product") project_.messages[msgProductName] = v;
      else if (key == "defaultfolder") { h.DefaultFolder = v; SetFlag(hfDefaultFolder, !v.empty()); }
      else if (key == "askfolder") SetFlag(hfAskFolder, Bool(l, v));
      else if (key == "numberedsubfolder") {
        // The pattern goes into the message table; an empty value clears the flag and needs no
        // "%d".
        project_.messages[msgSubfolderPattern] = v;
        SetFlag(hfNumberedSubfolder, !v.empty());
        if (!v.empty() && v.find("%d") == std::string::npos)
          Fail(l.number, "NumberedSubfolder needs a %d where the number goes");
      }
      else if (key == "password") project_.password = v;
      else if (key == "command") { h.Command = v; SetFlag(hfRunCommand, !v.empty()); }
      else if (key == "commandparams") h.CommandParams = v;
      else if (key == "waitforcommand") SetFlag(hfWaitCommand, Bool(l, v));
      else if (key == "tempgroup") {
        // -1 turns deletion off; any index from 0 sets the flag, and Check later requires it to
        // name a folder.
        h.TempGroup = static_cast<int16_t>(Int(l, v, -1, 32767));
        SetFlag(hfDeleteTempGroup, h.TempGroup >= 0);
      }
      else if (key == "uninstall") SetFlag(hfUninstall, Bool(l, v));
      else if (key == "uninstallfolders") {
        // Each comma-separated index sets one bit, taken modulo 32: "0, 3" gives 9, and "33" sets
        // bit 1 just like "1".
        uint32_t mask = 0;
        std::istringstream items(v);
        std::string item;
        while (std::getline(items, item, ',')) {
          item = Trim(item);
          if (!item.empty()) mask |= 1u << (Int(l, item, 0, 0x7FFFFFFF) % 32);
        }
        h.UninstallFolderMask = static_cast<int32_t>(mask);
      }
      else if (key == "uninstalldatafolder") h.UninstallDataFolder = v;
      else if (key == "uninstallicon") h.UninstallIcon = v;
      else if (key == "afteruninstallcommand") h.AfterUninstallCommand = v;
      else if (key == "afteruninstallparams") h.AfterUninstallParams = v;
      else if (key == "filetime") {
        // An empty value turns stamping off and leaves FileTime as it was.
        h.StampFileTime = !v.empty();
        if (!v.empty() && !ParseDateTime(v, &h.FileTime))
          Fail(l.number, "FileTime must read YYYY-MM-DD HH:MM:SS, found \"" + v + "\"");
      }
      else if (key == "needadminrights") h.NeedAdminRights = Bool(l, v);
      else if (key == "askallusers") h.AskAllUsers = Bool(l, v);
      else if (key == "autosetupgroup") h.AutoSetupGroup = static_cast<int32_t>(Int(l, v, -1, 0x7FFFFFFF));
      else if (key == "deleteautosetups") h.DeleteAutoSetups = Bool(l, v);
      else if (key == "batch") SetFlag(hfBatch, Bool(l, v));
      else if (key == "nofinalmessage") SetFlag(hfNoFinalMessage, Bool(l, v));
      else if (key == "clientlibrary") { project_.clientLibrary = Resolve(v); SetFlag(hfClientLibrary, !v.empty()); }
      else if (key == "dialoglibrary") { project_.dialogLibrary = Resolve(v); SetFlag(hfDialogLibrary, !v.empty()); }
      else if (key == "createbackup") h.CreateBackup = Bool(l, v);
      else if (key == "backupfile") h.BackupFile = v;
      else if (key == "backupkey") h.BackupKey = v;
      else if (key == "licensefile") project_.messages[msgLicense] = AsMessageText(ReadTextFile(Resolve(v), name_ + ":" + std::to_string(l.number)));
      else if (key == "welcomefile") project_.messages[msgWelcomeText] = AsMessageText(ReadTextFile(Resolve(v), name_ + ":" + std::to_string(l.number)));
      else if (key == "componentlistfile") {
        // These lines are appended before any [ComponentList] lines, since ApplySetup runs first.
        for (const std::string& line : SplitMessageLines(ReadTextFile(Resolve(v), name_ + ":" + std::to_string(l.number))))
          h.ComponentList.push_back(line);
      }
      else if (key == "extraflags") h.Flags |= static_cast<uint16_t>(Int(l, v, 0, 0xF000) & 0xF000);
      else Fail(l.number, "unknown key \"" + l.text.substr(0, l.text.find('=')) + "\" in [Setup]");
    }
    // Only a warning: both values are still parsed and kept.
    if ((h.BackupFile.size() || h.BackupKey.size()) && !h.CreateBackup)
      project_.warnings.push_back(name_ + ": BackupFile and BackupKey are stored only with CreateBackup=yes");
  }

  // Keys are either one of the names below or a decimal, hexadecimal or octal index from 0 to 999;
  // a later line for the same index replaces an earlier one.
  void ApplyMessages() {
    static const std::map<std::string, int> kNames = {
        {"title", msgSetupTitle}, {"product", msgProductName}, {"welcomecaption", msgWelcomeCaption},
        {"welcome", msgWelcomeText}, {"extracting", msgExtracting}, {"browsetitle", msgBrowseTitle},
        {"browseprompt", msgBrowsePrompt}, {"confirmation", msgConfirmation},
        {"exitquestion", msgExitQuestion}, {"passwordcaption", msgPasswordCaption},
        {"passwordprompt", msgPasswordPrompt}, {"passwordinvalid", msgPasswordInvalid},
        {"yes", msgYes}, {"no", msgNo}, {"cancel", msgCancel}, {"ok", msgOK}, {"error", msgError},
        {"nospace", msgNoSpace}, {"corrupted", msgCorrupted}, {"ioerror", msgIOError},
        {"license", msgLicense}, {"subfolderpattern", msgSubfolderPattern}};
    for (const Line& l : Section("messages")) {
      std::string key, v;
      if (!SplitKey(l.text, &key, &v)) Fail(l.number, "expected Index=Text, found \"" + l.text + "\"");
      int index;
      auto named = kNames.find(key);
      if (named != kNames.end())
        index = named->second;
      else
        index = static_cast<int>(Int(l, key, 0, 999));
      // Growing the table fills any skipped indexes with empty strings, e.g. "500=x" on a shorter
      // table leaves all new entries before 500 empty.
      if (static_cast<size_t>(index) >= project_.messages.size()) project_.messages.resize(static_cast<size_t>(index) + 1);
      project_.messages[static_cast<size_t>(index)] = v;
      // Setting the pattern here toggles the flag in the same way as NumberedSubfolder in [Setup].
      if (index == msgSubfolderPattern) SetFlag(hfNumberedSubfolder, !v.empty());
    }
  }

  // SOURCE[, folder=N][, name=TARGET][, store][, script]
  void AddFiles(const Line& l) {
    std::string source, rest;
    // A quoted source may contain commas; everything after the closing quote is the option text.
    if (l.text[0] == '"') {
      const size_t close = l.text.find('"', 1);
      if (close == std::string::npos) Fail(l.number, "unclosed quotation mark");
      source = l.text.substr(1, close - 1);
      rest = l.text.substr(close + 1);
    } else {
      const size_t comma = l.text.find(',');
      source = Trim(l.text.substr(0, comma));
      // The option text keeps its leading comma, so both forms start with an empty first token,
      // which the loop skips.
      rest = comma == std::string::npos ? "" : l.text.substr(comma);
    }
    int32_t folder = -1;
    std::string target;
    bool compressed = true, script = false;
    std::istringstream options(rest);
    std::string option;
    bool first = true;
    while (std::getline(options, option, ',')) {
      option = Trim(option);
      // Only that first empty token is skipped this way; later empty tokens fall through to the
      // final test and are ignored.
      if (first && option.empty()) { first = false; continue; }
      first = false;
      std::string key, v;
      if (SplitKey(option, &key, &v)) {
        if (key == "folder") folder = static_cast<int32_t>(Int(l, v, -1, 0x7FFFFFFF));
        else if (key == "name") target = v;
        else Fail(l.number, "unknown option \"" + key + "\"");
      } else if (Lower(option) == "store") {
        compressed = false;
      } else if (Lower(option) == "script") {
        script = true;
      } else if (!option.empty()) {
        Fail(l.number, "unknown option \"" + option + "\"");
      }
    }
    // Paths are resolved and checked while parsing, so a missing source fails with the line number
    // here rather than later.
    const std::string path = Resolve(source);
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) Fail(l.number, "no such file or folder: " + path);
    if (fs::is_directory(st)) {
      if (script) Fail(l.number, "\"script\" names one file, not a folder");
      std::vector<fs::path> found;
      // Only regular files are packed; empty folders add no entries.
      for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) found.push_back(it->path());
      if (ec) Fail(l.number, "cannot list " + path + ": " + ec.message());
      // Sorting keeps entry order the same from run to run whatever order the directory listing
      // returns.
      std::sort(found.begin(), found.end());
      for (const fs::path& p : found) {
        // Entry names use "\" as separator: "src/a/b.txt" under folder "src" becomes "a\b.txt", or
        // "docs\a\b.txt" with name=docs.
        std::string rel = p.lexically_relative(path).generic_string();
        std::replace(rel.begin(), rel.end(), '/', '\\');
        AddOne(l, p.string(), target.empty() ? rel : JoinTarget(target, rel), folder, compressed);
      }
    } else {
      AddOne(l, path, target.empty() ? fs::path(path).filename().string() : target, folder, compressed);
      if (script) {
        if (project_.setupScriptFile >= 0) Fail(l.number, "a second file is marked as the setup script");
        // The script is the entry AddOne just pushed, so its index is the last one.
        project_.setupScriptFile = static_cast<int32_t>(project_.files.size() - 1);
      }
    }
  }

  // Called only with a non-empty folder, so back() is valid; "docs" and "docs\" both give
  // "docs\x".
  static std::string JoinTarget(const std::string& folder, const std::string& name) {
    return folder.back() == '\\' ? folder + name : folder + "\\" + name;
  }

  // lines_ is kept parallel to project_.files so Check can report the project line of each entry.
  void AddOne(const Line& l, const std::string& source, const std::string& name, int32_t folder, bool compressed) {
    if (name.empty()) Fail(l.number, "empty entry name for " + source);
    if (name.size() > 0xFFFF) Fail(l.number, "entry name too long for " + source);
    TProjectFile f;
    f.source = source;
    f.name = name;
    f.folderIndex = folder;
    f.compressed = compressed;
    project_.files.push_back(f);
    lines_.push_back(l.number);
  }

  // Runs after every section is read, since folder indexes can only be checked once [Folders] and
  // all [Files] lines are known.
  void Check() {
    const TQVHeaderSL& h = project_.header;
    const int64_t folders = static_cast<int64_t>(h.Folders.size());
    std::map<std::pair<int32_t, std::string>, int> targets;
    for (size_t i = 0; i < project_.files.size(); ++i) {
      const TProjectFile& f = project_.files[i];
      // Windows names ignore letter case: two such entries write one file.
      const auto key = std::make_pair(f.folderIndex, Lower(f.name));
      // The first line to pack a target stays on record, so each later duplicate's warning names
      // that first line.
      if (targets.count(key))
        project_.warnings.push_back(name_ + ":" + std::to_string(lines_[i]) + ": \"" + f.name +
                                    "\" is already packed from line " + std::to_string(targets[key]) +
                                    "; the later one overwrites it");
      else
        targets[key] = lines_[i];
      // -1 (no folder) always passes; any index from the number of [Folders] lines up fails.
      if (f.folderIndex >= folders)
        Fail(lines_[i], "folder=" + std::to_string(f.folderIndex) + " but [Folders] lists " +
                            std::to_string(folders) + " folder(s)");
      if (f.folderIndex >= 0 && f.name.find('\\') != std::string::npos)
        project_.warnings.push_back(name_ + ":" + std::to_string(lines_[i]) + ": \"" + f.name +
                                    "\" has subfolders; the setup creates only folder " +
                                    std::to_string(f.folderIndex) + " itself");
    }
    if (h.TempGroup >= folders && h.TempGroup >= 0)
      Fail(0, "TempGroup " + std::to_string(h.TempGroup) + " is not a folder index of [Folders]");
    if (h.AutoSetupGroup >= folders && h.AutoSetupGroup >= 0)
      Fail(0, "AutoSetupGroup " + std::to_string(h.AutoSetupGroup) + " is not a folder index of [Folders]");
    if (project_.setupScriptFile > 0x7FFF) Fail(0, "the setup script must be among the first 32768 files");
    if (project_.files.size() > 0x7FFF)
      Fail(0, std::to_string(project_.files.size()) + " files; a package holds at most 32767");
    if (project_.password.size() > 127) Fail(0, "Password is longer than 127 characters");
    if (h.Components.size() > 0xFFFF || h.ComponentList.size() > 0xFFFF)
      Fail(0, "more than 65535 components or component list lines");
    // Warns only when no destination is set in any of the three ways.
    if ((h.Flags & hfAskFolder) == 0 && (h.Flags & hfDefaultFolder) == 0 && h.Folders.empty())
      project_.warnings.push_back(name_ + ": no DefaultFolder, no AskFolder and no [Folders]: files go to the setup's working folder");
  }

  std::string baseDir_;
  std::string name_;
  TProject project_;
  // Keyed by lowercased section name; each vector keeps file order.
  std::map<std::string, std::vector<Line>> sections_;
  // Parallel to project_.files: lines_[i] is the project line of files[i].
  std::vector<int> lines_;  // project line of each file
};

// Days from 1899-12-30 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts leap day at the end of the year; January and February belong to
  // the year before.
  y -= m <= 2;
  // era counts whole 400-year blocks, rounded down for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March; e.g. 1 March gives 0 and 1 January gives 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + 25569;  // 1970-01-01 is day 25569
}

}  // namespace

// The Parser lives only for this call, since Parse moves its project out.
TProject ParseProject(const std::string& text, const std::string& baseDir, const std::string& displayName) {
  return Parser(baseDir, displayName).Parse(text);
}

TProject LoadProject(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw EProjectError(path + ": is a folder, not a project file");
  const std::string text = ReadTextFile(path, path);
  // A bare file name has no parent folder, so "." stands in for it and Resolve joins relative
  // paths to the current folder.
  std::string base = fs::path(path).parent_path().string();
  if (base.empty()) base = ".";
  return ParseProject(text, base, path);
}

bool ParseDateTime(const std::string& text, double* days) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  // The count of fields read tells the form: 3 is a date only, 5 adds HH:MM, 6 adds seconds, and 7
  // means something followed the seconds, which is rejected.
  const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
  if (n != 3 && n != 5 && n != 6) return false;
  // "YYYY-MM-DD HH:MM" is 16 characters; anything longer that stopped after the minutes, such as a
  // colon with no seconds, is rejected.
  if (n == 5 && text.size() > 16) return false;
  // February allows 29 here; the leap-year test below rejects 29 February in other years.
  static const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 100 || mo < 1 || mo > 12 || d < 1 || d > kMonthDays[mo - 1] || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0)
    return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo == 2 && d == 29 && !leap) return false;
  const int64_t whole = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  // Time of day as a fraction of a day: 12:00:00 gives 0.5, so 1970-01-01 12:00 gives 25569.5.
  const double fraction = (h * 3600.0 + mi * 60.0 + s) / 86400.0;
  // Before 1899-12-30 the fraction counts away from zero.
  *days = whole >= 0 ? whole + fraction : whole - fraction;
  return true;
}

// The magnitude of the fraction is the time of day in both directions, matching ParseDateTime:
// -1.25 reads as 1899-12-29 06:00:00.
std::string FormatDateTime(double days) {
  if (!std::isfinite(days) || days < -693593 || days > 2958466) return "(not a date)";
  // trunc rounds toward zero, so for negative days the date comes from the integer part alone.
  const double whole = std::trunc(days);
  const int64_t z0 = static_cast<int64_t>(whole) - 25569 + 719468;
  const int64_t era = (z0 >= 0 ? z0 : z0 - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z0 - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
  int64_t secs = static_cast<int64_t>(std::llround(std::fabs(days - whole) * 86400.0));
  // Rounding a fraction just under 1 can reach a full day; clamping keeps the time at 23:59:59
  // instead of 24:00:00.
  if (secs >= 86400) secs = 86399;
  char out[64];
  std::snprintf(out, sizeof out, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                static_cast<long long>(secs % 60));
  return out;
}

}  // namespace satchel::tool
