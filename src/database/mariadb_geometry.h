// A geometry column of MariaDB read as it is stored (a 4-byte SRID, then the
// shape in well-known binary), and the text that the server's ST_AsText would
// give for it, written here to the byte. Reading the column costs the server
// no formatting: turning every ordinate into decimal text is most of its work
// on a large line layer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hvd {

// Room for one ordinate as MariaDB writes it (the longest, "-0.00000000000001"
// followed by 17 digits, takes 34 characters).
inline constexpr std::size_t kMariaDBNumberRoom = 40;

// Writes `value` as ST_AsText writes an ordinate and returns the end: the
// shortest digits that read back as the same double; plain decimal form from
// 1e-15 up, and above 1e15 only while there are decimals, else
// d[.ddd]e[-]x (1e15, 1.5e16, 1e-16, 5e-324); no "-" for negative zero; NaN
// and infinities as 0. `out` has room for kMariaDBNumberRoom characters.
char* WriteMariaDBNumber(char* out, double value);

// WriteMariaDBNumber for a run of ordinates, faster for those of a data set
// that were once decimals of a few places (as coordinates mostly are): it
// keeps the places of the last one, and a number that has as many is written
// from one multiplication and one division, checked exactly, instead of the
// general search for the shortest digits.
class TMariaDBNumberWriter {
 public:
  char* Write(char* out, double value);

 private:
  int places_ = -1;  // decimal places of the last ordinate written; -1: none to try
};

// The points of a stored LINESTRING, read in place: the common shape of a
// link, taken apart without building its text.
class TStoredLineString {
 public:
  // The line of a stored value; nullopt for another shape, or for no value at
  // all (an empty `stored`, as a NULL reads). Throws TDatabaseError when the
  // value is cut short.
  static std::optional<TStoredLineString> Of(std::string_view stored);

  std::size_t Size() const { return size_; }
  // The ordinates of point `i` (0-based, below Size()): x is the first
  // ordinate of the text, y the second.
  double X(std::size_t i) const { return Ordinate(i * 2); }
  double Y(std::size_t i) const { return Ordinate(i * 2 + 1); }

 private:
  TStoredLineString(const char* points, std::size_t size, bool bigEndian)
      : points_(points), size_(size), bigEndian_(bigEndian) {}
  double Ordinate(std::size_t index) const;

  const char* points_;  // 16 bytes per point, in the stored value
  std::size_t size_;
  bool bigEndian_;
};

// ST_AsText of a stored value of any shape, byte for byte as the server
// writes it (its quirks included: an empty MULTIPOINT is "MULTIPOINT)"); the
// empty text for no value. Throws TDatabaseError for a value that is cut
// short or of an unknown shape.
std::string MariaDBGeometryText(std::string_view stored);

}  // namespace hvd
