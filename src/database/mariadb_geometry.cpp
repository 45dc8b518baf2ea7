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

constexpr const char* kShapeNames[] = {
    "",           "POINT",           "LINESTRING",   "POLYGON",
    "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON", "GEOMETRYCOLLECTION"};

// Plain decimals from 1e-15 (the point at most 14 places left of the first
// digit) up to 15 whole digits; beyond those, whole numbers take the
// exponent form and numbers with decimals keep the plain one.
constexpr int kLowestPlainPoint = -14;
constexpr int kHighestPlainWholePoint = 15;

// Whole numbers below this have at most 15 digits: at most one decimal of so
// few digits reads as a given double, so one that does is its shortest form.
constexpr double kFifteenDigits = 1e15;
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr int kMostPlaces = 15;

[[noreturn]] void Malformed() { throw TDatabaseError(0, "Malformed geometry value"); }

template <typename T>
T Load(const char* at, bool bigEndian) {
  T value;
  std::memcpy(&value, at, sizeof value);
  if (bigEndian != (std::endian::native == std::endian::big)) {
    if constexpr (sizeof value == 4)
      value = __builtin_bswap32(value);
    else
      value = __builtin_bswap64(value);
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
      case kPoint:
        Points(1);
        return;
      case kLineString:
        PointList();
        return;
      case kPolygon:
        RingList();
        return;
      case kMultiPoint:
        Members(kPoint, [this] { Points(1); });
        return;
      case kMultiLineString:
        Members(kLineString, [this] { InParentheses([this] { PointList(); }); });
        return;
      case kMultiPolygon:
        Members(kPolygon, [this] { InParentheses([this] { RingList(); }); });
        return;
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
    out_.append(text, number_.Write(text, value));
  }

  void TakeBack() { out_.pop_back(); }

  TWkbReader& in_;
  std::string& out_;
  TMariaDBNumberWriter number_;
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
  const char* end =
      std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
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

char* TMariaDBNumberWriter::Write(char* out, double value) {
  if (places_ >= 0 && value != 0) {
    // `value` is digits / 10^places exactly when that quotient, correctly
    // rounded, gives it back (both operands are exact doubles); with no
    // trailing zero in the digits, no shorter decimal does.
    const double magnitude = std::fabs(value);
    const double scaled = std::nearbyint(magnitude * kPowersOfTen[places_]);
    if (scaled < kFifteenDigits && scaled / kPowersOfTen[places_] == magnitude) {
      const auto digits = static_cast<std::uint64_t>(scaled);
      if (places_ == 0 || digits % 10 != 0) {
        if (value < 0) *out++ = '-';
        char text[16];
        const int count =
            static_cast<int>(std::to_chars(text, text + sizeof text, digits).ptr - text);
        if (count <= places_) {
          *out++ = '0';
          *out++ = '.';
          out = std::fill_n(out, places_ - count, '0');
          return std::copy_n(text, count, out);
        }
        out = std::copy_n(text, count - places_, out);
        if (places_ == 0) return out;
        *out++ = '.';
        return std::copy_n(text + count - places_, places_, out);
      }
    }
  }
  char* end = WriteMariaDBNumber(out, value);
  // The places to try next: those of this number, if it is a plain decimal
  // that the quick way could have written.
  const std::string_view text(out, end - out);
  const std::size_t point = text.find('.');
  const int places =
      point == std::string_view::npos ? 0 : static_cast<int>(text.size() - point - 1);
  const bool plain = text.find('e') == std::string_view::npos && places <= kMostPlaces;
  places_ = plain && std::fabs(value) < kFifteenDigits ? places : -1;
  return end;
}

std::optional<TStoredLineString> TStoredLineString::Of(std::string_view stored) {
  if (!SkipSrid(stored)) return std::nullopt;
  TWkbReader in(stored);
  if (in.Header() != kLineString) return std::nullopt;
  const std::uint32_t size = in.Count();
  return TStoredLineString(in.Points(size), size, in.BigEndian());
}

double TStoredLineString::Ordinate(std::size_t index) const {
  return LoadDouble(points_ + index * 8, bigEndian_);
}

std::string MariaDBGeometryText(std::string_view stored) {
  std::string text;
  if (!SkipSrid(stored)) return text;
  TWkbReader in(stored);
  TWktWriter(in, text).Shape(in.Header());
  if (!in.AtEnd()) Malformed();
  return text;
}

}  // namespace hvd
