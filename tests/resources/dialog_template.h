// Reads a dialog template resource (DLGTEMPLATE or DLGTEMPLATEEX) into plain
// values, so that tests can hold a compiled template against the layout it
// must have. Throws std::runtime_error on a template that runs past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace satchel::test {

// Sizes and positions are kept in dialog units as stored; a classic template's 16-bit id is
// sign-extended.
struct TemplateControl {
  int id = 0;
  std::string cls;   // class name; predefined atoms are given their names
  std::string text;  // "#n" for an ordinal
  int x = 0, y = 0, w = 0, h = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
};

// pointSize and font are filled only when the style has DS_SETFONT.
struct DialogTemplate {
  bool extended = false;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int x = 0, y = 0, w = 0, h = 0;
  std::string title;
  int pointSize = 0;
  std::string font;
  std::vector<TemplateControl> controls;
};

class TemplateReader {
 public:
  // Keeps the pointer without copying, so the data must outlive the reader; reading starts at
  // offset 0.
  TemplateReader(const void* data, size_t size)
      : p_(static_cast<const uint8_t*>(data)), size_(size) {}

  DialogTemplate Read() {
    DialogTemplate t;
    // A DLGTEMPLATEEX starts with version 1 and signature 0xFFFF; anything else is read as a
    // classic DLGTEMPLATE, whose first dword is the style.
    t.extended = Word(0) == 1 && Word(2) == 0xFFFF;
    if (t.extended) {
      // Skips 2 + 2 + 4 bytes.
      pos_ = 8;  // version, signature, help id
      t.exStyle = Dword();
      t.style = Dword();
    } else {
      t.style = Dword();
      t.exStyle = Dword();
    }
    // The item count is 16-bit in both layouts.
    const int count = Next16();
    t.x = Short(); t.y = Short(); t.w = Short(); t.h = Short();
    NameOrOrdinal();  // menu
    NameOrOrdinal();  // class
    t.title = NameOrOrdinal();
    if (t.style & 0x40L /* DS_SETFONT */) {
      t.pointSize = Next16();
      if (t.extended) {
        Next16();  // weight
        Byte();    // italic
        Byte();    // charset
      }
      t.font = String();
    }
    for (int i = 0; i < count; ++i) {
      // Each item starts on a 4-byte boundary counted from the start of the data; Align4 checks no
      // bounds, but the next read does.
      Align4();
      TemplateControl c;
      if (t.extended) {
        Dword();  // help id
        c.exStyle = Dword();
        c.style = Dword();
      } else {
        c.style = Dword();
        c.exStyle = Dword();
      }
      c.x = Short(); c.y = Short(); c.w = Short(); c.h = Short();
      // Extended ids are 32-bit; classic ones are 16-bit signed, so 0xFFFF reads as -1.
      c.id = t.extended ? static_cast<int32_t>(Dword()) : static_cast<int16_t>(Next16());
      c.cls = ClassName();
      c.text = NameOrOrdinal();
      // Skips as many bytes as the 16-bit count after the title gives.
      const int extra = Next16();
      Skip(extra);
      t.controls.push_back(c);
    }
    return t;
  }

 private:
  void Need(size_t n) const {
    if (pos_ + n > size_) throw std::runtime_error("dialog template is truncated");
  }
  uint16_t Word(size_t at) const {
    if (at + 2 > size_) throw std::runtime_error("dialog template is truncated");
    // Little-endian: the low byte comes first.
    return static_cast<uint16_t>(p_[at] | p_[at + 1] << 8);
  }
  uint8_t Byte() { Need(1); return p_[pos_++]; }
  uint16_t Next16() { uint16_t v = Word(pos_); pos_ += 2; return v; }
  int Short() { return static_cast<int16_t>(Next16()); }
  // The low word comes first.
  uint32_t Dword() { uint32_t lo = Next16(); return lo | uint32_t(Next16()) << 16; }
  void Skip(size_t n) { Need(n); pos_ += n; }
  void Align4() { pos_ = (pos_ + 3) & ~size_t(3); }
  std::string String() {
    std::string s;
    // Reads UTF-16 up to a zero word, turning every unit of 0x80 or more into '?'; a string with
    // no terminator before the end throws.
    for (uint16_t ch; (ch = Next16()) != 0;) s += ch < 0x80 ? char(ch) : '?';
    return s;
  }
  std::string NameOrOrdinal() {
    // 0xFFFF marks that a 16-bit ordinal follows, returned as "#n".
    if (Word(pos_) == 0xFFFF) {
      pos_ += 2;
      return "#" + std::to_string(Next16());
    }
    return String();
  }
  std::string ClassName() {
    static const char* const kAtoms[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};
    std::string s = NameOrOrdinal();
    // Ordinals 0x80 to 0x85 are the predefined classes and get their names; other values stay
    // "#n".
    if (s.size() > 1 && s[0] == '#') {
      int atom = std::stoi(s.substr(1));
      if (atom >= 0x80 && atom <= 0x85) return kAtoms[atom - 0x80];
    }
    return s;
  }

  const uint8_t* p_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace satchel::test
