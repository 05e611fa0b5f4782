// An in-memory IFileSystem for the file-utility tests: paths compare without
// regard to letter case, files can be marked locked (deleting them fails)
// and every delayed move is recorded.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "install/file_utils.h"

namespace satchel {
namespace testing_fs {

// Every node sits in one flat map keyed by its normalized path, so there is no tree. Only
// CreateFolder and SaveFile check that a parent exists. The Add helpers let a test build any
// layout, including a file whose folder was never added.
class FakeFileSystem : public IFileSystem {
 public:
  // One entry for a file, folder or folder link. displayName keeps the spelling last passed to
  // Put, so List returns names in that case while lookups ignore case.
  struct Node {
    bool isFolder = false;
    bool isLink = false;
    bool locked = false;
    // Starts with the archive bit only. RemoveFile refuses any node whose attributes have bit 0x01
    // set.
    uint32_t attributes = kAttributeArchive;
    std::string content;
    std::string displayName;
  };

  // Put reuses an existing node, so adding over a path keeps its earlier flags and only updates
  // the fields set here and the display name.
  void AddFolder(const std::string& path) { Put(path).isFolder = true; }
  void AddFile(const std::string& path, const std::string& content = "", bool locked = false) {
    Node& n = Put(path);
    n.content = content;
    n.locked = locked;
  }
  // A link counts as a folder, and RemoveEmptyFolder removes it without looking at what lies under
  // its path, so a tree walk that stops at links can be checked.
  void AddFolderLink(const std::string& path) {
    Node& n = Put(path);
    n.isFolder = true;
    n.isLink = true;
  }
  // Goes through Key, so letter case and trailing backslashes do not matter, e.g. "C:\\APPS\\"
  // finds "C:\\Apps".
  bool Has(const std::string& path) const { return nodes_.count(Key(path)) != 0; }
  // std::map::at throws std::out_of_range for a missing path, which fails the calling test.
  const Node& Get(const std::string& path) const { return nodes_.at(Key(path)); }

  // isFolder may be null when only existence is wanted.
  bool Find(const std::string& path, bool* isFolder) override {
    auto it = nodes_.find(Key(path));
    if (it == nodes_.end()) return false;
    if (isFolder) *isFolder = it->second.isFolder;
    return true;
  }
  // Refuses an existing path, the one path named by FailCreating, and any path whose parent is
  // missing, so callers must create the outer levels first.
  bool CreateFolder(const std::string& path) override {
    if (Has(path) || failCreate_ == Key(path)) return false;
    if (!ParentExists(path)) return false;
    AddFolder(path);
    return true;
  }
  // A plain folder goes only when List finds no direct child. A link goes at once.
  bool RemoveEmptyFolder(const std::string& path) override {
    auto it = nodes_.find(Key(path));
    if (it == nodes_.end() || !it->second.isFolder) return false;
    if (!it->second.isLink && !List(path).empty()) return false;
    nodes_.erase(it);
    return true;
  }
  // Works on files and folders alike and stores the whole value, replacing the default archive
  // bit.
  bool SetAttributes(const std::string& path, uint32_t attributes) override {
    auto it = nodes_.find(Key(path));
    if (it == nodes_.end()) return false;
    it->second.attributes = attributes;
    return true;
  }
  // Folders, locked files and read-only files all refuse deletion, so a caller has to clear
  // attributes before deleting.
  bool RemoveFile(const std::string& path) override {
    auto it = nodes_.find(Key(path));
    if (it == nodes_.end() || it->second.isFolder || it->second.locked) return false;
    if (it->second.attributes & 0x01) return false;  // read-only
    nodes_.erase(it);
    return true;
  }
  // Returns only direct children. For "C:\\t" the prefix is "c:\\t\\": "c:\\t\\a.txt" matches, but
  // "c:\\t\\sub\\b.txt" is skipped because another backslash follows the prefix. Entries come out
  // in key order.
  std::vector<FolderEntry> List(const std::string& folder) override {
    std::vector<FolderEntry> entries;
    const std::string prefix = Key(folder) + "\\";
    for (const auto& [key, node] : nodes_) {
      if (key.compare(0, prefix.size(), prefix) != 0) continue;
      if (key.find('\\', prefix.size()) != std::string::npos) continue;
      FolderEntry e;
      e.Name = node.displayName.substr(node.displayName.find_last_of('\\') + 1);
      e.IsFolder = node.isFolder;
      e.IsLink = node.isLink;
      entries.push_back(e);
    }
    return entries;
  }
  // The field can be changed by a test. GetTempDir is expected to add the missing backslash.
  std::string TempPath() override { return tempPath; }
  std::string WindowsDir() override { return "C:\\WINDOWS"; }
  std::string CurrentFolder() override { return "C:\\Current"; }
  // The lookup is exact and case-sensitive, unlike node keys. An unmapped path comes back
  // unchanged.
  std::string ShortPath(const std::string& path) override {
    auto it = shortNames.find(path);
    return it == shortNames.end() ? path : it->second;
  }
  bool IsWindowsNT() override { return nt; }
  // Only records the pair. Nothing is moved or checked, and an empty target is kept as given.
  bool MoveFileDelayed(const std::string& source, const std::string& target) override {
    delayedMoves.emplace_back(source, target);
    return true;
  }
  bool LoadFile(const std::string& path, std::string& bytes) override {
    auto it = nodes_.find(Key(path));
    if (it == nodes_.end() || it->second.isFolder) return false;
    bytes = it->second.content;
    return true;
  }
  // Creates or overwrites. Overwriting goes through AddFile, so it clears locked but keeps the
  // node's attributes. It fails on a folder, a locked file or a missing parent.
  bool SaveFile(const std::string& path, const std::string& bytes) override {
    auto it = nodes_.find(Key(path));
    if (it != nodes_.end() && (it->second.isFolder || it->second.locked)) return false;
    if (!ParentExists(path)) return false;
    AddFile(path, bytes);
    return true;
  }
  // Fixed text, so tests can match the full EFCreateError message.
  std::string LastErrorText() override { return "The fake refused."; }

  // Holds one path at a time, and a later call replaces it.
  void FailCreating(const std::string& path) { failCreate_ = Key(path); }

  // Public test knobs: the temp path, the result of IsWindowsNT, the short-name map, and the
  // recorded delayed moves in call order.
  std::string tempPath = "C:\\Temp\\";
  bool nt = true;
  std::map<std::string, std::string> shortNames;
  std::vector<std::pair<std::string, std::string>> delayedMoves;

 private:
  // Strips trailing backslashes while the path is longer than three characters, so "C:\\" stays as
  // it is, then lowercases. For example, "C:\\Apps\\\\" becomes "c:\\apps".
  static std::string Key(std::string path) {
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return path;
  }
  // operator[] creates a default Node when the key is new, which is how every Add helper creates
  // entries.
  Node& Put(const std::string& path) {
    Node& n = nodes_[Key(path)];
    n.displayName = path;
    return n;
  }
  // A path with no backslash, or whose parent is a drive such as "c:", always has a parent.
  // Otherwise the parent key must be in the map, e.g. "C:\\x\\y" needs "c:\\x".
  bool ParentExists(const std::string& path) const {
    std::string key = Key(path);
    size_t slash = key.find_last_of('\\');
    if (slash == std::string::npos) return true;
    std::string parent = key.substr(0, slash);
    if (parent.size() == 2 && parent[1] == ':') return true;  // a drive root
    return nodes_.count(parent) != 0;
  }

  std::map<std::string, Node> nodes_;
  std::string failCreate_;
};

}  // namespace testing_fs
}  // namespace satchel
