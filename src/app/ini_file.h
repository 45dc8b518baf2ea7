// Read-only INI file with the reading rules of the Windows profile reader that
// Velmora.ini was written for: section and key names match in any case, the
// first occurrence wins, blanks around a value and one pair of enclosing
// quotes are dropped, a value is read up to 2047 characters; the file may be
// UTF-16 with a byte order mark (either order) and end its lines with CR LF,
// LF or CR. Values come out in UTF-8 from a UTF-16 file, else as they stand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hvd {

class TIniFile {
 public:
  // Reads the whole file; a missing or unreadable file reads as empty. A file
  // that holds no section at all is said on standard error.
  explicit TIniFile(const std::filesystem::path& path);
  // For tests: the file's bytes themselves.
  static TIniFile TEST_FromText(std::string_view text);

  // The value, or nothing when the key is absent. "KEY=" gives an empty text.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  // Decimal, or hexadecimal after "0x"/"$", with an optional sign; anything
  // else (an empty value too) gives `def`.
  std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const;
  // An integer: 0 is false, any other integer true; other text gives `def`.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  static constexpr std::size_t kMaxValueLength = 2047;

 private:
  TIniFile() = default;
  void Parse(std::string_view bytes);

  struct Entry {
    std::string section;  // upper case
    std::string key;      // upper case
    std::string value;
  };
  std::vector<Entry> entries_;
  bool hasSection_ = false;  // a "[section]" line was read
};

// The integer rule on its own, for the tests and for callers with a text.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

}  // namespace hvd
