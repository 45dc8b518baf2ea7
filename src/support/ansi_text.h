// Fixed-capacity text: the settings and registry records hold single-byte
// strings of a fixed size, and a longer value is cut without notice.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hvd {

// Cuts `text` to at most `capacity` bytes without splitting a UTF-8 character
// (the system's single-byte code page is UTF-8 here).
std::string CutToBytes(std::string_view text, std::size_t capacity);

// A text field of fixed byte capacity: a longer value is cut without notice.
template <std::size_t Capacity>
class TAnsiField {
 public:
  TAnsiField() = default;
  TAnsiField(std::string_view text)
      : value_(CutToBytes(text, Capacity)) {}  // NOLINT: settings read like strings
  TAnsiField& operator=(std::string_view text) {
    value_ = CutToBytes(text, Capacity);
    return *this;
  }
  const std::string& str() const { return value_; }
  bool empty() const { return value_.empty(); }
  static constexpr std::size_t capacity() { return Capacity; }
  bool operator==(std::string_view other) const { return value_ == other; }

 private:
  std::string value_;
};

}  // namespace hvd
