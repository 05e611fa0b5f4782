#include "tools/pe_resources.h"

#include <algorithm>
#include <map>

#include "tools/pe_image.h"

namespace satchel::pe {

namespace {

constexpr uint32_t kHighBit = 0x80000000u;
constexpr size_t kDirHeaderSize = 16;
constexpr size_t kDirEntrySize = 8;
constexpr size_t kDataEntrySize = 16;
// A real resource tree has a few thousand entries at most; these caps keep a
// hostile tree (shared subdirectories multiply the walk) from taking forever.
constexpr size_t kMaxVisitedEntries = 1u << 20;
constexpr size_t kMaxLeaves = 1u << 18;  // the writer keeps to it too
constexpr uint32_t kSectionCharacteristics = 0x40000040u;  // initialized data, readable
constexpr uint32_t kSectionExecutable = 0x20000000u;

// A type or name as stored: a number or a UTF-16 string. Named entries sort
// before numbered ones, names by code unit, as the loader's binary search
// expects.
struct Key {
  bool isName = false;
  uint16_t id = 0;
  std::u16string name;

  bool operator<(const Key& other) const {
    if (isName != other.isName) return isName;
    return isName ? name < other.name : id < other.id;
  }
  bool operator==(const Key& other) const {
    return isName == other.isName && (isName ? name == other.name : id == other.id);
  }
};

char16_t UpperAscii(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || i + length > text.size()) throw EPeFormatError("resource name is not valid UTF-8");
    uint32_t cp = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto cont = static_cast<uint8_t>(text[i + k]);
      if ((cont & 0xc0) != 0x80) throw EPeFormatError("resource name is not valid UTF-8");
      cp = (cp << 6) | (cont & 0x3f);
    }
    i += length;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xd800 && cp < 0xdc00 && i + 1 < text.size() && text[i + 1] >= 0xdc00 && text[i + 1] < 0xe000) {
      cp = 0x10000 + ((cp - 0xd800) << 10) + (text[i + 1] - 0xdc00);
      ++i;
    } else if (cp >= 0xd800 && cp < 0xe000) {
      cp = 0xfffd;  // a lone surrogate cannot be shown
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// "#123" names a number, as FindResource reads it.
bool ParseNumberName(const std::string& name, uint16_t* id) {
  if (name.size() < 2 || name.size() > 6 || name[0] != '#') return false;
  uint32_t value = 0;
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    value = value * 10 + static_cast<uint32_t>(name[i] - '0');
  }
  if (value > 0xffff) return false;
  *id = static_cast<uint16_t>(value);
  return true;
}

Key ToKey(const ResId& id) {
  Key key;
  uint16_t number = 0;
  if (!id.IsName()) {
    key.id = id.id;
  } else if (ParseNumberName(id.name, &number)) {
    key.id = number;
  } else {
    key.isName = true;
    key.name = Utf8ToUtf16(id.name);
    if (key.name.size() > 0xffff) throw EPeFormatError("resource name is too long");
    std::transform(key.name.begin(), key.name.end(), key.name.begin(), UpperAscii);
  }
  return key;
}

ResId ToResId(const Key& key) {
  ResId id;
  if (key.isName) {
    id.name = Utf16ToUtf8(key.name);
    if (id.name.empty()) id.name = "#";  // an empty stored name must still read as a name
  } else {
    id.id = key.id;
  }
  return id;
}

// Matches the way the loader compares a wanted name with a stored one.
bool SameKey(const Key& wanted, const Key& stored) {
  if (wanted.isName != stored.isName) return false;
  if (!wanted.isName) return wanted.id == stored.id;
  if (wanted.name.size() != stored.name.size()) return false;
  for (size_t i = 0; i < wanted.name.size(); ++i) {
    if (UpperAscii(wanted.name[i]) != UpperAscii(stored.name[i])) return false;
  }
  return true;
}

// A resource leaf: where its bytes lie in the file.
struct Leaf {
  Key type;
  Key name;
  uint16_t lang = 0;
  uint32_t codePage = 0;
  uint64_t offset = 0;  // 0 for empty data, whose address is never checked
  uint32_t size = 0;
};

// Walks the three levels (type, name, language) of the resource directory.
// Only the directory is read, never the data, and each read is bounded by
// the section, so an image on disk is not loaded to find its resources.
class TreeReader {
 public:
  explicit TreeReader(const PeImage& pe) : pe_(pe), image_(pe.Source()) {}

