#include "database/mariadb_geometry.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "database/database.h"

namespace hvd {

namespace {

// The stored value: the SRID, then the shape.
constexpr std::size_t kSridSize = 4;
constexpr std::size_t kHeaderSize = 5;  // byte order, then the shape's type
constexpr std::size_t kPointSize = 16;

enum TShape : std::uint32_t {
  kPoint = 1,
  kLineString,
  kPolygon,
  kMultiPoint,
  kMultiLineString,
  kMultiPolygon,
  kGeometryCollection
};

constexpr const char* kShapeNames[] = {"",           "POINT",           "LINESTRING",   "POLYGON",
                                       "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON", "GEOMETRYCOLLECTION"};

// Plain decimals from 1e-15 (the point at most 14 places left of the first
// digit) up to 15 whole digits; beyond those, whole numbers take the
// exponent form and numbers with decimals keep the plain one.
constexpr int kLowestPlainPoint = -14;
constexpr int kHighestPlainWholePoint = 15;

[[noreturn]] void Malformed() { throw TDatabaseError(0, "Malformed geometry value"); }

template <typename T>
T Load(const char* at, bool bigEndian) {
  T value;
  std::memcpy(&value, at, sizeof value);
  if (bigEndian != (std::endian::native == std::endian::big)) {
    if constexpr (sizeof value == 4) value = __builtin_bswap32(value);
    else value = __builtin_bswap64(value);
  }
  return value;
}

double LoadDouble(const char* at, bool bigEndian) {
  const auto bits = Load<std::uint64_t>(at, bigEndian);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Well-known binary read front to back; every read is checked against the
// end, so a value cut short throws instead of reading beyond it.
class TWkbReader {
 public:
  explicit TWkbReader(std::string_view bytes) : rest_(bytes) {}

  // A shape's header: its byte order (for it and what it holds) and type.
  std::uint32_t Header() {
    const char* at = Take(kHeaderSize);
    if (at[0] != 0 && at[0] != 1) Malformed();
    bigEndian_ = at[0] == 0;
    return Load<std::uint32_t>(at + 1, bigEndian_);
  }
  std::uint32_t Count() { return Load<std::uint32_t>(Take(4), bigEndian_); }
  // `count` points of 16 bytes.
  const char* Points(std::uint32_t count) {
    if (count > rest_.size() / kPointSize) Malformed();
    return Take(count * kPointSize);
  }
  bool BigEndian() const { return bigEndian_; }
  bool AtEnd() const { return rest_.empty(); }

 private:
  const char* Take(std::size_t size) {
    if (size > rest_.size()) Malformed();
    const char* at = rest_.data();
    rest_.remove_prefix(size);
    return at;
  }

  std::string_view rest_;
  bool bigEndian_ = false;
};

// The server's own text: each list is written with a "," after every item,
// and the last character is then taken back, whether it is that "," or,
// for an empty list, the "(" before it.
class TWktWriter {
 public:
  TWktWriter(TWkbReader& in, std::string& out) : in_(in), out_(out) {}

  void Shape(std::uint32_t type) {
    if (type < kPoint || type > kGeometryCollection) Malformed();
    if (type == kGeometryCollection) {
      const std::uint32_t count = in_.Count();
      if (count == 0) {
        out_ += "GEOMETRYCOLLECTION EMPTY";
        return;
      }
      out_ += "GEOMETRYCOLLECTION(";
      for (std::uint32_t i = 0; i < count; ++i) {
        Shape(in_.Header());
        out_ += ',';
      }
      TakeBack();
    } else {
      out_ += kShapeNames[type];
      out_ += '(';
      Data(type);
    }
    out_ += ')';
  }

 private:
  void Data(std::uint32_t type) {
    switch (type) {
      case kPoint: Points(1); return;
      case kLineString: PointList(); return;
      case kPolygon: RingList(); return;
      case kMultiPoint: Members(kPoint, [this] { Points(1); }); return;
      case kMultiLineString: Members(kLineString, [this] { InParentheses([this] { PointList(); }); }); return;
      case kMultiPolygon: Members(kPolygon, [this] { InParentheses([this] { RingList(); }); }); return;
    }
    Malformed();
  }

  // `count` points "x y", without separators.
  void Points(std::uint32_t count) {
    const char* at = in_.Points(count);
    for (std::uint32_t i = 0; i < count; ++i, at += kPointSize) {
      Number(LoadDouble(at, in_.BigEndian()));
      out_ += ' ';
      Number(LoadDouble(at + 8, in_.BigEndian()));
      if (i + 1 < count) out_ += ',';
    }
  }

  void PointList() {
    const std::uint32_t count = in_.Count();
    Points(count);
    if (count == 0) TakeBack();
  }

  void RingList() {
    const std::uint32_t count = in_.Count();
    for (std::uint32_t i = 0; i < count; ++i) {
      InParentheses([this] { PointList(); });
      out_ += ',';
    }
    TakeBack();
  }

  // The members of a MULTI shape, each with its own header.
  template <typename WriteMember>
  void Members(std::uint32_t memberType, WriteMember writeMember) {
    const std::uint32_t count = in_.Count();
    for (std::uint32_t i = 0; i < count; ++i) {
      if (in_.Header() != memberType) Malformed();
      writeMember();
      out_ += ',';
    }
    TakeBack();
  }

  template <typename WriteInside>
  void InParentheses(WriteInside writeInside) {
    out_ += '(';
    writeInside();
    out_ += ')';
  }

  void Number(double value) {
    char text[kMariaDBNumberRoom];
    out_.append(text, WriteMariaDBNumber(text, value));
  }

  void TakeBack() { out_.pop_back(); }

  TWkbReader& in_;
  std::string& out_;
};

// The shape after the SRID; false for no value.
bool SkipSrid(std::string_view& stored) {
  if (stored.empty()) return false;
  if (stored.size() < kSridSize) Malformed();
  stored.remove_prefix(kSridSize);
  return true;
}

}  // namespace

char* WriteMariaDBNumber(char* out, double value) {
  if (!std::isfinite(value) || value == 0) {
    *out = '0';
    return out + 1;
  }
  // The shortest digits that read back as `value`: d.ddde±xx
  char shortest[32];
  const char* end = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
  const char* p = shortest;
  if (*p == '-') *out++ = *p++;
  char digits[17];
  int count = 0;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[count++] = *p;
  const bool negativeExponent = p[1] == '-';
  int exponent = 0;
  std::from_chars(p + 2, end, exponent);
  if (negativeExponent) exponent = -exponent;

  const int point = exponent + 1;  // digits before the decimal point (<= 0: zeros after it)
  if (point >= kLowestPlainPoint && (point <= kHighestPlainWholePoint || count > point)) {
    if (point <= 0) {
      *out++ = '0';
      *out++ = '.';
      out = std::fill_n(out, -point, '0');
      return std::copy_n(digits, count, out);
    }
    if (count <= point) return std::fill_n(std::copy_n(digits, count, out), point - count, '0');
    out = std::copy_n(digits, point, out);
    *out++ = '.';
    return std::copy_n(digits + point, count - point, out);
  }
  *out++ = digits[0];
  if (count > 1) {
    *out++ = '.';
    out = std::copy_n(digits + 1, count - 1, out);
  }
  *out++ = 'e';
  if (exponent < 0) *out++ = '-';
  return std::to_chars(out, out + 4, exponent < 0 ? -exponent : exponent).ptr;
}

std::optional<TStoredLineString> TStoredLineString::Of(std::string_view stored) {
  if (!SkipSrid(stored)) return std::nullopt;
  TWkbReader in(stored);
  if (in.Header() != kLineString) return std::nullopt;
  const std::uint32_t size = in.Count();
  return TStoredLineString(in.Points(size), size, in.BigEndian());
}

double TStoredLineString::Ordinate(std::size_t index) const { return LoadDouble(points_ + index * 8, bigEndian_); }

std::string MariaDBGeometryText(std::string_view stored) {
  std::string text;
  if (!SkipSrid(stored)) return text;
  TWkbReader in(stored);
  TWktWriter(in, text).Shape(in.Header());
  if (!in.AtEnd()) Malformed();
  return text;
}

}  // namespace hvd
