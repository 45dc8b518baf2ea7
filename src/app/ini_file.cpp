/*
 * Reads an INI file's bytes into a flat list of section, key and value entries, then answers
 * lookups by scanning that list. The constructor reads the whole file and hands it to Parse, which
 * converts UTF-16 to UTF-8 through TextOf, splits lines, tracks the current section, and stores
 * upper-cased names with trimmed, unquoted and shortened values. Find returns the first matching
 * entry in file order. ReadString, ReadInteger and ReadBool put defaults on top of Find, the
 * integer ones through ParseIniInteger.
 */
#include "app/ini_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <sstream>

#include "support/log.h"
#include "support/text_helpers.h"
#include "support/utf8.h"

namespace hvd {

namespace {

// The file's text as UTF-8. A UTF-16 file, known by its byte order mark in
// either order, is converted (a lone surrogate or an odd last byte becomes
// U+FFFD); anything else stands as it is, without a UTF-8 byte order mark.
std::string TextOf(std::string_view bytes) {
  const bool littleEndian = bytes.starts_with("\xFF\xFE");
  if (!littleEndian && !bytes.starts_with("\xFE\xFF")) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return std::string(bytes);
  }
  const auto unitAt = [&](std::size_t i) -> char32_t {
    const auto first = static_cast<unsigned char>(bytes[i]),
               second = static_cast<unsigned char>(bytes[i + 1]);
    return littleEndian ? (second << 8 | first) : (first << 8 | second);
  };
  std::string text;
  // Starts past the two-byte mark. An odd last byte is caught by the check below before unitAt
  // would read one byte past the end.
  for (std::size_t i = 2; i < bytes.size(); i += 2) {
    if (i + 1 == bytes.size()) {
      AppendUtf8(text, kReplacementChar);
      break;
    }
    char32_t unit = unitAt(i);
    // i + 3 < size proves the next unit's two bytes exist. For example, units D83D DE00 join into
    // U+1F600, and the extra i += 2 skips the second unit.
    if (IsHighSurrogate(unit) && i + 3 < bytes.size() && IsLowSurrogate(unitAt(i + 2))) {
      unit = SurrogatePair(unit, unitAt(i + 2));
      i += 2;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      unit = kReplacementChar;
    }
    AppendUtf8(text, unit);
  }
  return text;
}

}  // namespace

TIniFile::TIniFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Returns before Parse, so entries_ stays empty and every lookup gives its default; the
  // no-section warning is not reached.
  if (!in) return;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  Parse(bytes.str());
  // Every key then takes its default: worth a word, it is rarely meant.
  if (!hasSection_)
    Log().Warning(path.string(), " holds no section; every setting takes its default");
}

TIniFile TIniFile::TEST_FromText(std::string_view text) {
  TIniFile ini;
  ini.Parse(text);
  return ini;
}

void TIniFile::Parse(std::string_view bytes) {
  const std::string whole = TextOf(bytes);
  std::string_view text = whole;
  std::string section;
  while (!text.empty()) {
    // CR LF, LF and CR alone all end a line (CR LF leaves an empty one between).
    const std::size_t eol = text.find_first_of("\r\n");
    std::string_view line = Trim(text.substr(0, eol));
    // With no line end left, substr(0, npos) took the rest and text becomes empty, which ends the
    // loop.
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      hasSection_ = true;
      // Without a closing bracket the name runs to the line's end. Both "[ main ]" (close 7,
      // substr(1, 6)) and "[main" give MAIN.
      const std::size_t close = line.find(']');
      section = UpperAscii(
          Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1)));
      continue;
    }
    const std::size_t eq = line.find('=');
    // A line with neither a bracket nor an equals sign is skipped silently.
    if (eq == std::string_view::npos) continue;
    std::string_view value = Trim(line.substr(eq + 1));
    // Only a matching pair is removed, and size >= 2 keeps a lone quote character as the value.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (value.size() > kMaxValueLength) value = value.substr(0, kMaxValueLength);
    // Duplicates are all kept in file order; Find's forward scan makes the first one win.
    entries_.push_back({section, UpperAscii(Trim(line.substr(0, eq))), std::string(value)});
  }
}

std::optional<std::string> TIniFile::Find(std::string_view section, std::string_view key) const {
  const std::string s = UpperAscii(section), k = UpperAscii(key);
  for (const Entry& e : entries_)
    if (e.section == s && e.key == k) return e.value;
  return std::nullopt;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
  auto value = Find(section, key);
  return value ? *value : std::string(def);
}

std::optional<std::int32_t> ParseIniInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // size > 2 and size > 1 keep a bare "0x" or "$" out of hex, so it goes through the digit check
  // in base 10.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  // A sign with nothing after it, or an empty value, ends here.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * base + digit;
    // Checked after each digit, so value stays at most 0xFFFFFFFF and value * base never overflows
    // 64 bits.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (base == 10) {
    // The limits differ by one so that -2147483648 is accepted and 2147483648 is not.
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    if (value > limit) return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value)
                                              : static_cast<std::int64_t>(value));
  }
  // Hexadecimal covers the 32 bits, as the profile reader does: $FFFFFFFF is -1.
  const auto bits = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  // Negation wraps in unsigned arithmetic: -$1 gives bits 1, then 0u - 1 = 0xFFFFFFFF, which is
  // -1.
  return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(bits)) : bits;
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   std::int32_t def) const {
  auto value = Find(section, key);
  if (!value) return def;
  // An unparsable value, an empty one included, falls back to def exactly as an absent key does.
  return ParseIniInteger(*value).value_or(def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // def becomes 1 or 0, so an absent or bad value returns def itself; "2" or "-1" read as true.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

}  // namespace hvd