  std::vector<Leaf> Read() {
    std::vector<Leaf> leaves;
    const DataDirectory dir = pe_.Directory(kDirResource);
    if (dir.address == 0) return leaves;  // the loader takes a zero address as no resources
    const Section* section = pe_.SectionAt(dir.address);
    if (!section) throw EPeFormatError("PE resource directory lies outside every section");
    base_ = pe_.RvaToOffset(dir.address, 0, "resource directory");
    const uint64_t sectionEnd = uint64_t{section->pointerToRawData} + section->sizeOfRawData;
    limit_ = static_cast<size_t>(std::min<uint64_t>(sectionEnd, image_.Size()));
    Key path[2];
    ReadDirectory(0, 0, path, leaves);
    return leaves;
  }

 private:
  size_t At(uint32_t relative, size_t size, const char* what) const {
    if (relative > limit_ - base_ || limit_ - base_ - relative < size)
      throw EPeFormatError(std::string("PE resource ") + what + " lies outside the resource section");
    return base_ + relative;
  }

  Key ReadKey(uint32_t field, int level) {
    Key key;
    if (field & kHighBit) {
      if (level == 2) throw EPeFormatError("PE resource language is a name");
      const size_t at = At(field & ~kHighBit, 2, "name");
      const uint16_t length = image_.Read16(at);
      const size_t chars = At(static_cast<uint32_t>(at - base_ + 2), length * size_t{2}, "name");
      Spend(length);
      key.isName = true;
      const std::vector<uint8_t> units = image_.ReadBytes(chars, length * size_t{2});
      for (size_t i = 0; i < length; ++i) key.name.push_back(static_cast<char16_t>(Read16(units, 2 * i)));
    } else {
      if (field > 0xffff) throw EPeFormatError("PE resource id is out of range");
      key.id = static_cast<uint16_t>(field);
    }
    return key;
  }

  void ReadDirectory(uint32_t relative, int level, Key* path, std::vector<Leaf>& leaves) {
    const size_t at = At(relative, kDirHeaderSize, "directory");
    const size_t count = size_t{image_.Read16(at + 12)} + image_.Read16(at + 14);
    const size_t entriesAt = At(relative + static_cast<uint32_t>(kDirHeaderSize), count * kDirEntrySize, "directory");
    // At most 128K entries of 8 bytes: one read of the whole table.
    const std::vector<uint8_t> entries = image_.ReadBytes(entriesAt, count * kDirEntrySize);
    for (size_t i = 0; i < count; ++i) {
      if (++visited_ > kMaxVisitedEntries) throw EPeFormatError("PE resource directory is too large");
      const size_t entry = i * kDirEntrySize;
      const Key key = ReadKey(Read32(entries, entry), level);
      const uint32_t target = Read32(entries, entry + 4);
      const bool isDirectory = (target & kHighBit) != 0;
      if (isDirectory != (level < 2)) throw EPeFormatError("PE resource directory has an unexpected depth");
      if (level < 2) {
        path[level] = key;
        ReadDirectory(target & ~kHighBit, level + 1, path, leaves);
      } else {
        Spend(path[0].name.size() + path[1].name.size());  // each leaf carries copies of both names
        leaves.push_back(ReadLeaf(target, path[0], path[1], key.id));
      }
    }
  }

  // Names shared by many entries are read and copied once per entry; a
  // sound image spends about its own size on that, a hostile one no more.
  void Spend(size_t chars) {
    nameChars_ += chars;
    if (nameChars_ > 2 * image_.Size() + (1u << 20)) throw EPeFormatError("PE resource names overlap");
  }

  Leaf ReadLeaf(uint32_t relative, const Key& type, const Key& name, uint16_t lang) {
    if (++leafCount_ > kMaxLeaves) throw EPeFormatError("PE image has too many resources");
    const std::vector<uint8_t> entry = image_.ReadBytes(At(relative, kDataEntrySize, "data entry"), kDataEntrySize);
    Leaf leaf{type, name, lang, Read32(entry, 8), 0, Read32(entry, 4)};
    // Empty data is never read, so its address does not matter.
    if (leaf.size == 0) return leaf;
    leaf.offset = pe_.RvaToOffset(Read32(entry, 0), leaf.size, "resource data");
    totalData_ += leaf.size;
    // Leaves never share data in a sound image; this bounds what a hostile one costs.
    if (totalData_ > 2 * image_.Size() + (1u << 20)) throw EPeFormatError("PE resource data overlap");
    return leaf;
  }

