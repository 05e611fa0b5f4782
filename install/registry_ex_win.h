// Owner of an open registry key (Win32 only). Opening never creates a key;
// reads fail quietly through their result.
#pragma once

#include <windows.h>

#include <string>

namespace satchel {

class TRegistryEx {
 public:
  TRegistryEx() = default;
  // Opens read-only (KEY_READ) unless another access mask is given.
  TRegistryEx(HKEY root, const std::string& path, REGSAM access = KEY_READ) {
    if (RegOpenKeyExA(root, path.c_str(), 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~TRegistryEx() {
    if (key_) RegCloseKey(key_);
  }
  TRegistryEx(const TRegistryEx&) = delete;
  TRegistryEx& operator=(const TRegistryEx&) = delete;

  bool IsOpen() const { return key_ != nullptr; }
  HKEY Get() const { return key_; }

  // A string value (REG_SZ or REG_EXPAND_SZ, not expanded). False when the
  // value is missing or of another type.
  bool ReadString(const std::string& name, std::string& value) const {
    if (!key_) return false;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
      return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    std::string buffer(size + 1, '\0');
    DWORD got = size;
    if (RegQueryValueExA(key_, name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(&buffer[0]), &got) != ERROR_SUCCESS)
      return false;
    buffer.resize(got);
    while (!buffer.empty() && buffer.back() == '\0') buffer.pop_back();
    value = buffer;
    return true;
  }

  bool WriteString(const std::string& name, const std::string& value) const {
    if (!key_) return false;
    return RegSetValueExA(key_, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace satchel