  const PeImage& pe_;
  const ImageSource& image_;
  size_t base_ = 0;
  size_t limit_ = 0;
  size_t visited_ = 0;
  size_t leafCount_ = 0;
  uint64_t totalData_ = 0;
  uint64_t nameChars_ = 0;
};

struct LeafData {
  uint32_t codePage = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
};
using LangMap = std::map<uint16_t, LeafData>;
using NameMap = std::map<Key, LangMap>;
using TypeMap = std::map<Key, NameMap>;

uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Lays out a resource section: all directory tables first (root, types,
// names), then the data entries, the name strings and the data itself.
class TreeWriter {
 public:
  TreeWriter(const TypeMap& tree, uint32_t sectionRva) : tree_(tree), rva_(sectionRva) { Layout(); }

  uint64_t Size() const { return total_; }

  // Writes the section at out[base...]; those Size() bytes must be zero.
  void WriteTo(std::vector<uint8_t>& out, size_t base) {
    if (base + total_ > out.size()) throw EPeFormatError("resource section buffer is too small");
    out_ = &out;
    base_ = base;
    size_t dirAt = 0;
    size_t nextDir = DirSize(tree_.size());
    WriteDirectory(dirAt, tree_.size(), NamedCount(tree_));
    size_t entryAt = dirAt + kDirHeaderSize;
    size_t leafIndex = 0;
    for (const auto& [type, names] : tree_) {
      WriteEntry(entryAt, type, static_cast<uint32_t>(nextDir) | kHighBit);
      entryAt += kDirEntrySize;
      const size_t typeDir = nextDir;
      nextDir += DirSize(names.size());
      WriteDirectory(typeDir, names.size(), NamedCount(names));
      size_t nameEntry = typeDir + kDirHeaderSize;
      for (const auto& [name, langs] : names) {
        WriteEntry(nameEntry, name, static_cast<uint32_t>(nextDir) | kHighBit);
        nameEntry += kDirEntrySize;
        const size_t nameDir = nextDir;
        nextDir += DirSize(langs.size());
        WriteDirectory(nameDir, langs.size(), 0);
        size_t langEntry = nameDir + kDirHeaderSize;
        for (const auto& [lang, leaf] : langs) {
          Put32(langEntry, lang);
          Put32(langEntry + 4, static_cast<uint32_t>(WriteLeaf(leafIndex++, leaf)));
          langEntry += kDirEntrySize;
        }
      }
    }
  }

 private:
  void Put16(uint64_t at, uint16_t value) { Write16(*out_, static_cast<size_t>(base_ + at), value); }
  void Put32(uint64_t at, uint32_t value) { Write32(*out_, static_cast<size_t>(base_ + at), value); }

  static size_t DirSize(size_t entries) { return kDirHeaderSize + entries * kDirEntrySize; }

  template <typename M>
  static size_t NamedCount(const M& map) {
    return static_cast<size_t>(std::count_if(map.begin(), map.end(), [](const auto& kv) { return kv.first.isName; }));
  }

  void AddString(const Key& key) {
    if (key.isName && stringOffsets_.emplace(key.name, stringsSize_).second)
      stringsSize_ += 2 + 2 * uint64_t{key.name.size()};
  }

  // A directory counts its named and its numbered entries in 16 bits each.
  template <typename M>
  static void CheckCounts(const M& map, size_t named) {
    if (named > 0xffff || map.size() - named > 0xffff) throw EPeFormatError("too many resources in one directory");
  }

  void Layout() {
    uint64_t dirs = DirSize(tree_.size());
    uint64_t leaves = 0;
    CheckCounts(tree_, NamedCount(tree_));
    for (const auto& [type, names] : tree_) {
      AddString(type);
      dirs += DirSize(names.size());
      CheckCounts(names, NamedCount(names));
      for (const auto& [name, langs] : names) {
        CheckCounts(langs, 0);
        AddString(name);
        dirs += DirSize(langs.size());
        for (const auto& [lang, leaf] : langs) {
          dataOffsets_.push_back(dataSize_);
          // Even empty data gets a slot, so that its address lies inside the section.
          dataSize_ = AlignUp(dataSize_ + std::max<size_t>(leaf.size, 1), 8);
          ++leaves;
        }
      }
    }
    if (leaves > kMaxLeaves) throw EPeFormatError("too many resources for one image");
    dataEntriesAt_ = dirs;
    stringsAt_ = dataEntriesAt_ + leaves * kDataEntrySize;
    dataAt_ = AlignUp(stringsAt_ + stringsSize_, 8);
    total_ = dataAt_ + dataSize_;
    // Offsets inside the tree keep their top bit for flags; RVAs must fit too.
    if (total_ >= kHighBit || uint64_t{rva_} + total_ > 0xffffffffu)
      throw EPeFormatError("resources are too large for a PE image");
  }

  void WriteDirectory(size_t at, size_t entries, size_t named) {
    Put16(at + 12, static_cast<uint16_t>(named));
    Put16(at + 14, static_cast<uint16_t>(entries - named));
  }

  void WriteEntry(size_t at, const Key& key, uint32_t target) {
    if (key.isName) {
      const uint64_t stringAt = stringsAt_ + stringOffsets_.at(key.name);
      Put32(at, static_cast<uint32_t>(stringAt) | kHighBit);
      // A name shared by several entries is stored once; rewriting it is harmless.
      Put16(static_cast<size_t>(stringAt), static_cast<uint16_t>(key.name.size()));
      for (size_t i = 0; i < key.name.size(); ++i)
        Put16(static_cast<size_t>(stringAt + 2 + 2 * i), static_cast<uint16_t>(key.name[i]));
    } else {
      Put32(at, key.id);
    }
    Put32(at + 4, target);
  }

  uint64_t WriteLeaf(size_t index, const LeafData& leaf) {
    const uint64_t entryAt = dataEntriesAt_ + index * kDataEntrySize;
    const uint64_t dataAt = dataAt_ + dataOffsets_[index];
    Put32(entryAt, static_cast<uint32_t>(rva_ + dataAt));
    Put32(entryAt + 4, static_cast<uint32_t>(leaf.size));
    Put32(entryAt + 8, leaf.codePage);
    if (leaf.size > 0) std::copy(leaf.data, leaf.data + leaf.size, out_->begin() + static_cast<ptrdiff_t>(base_ + dataAt));
    return entryAt;
  }

  const TypeMap& tree_;
  uint32_t rva_;
  std::map<std::u16string, uint64_t> stringOffsets_;
  std::vector<uint64_t> dataOffsets_;
  uint64_t stringsSize_ = 0;
  uint64_t dataSize_ = 0;
  uint64_t dataEntriesAt_ = 0;
  uint64_t stringsAt_ = 0;
  uint64_t dataAt_ = 0;
  uint64_t total_ = 0;
  std::vector<uint8_t>* out_ = nullptr;
  size_t base_ = 0;
};

}  // namespace

ResId MakeId(uint16_t id) {
  ResId r;
  r.id = id;
  return r;
}

ResId MakeName(const std::string& name) {
  return ToResId(ToKey(ResId{0, name}));
}

bool operator==(const ResId& a, const ResId& b) {
  return SameKey(ToKey(a), ToKey(b));
}

bool operator!=(const ResId& a, const ResId& b) {
  return !(a == b);
}

std::string ToString(const ResId& id) {
  return id.IsName() ? id.name : "#" + std::to_string(id.id);
}

bool IsPeImage(const ImageSource& image) {
  if (image.Size() < 0x40 || image.Read16(0) != 0x5a4d) return false;
  const uint64_t peAt = image.Read32(0x3c);
  return peAt + 24 <= image.Size() && image.Read32(peAt) == 0x00004550;
}

bool IsPeImage(const std::vector<uint8_t>& image) {
  return IsPeImage(MemoryImage(image));
}

std::vector<ResourceEntry> ListResources(const std::vector<uint8_t>& image) {
  const PeImage pe(image);
  std::vector<ResourceEntry> entries;
  for (const Leaf& leaf : TreeReader(pe).Read()) {
    const auto data = image.begin() + static_cast<ptrdiff_t>(leaf.offset);
    entries.push_back({ToResId(leaf.type), ToResId(leaf.name), leaf.lang, leaf.codePage,
                       std::vector<uint8_t>(data, data + leaf.size)});
  }
  return entries;
}

std::optional<ResourceLocation> LocateResource(const ImageSource& image, const ResId& type, const ResId& name) {
  const PeImage pe(image);
  const Key wantedType = ToKey(type);
  const Key wantedName = ToKey(name);
  for (const Leaf& leaf : TreeReader(pe).Read()) {
    if (SameKey(wantedType, leaf.type) && SameKey(wantedName, leaf.name)) return ResourceLocation{leaf.offset, leaf.size};
  }
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> FindResourceData(const std::vector<uint8_t>& image, const ResId& type,
                                                     const ResId& name) {
  const auto found = LocateResource(MemoryImage(image), type, name);
  if (!found) return std::nullopt;
  const auto data = image.begin() + static_cast<ptrdiff_t>(found->offset);
  return std::vector<uint8_t>(data, data + found->size);
}

namespace {

bool IsPowerOfTwo(uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

void CheckRewritable(const PeImage& pe) {
  if (!IsPowerOfTwo(pe.FileAlignment()) || pe.FileAlignment() > 0x10000 || !IsPowerOfTwo(pe.SectionAlignment()) ||
      pe.SectionAlignment() < pe.FileAlignment())
    throw EPeFormatError("PE image has an invalid section or file alignment");
  if (pe.DirectoryCount() <= kDirResource) throw EPeFormatError("PE image has no slot for a resource directory");
  if (pe.EndOfSectionData() > pe.Bytes().size()) throw EPeFormatError("PE section data is truncated");
  // The headers are patched in the copy, which keeps only what precedes the
  // section data; a table reaching past the headers would be lost or clobbered.
  if (pe.SectionTableEnd() > pe.SizeOfHeaders()) throw EPeFormatError("PE section table lies outside the headers");
}

// True when no data directory but the allowed one points into the section.
bool OnlyDirectoryIn(const PeImage& pe, const Section& section, unsigned allowed) {
  for (unsigned i = 0; i < pe.DirectoryCount(); ++i) {
    if (i == allowed || i == kDirSecurity) continue;
    const DataDirectory d = pe.Directory(i);
    if (d.size != 0 && d.address >= section.virtualAddress &&
        d.address - section.virtualAddress < section.VirtualExtent())
      return false;
  }
  return true;
}

// Base relocations are read by the loader through their directory only and
// hold no address of their own, so their section may move.
bool IsMovableRelocations(const PeImage& pe, const Section& section) {
  return section.name == ".reloc" && section.sizeOfRawData > 0 &&
         pe.Directory(kDirBaseReloc).address == section.virtualAddress &&
         (section.characteristics & kSectionExecutable) == 0 && OnlyDirectoryIn(pe, section, kDirBaseReloc);
}

// The old section can be rewritten in place when it holds nothing but the
// resources and nothing but the relocations follows it, neither in memory
// nor in the file (the linkers put .reloc last).
bool CanReplaceInPlace(const PeImage& pe, const Section& rsrc, const Section** moved) {
  *moved = nullptr;
  if (rsrc.name != ".rsrc" || rsrc.sizeOfRawData == 0 || pe.Directory(kDirResource).address != rsrc.virtualAddress ||
      pe.SizeOfHeaders() > rsrc.pointerToRawData)
    return false;
  for (const Section& other : pe.Sections()) {
    if (&other == &rsrc) continue;
    const bool after = other.virtualAddress >= rsrc.virtualAddress ||
                       (other.sizeOfRawData > 0 && other.pointerToRawData >= rsrc.pointerToRawData);
    if (!after) {
      // Raw data reaching into the old section would be cut off when it shrinks.
      if (other.sizeOfRawData > 0 && uint64_t{other.pointerToRawData} + other.sizeOfRawData > rsrc.pointerToRawData)
        return false;
      continue;
    }
    if (*moved || !IsMovableRelocations(pe, other)) return false;
    *moved = &other;
  }
  // The new resources may grow past the old section: nothing else may point
  // anywhere at or above it.
  for (unsigned i = 0; i < pe.DirectoryCount(); ++i) {
    if (i == kDirResource || i == kDirSecurity || (*moved && i == kDirBaseReloc)) continue;
    const DataDirectory d = pe.Directory(i);
    if (d.size != 0 && d.address >= rsrc.virtualAddress) return false;
  }
  const uint64_t rsrcEnd = uint64_t{rsrc.pointerToRawData} + rsrc.sizeOfRawData;
  if (!*moved) return rsrcEnd == pe.EndOfSectionData();
  const Section& reloc = **moved;
  return reloc.virtualAddress >= rsrc.virtualAddress + rsrc.VirtualExtent() && reloc.pointerToRawData >= rsrcEnd &&
         uint64_t{reloc.pointerToRawData} + reloc.sizeOfRawData == pe.EndOfSectionData();
}

// File offset of a free section table slot right after the last entry.
size_t FreeSectionHeaderSlot(const PeImage& pe) {
  const size_t at = pe.SectionTableEnd();
  uint64_t firstData = pe.SizeOfHeaders();
  for (const Section& s : pe.Sections()) {
    if (s.sizeOfRawData > 0) firstData = std::min<uint64_t>(firstData, s.pointerToRawData);
  }
  const auto& bytes = pe.Bytes();
  const bool room = at + PeImage::kSectionHeaderSize <= firstData &&
                    std::all_of(bytes.begin() + static_cast<ptrdiff_t>(at),
                                bytes.begin() + static_cast<ptrdiff_t>(at + PeImage::kSectionHeaderSize),
                                [](uint8_t b) { return b == 0; });
  if (!room) throw EPeFormatError("PE headers have no room for another section");
  return at;
}

void RemoveResource(TypeMap& tree, const Key& type, const Key& name) {
  for (auto t = tree.begin(); t != tree.end();) {
    if (SameKey(type, t->first)) {
      for (auto n = t->second.begin(); n != t->second.end();) {
        n = SameKey(name, n->first) ? t->second.erase(n) : std::next(n);
      }
    }
    t = t->second.empty() ? tree.erase(t) : std::next(t);
  }
}

TypeMap MergeResources(const std::vector<uint8_t>& image, const std::vector<Leaf>& leaves,
                       const std::vector<ResourceUpdate>& updates) {
  TypeMap tree;
  for (const Leaf& leaf : leaves)
    tree[leaf.type][leaf.name].emplace(leaf.lang, LeafData{leaf.codePage, image.data() + leaf.offset, leaf.size});
  // An update replaces every language of its resource, so that readers that
  // take the first language always see the new data.
  for (const ResourceUpdate& update : updates) RemoveResource(tree, ToKey(update.type), ToKey(update.name));
  for (const ResourceUpdate& update : updates) {
    if (update.data.size() >= kHighBit) throw EPeFormatError("resource is too large for a PE image");
    tree[ToKey(update.type)][ToKey(update.name)][update.lang] = LeafData{0, update.data.data(), update.data.size()};
  }
  return tree;
}

// Where the rebuilt resource section goes: over the old one when that is
// the last section, else into a new section after all others.
struct Placement {
  const Section* replaced = nullptr;
  const Section* moved = nullptr;  // relocations that followed the replaced section
  size_t newHeaderAt = 0;
  uint32_t rva = 0;
  uint64_t fileOffset = 0;
};

Placement PlaceSection(const PeImage& pe) {
  Placement place;
  const DataDirectory dir = pe.Directory(kDirResource);
  const Section* old = dir.address != 0 ? pe.SectionAt(dir.address) : nullptr;
  const Section* moved = nullptr;
  if (old && CanReplaceInPlace(pe, *old, &moved)) {
    place.moved = moved;
    place.replaced = old;
    place.rva = old->virtualAddress;
    place.fileOffset = old->pointerToRawData;
    return place;
  }
  place.newHeaderAt = FreeSectionHeaderSlot(pe);
  // Above every section and above anything a directory claims, so that no
  // old pointer, however stale, lands in the new resources.
  uint64_t top = std::max(pe.SizeOfHeaders(), Read32(pe.Bytes(), pe.SizeOfImageOffset()));
  // An empty section still claims its address.
  for (const Section& s : pe.Sections()) top = std::max(top, s.virtualAddress + std::max<uint64_t>(s.VirtualExtent(), 1));
  for (unsigned i = 0; i < pe.DirectoryCount(); ++i) {
    const DataDirectory d = pe.Directory(i);
    if (i != kDirSecurity && i != kDirResource && d.size != 0) top = std::max(top, uint64_t{d.address} + d.size);
  }
  const uint64_t rva = AlignUp(top, pe.SectionAlignment());
  if (rva >= kHighBit) throw EPeFormatError("PE image is too large for another section");
  place.rva = static_cast<uint32_t>(rva);
  place.fileOffset = AlignUp(pe.EndOfSectionData(), pe.FileAlignment());
  return place;
}

void WriteSectionHeader(std::vector<uint8_t>& out, size_t at, const Placement& place, uint32_t virtualSize,
                        uint32_t rawSize) {
  static const char kName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
  std::copy(kName, kName + 8, out.begin() + static_cast<ptrdiff_t>(at));
  Write32(out, at + 8, virtualSize);
  Write32(out, at + 12, place.rva);
  Write32(out, at + 16, rawSize);
  Write32(out, at + 20, static_cast<uint32_t>(place.fileOffset));
  std::fill(out.begin() + static_cast<ptrdiff_t>(at + 24), out.begin() + static_cast<ptrdiff_t>(at + 36), 0);
  Write32(out, at + 36, kSectionCharacteristics);
}

}  // namespace

namespace {

// Sizes and addresses of the rewritten image.
struct NewLayout {
  uint64_t sectionSize = 0;
  uint64_t rawSize = 0;
  uint64_t movedRva = 0;    // where the moved relocations go in memory
  uint64_t imageSize = 0;
  uint64_t sectionEnd = 0;  // end of the old section data: the overlay starts here
  uint64_t overlayEnd = 0;  // the kept overlay ends here (a certificate may follow)
  bool dropsSignature = false;
};

NewLayout PlanLayout(const PeImage& pe, const Placement& place, uint64_t sectionSize) {
  NewLayout layout;
  layout.sectionSize = sectionSize;
  layout.rawSize = AlignUp(sectionSize, pe.FileAlignment());
  layout.movedRva = AlignUp(place.rva + sectionSize, pe.SectionAlignment());
  layout.imageSize = place.moved ? AlignUp(layout.movedRva + place.moved->VirtualExtent(), pe.SectionAlignment())
                                 : layout.movedRva;
  if (layout.imageSize > 0xffffffffu || place.fileOffset + layout.rawSize > 0xffffffffu)
    throw EPeFormatError("resources are too large for a PE image");
  // Whatever follows the section data (the overlay) is kept, except an
  // Authenticode certificate: it signs the old bytes and would now be invalid.
  layout.sectionEnd = pe.EndOfSectionData();
  layout.overlayEnd = pe.Bytes().size();
  const DataDirectory cert = pe.Directory(kDirSecurity);
  layout.dropsSignature = cert.size != 0;
  if (layout.dropsSignature && cert.address >= layout.sectionEnd && cert.address <= layout.overlayEnd)
    layout.overlayEnd = cert.address;
  return layout;
}

// The file: everything before the resources, the new resource section, the
// moved relocations and the kept overlay. Headers are patched afterwards.
std::vector<uint8_t> AssembleFile(const PeImage& pe, const Placement& place, const NewLayout& layout,
                                  TreeWriter& writer) {
  const auto& image = pe.Bytes();
  const uint64_t head = place.replaced ? place.fileOffset : layout.sectionEnd;
  const uint64_t moved = place.moved ? place.moved->sizeOfRawData : 0;
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(place.fileOffset + layout.rawSize + moved + layout.overlayEnd - layout.sectionEnd));
  out.assign(image.begin(), image.begin() + static_cast<ptrdiff_t>(head));
  out.resize(static_cast<size_t>(place.fileOffset + layout.rawSize), 0);
  writer.WriteTo(out, static_cast<size_t>(place.fileOffset));
  if (place.moved) {
    const auto from = image.begin() + place.moved->pointerToRawData;
    out.insert(out.end(), from, from + place.moved->sizeOfRawData);
  }
  out.insert(out.end(), image.begin() + static_cast<ptrdiff_t>(layout.sectionEnd),
             image.begin() + static_cast<ptrdiff_t>(layout.overlayEnd));
  return out;
}

void PatchSectionTable(std::vector<uint8_t>& out, const PeImage& pe, const Placement& place,
                       const NewLayout& layout) {
  const auto sectionSize = static_cast<uint32_t>(layout.sectionSize);
  const auto rawSize = static_cast<uint32_t>(layout.rawSize);
  if (!place.replaced) {
    WriteSectionHeader(out, place.newHeaderAt, place, sectionSize, rawSize);
    Write16(out, pe.CoffOffset() + 2, static_cast<uint16_t>(pe.Sections().size() + 1));
    return;
  }
  Write32(out, place.replaced->headerOffset + 8, sectionSize);
  Write32(out, place.replaced->headerOffset + 16, rawSize);
  if (place.moved) {
    const auto movedAt = static_cast<uint32_t>(place.fileOffset + layout.rawSize);
    Write32(out, place.moved->headerOffset + 12, static_cast<uint32_t>(layout.movedRva));
    Write32(out, place.moved->headerOffset + 20, movedAt);
    Write32(out, pe.DirectorySlotOffset(kDirBaseReloc), static_cast<uint32_t>(layout.movedRva));
  }
}

void PatchOptionalHeader(std::vector<uint8_t>& out, const PeImage& pe, const Placement& place,
                         const NewLayout& layout) {
  Write32(out, pe.SizeOfImageOffset(), static_cast<uint32_t>(layout.imageSize));
  const int64_t initialized = int64_t{Read32(pe.Bytes(), pe.SizeOfInitializedDataOffset())} +
                              static_cast<int64_t>(layout.rawSize) -
                              (place.replaced ? int64_t{place.replaced->sizeOfRawData} : 0);
  Write32(out, pe.SizeOfInitializedDataOffset(), static_cast<uint32_t>(std::clamp<int64_t>(initialized, 0, 0xffffffff)));
  Write32(out, pe.DirectorySlotOffset(kDirResource), place.rva);
  Write32(out, pe.DirectorySlotOffset(kDirResource) + 4, static_cast<uint32_t>(layout.sectionSize));
  if (layout.dropsSignature) {
    Write32(out, pe.DirectorySlotOffset(kDirSecurity), 0);
    Write32(out, pe.DirectorySlotOffset(kDirSecurity) + 4, 0);
  }
}

// A COFF symbol table in the overlay moved with it. One that pointed into
// what was rewritten, into the dropped certificate or past the file is gone.
void PatchSymbolTable(std::vector<uint8_t>& out, const PeImage& pe, const Placement& place, const NewLayout& layout) {
  const uint32_t symbols = Read32(pe.Bytes(), pe.CoffOffset() + 8);
  const uint64_t rewrittenFrom = place.replaced ? place.replaced->pointerToRawData : layout.sectionEnd;
  if (symbols == 0 || symbols < rewrittenFrom) return;
  const uint64_t overlayAt = place.fileOffset + layout.rawSize + (place.moved ? place.moved->sizeOfRawData : 0);
  const uint64_t moved = symbols - layout.sectionEnd + overlayAt;
  const bool kept = symbols >= layout.sectionEnd && symbols < layout.overlayEnd && moved <= 0xffffffffu;
  Write32(out, pe.CoffOffset() + 8, kept ? static_cast<uint32_t>(moved) : 0);
  if (!kept) Write32(out, pe.CoffOffset() + 12, 0);
}

}  // namespace

std::vector<uint8_t> UpdateResources(const std::vector<uint8_t>& image, const std::vector<ResourceUpdate>& updates,
                                     bool* signatureDropped) {
  const PeImage pe(image);
  CheckRewritable(pe);
  const TypeMap tree = MergeResources(image, TreeReader(pe).Read(), updates);
  const Placement place = PlaceSection(pe);
  TreeWriter writer(tree, place.rva);
  const NewLayout layout = PlanLayout(pe, place, writer.Size());
  std::vector<uint8_t> out = AssembleFile(pe, place, layout, writer);
  PatchSectionTable(out, pe, place, layout);
  PatchOptionalHeader(out, pe, place, layout);
  PatchSymbolTable(out, pe, place, layout);
  Write32(out, pe.ChecksumOffset(), ComputeChecksum(out, pe.ChecksumOffset()));
  if (signatureDropped) *signatureDropped = layout.dropsSignature;
  return out;
}

}  // namespace satchel::pe
