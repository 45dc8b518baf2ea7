#include "support/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "support/utf8.h"

namespace hvd {

namespace {

// Bytes that stand as they are inside a JSON string of the escaped form.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 32; c <= 127; ++c) plain[c] = true;
  plain['"'] = plain['\\'] = plain['/'] = false;
  // Answers go out as text/html: no markup may survive in a string.
  plain['<'] = plain['>'] = plain['&'] = false;
  return plain;
}();

constexpr std::string_view kEnvelopeOpen = "{\"result\":[\"";
constexpr std::string_view kEnvelopeClose = "\"]}";

// Appends an escape sequence of the bare form; `nested`: as it reads once
// escaped again inside the result envelope, where each backslash, slash or
// quote of it gets a backslash of its own (nothing else in the bare form,
// which is pure ASCII with no control byte, needs one).
void AppendSequence(std::string& out, std::string_view sequence, bool nested) {
  if (!nested) {
    out.append(sequence);
    return;
  }
  for (const char c : sequence) {
    if (c == '\\' || c == '/' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
}

void AppendUnitEscape(std::string& out, unsigned unit, bool nested) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char escape[6] = {'\\',
                          'u',
                          kHex[(unit >> 12) & 0xF],
                          kHex[(unit >> 8) & 0xF],
                          kHex[(unit >> 4) & 0xF],
                          kHex[unit & 0xF]};
  AppendSequence(out, std::string_view(escape, 6), nested);
}

void AppendEscapedChar(std::string& out, std::string_view value, std::size_t& pos, bool nested) {
  const char c = value[pos];
  const char* shortForm = nullptr;
  switch (c) {
    case '"':
      shortForm = "\\\"";
      break;
    case '\\':
      shortForm = "\\\\";
      break;
    case '/':
      shortForm = "\\/";
      break;
    case '\b':
      shortForm = "\\b";
      break;
    case '\t':
      shortForm = "\\t";
      break;
    case '\n':
      shortForm = "\\n";
      break;
    case '\f':
      shortForm = "\\f";
      break;
    case '\r':
      shortForm = "\\r";
      break;
    default:
      break;
  }
  if (shortForm) {
    AppendSequence(out, std::string_view(shortForm, 2), nested);
    ++pos;
    return;
  }
  const char32_t cp = DecodeUtf8(value, pos);
  if (cp < 0x10000) {
    AppendUnitEscape(out, cp, nested);
  } else {
    const char32_t v = cp - 0x10000;
    AppendUnitEscape(out, 0xD800 + (v >> 10), nested);
    AppendUnitEscape(out, 0xDC00 + (v & 0x3FF), nested);
  }
}

// Runs of plain bytes read the same in both forms: only the escapes differ.
void AppendEscaped(std::string& out, std::string_view value, bool nested) {
  std::size_t pos = 0;
  while (pos < value.size()) {
    std::size_t run = pos;
    while (run < value.size() && kPlainBytes[static_cast<unsigned char>(value[run])]) ++run;
    out.append(value.data() + pos, run - pos);
    pos = run;
    if (pos < value.size()) AppendEscapedChar(out, value, pos, nested);
  }
}

}  // namespace

void AppendJsonEscaped(std::string& out, std::string_view value) {
  AppendEscaped(out, value, false);
}

std::string ResultEnvelope(std::string_view answer) {
  std::string text;
  // Answers run to megabytes: one allocation with room for the escapes,
  // instead of a doubling series of copies.
  text.reserve(answer.size() + answer.size() / 4 + kEnvelopeOpen.size() + kEnvelopeClose.size());
  text = kEnvelopeOpen;
  AppendJsonEscaped(text, answer);
  text += kEnvelopeClose;
  return text;
}

std::string InJsonForm(std::string_view answer, TJsonForm form) {
  return form == TJsonForm::Bare ? std::string(answer) : ResultEnvelope(answer);
}

void AppendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value)) throw std::domain_error("number has no JSON form");
  if (value == 0) {  // also -0
    out.push_back('0');
    return;
  }
  // 15 significant digits, correctly rounded: d.dddddddddddddde±x
  char sci[32];
  const char* end =
      std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 14).ptr;
  const char* p = sci;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[15];
  int count = 0;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits[count++] = *p;
  ++p;                 // past 'e'
  if (*p == '+') ++p;  // from_chars takes "-" but not "+"
  int exponent = 0;
  std::from_chars(p, end, exponent);
  while (count > 1 && digits[count - 1] == '0') --count;

  if (exponent < -5 || exponent >= 15) {
    out.push_back(digits[0]);
    if (count > 1) {
      out.push_back('.');
      out.append(digits + 1, count - 1);
    }
    out.push_back('E');
    char exp[8];
    const auto e = std::to_chars(exp, exp + sizeof exp, exponent);
    out.append(exp, e.ptr);
  } else if (exponent < 0) {
    out.append("0.");
    out.append(-exponent - 1, '0');
    out.append(digits, count);
  } else {
    const int whole = exponent + 1;
    if (count <= whole) {
      out.append(digits, count);
      out.append(whole - count, '0');
    } else {
      out.append(digits, whole);
      out.push_back('.');
      out.append(digits + whole, count - whole);
    }
  }
}

bool AppendJsonPlainDecimal(std::string& out, std::string_view text) {
  std::size_t pos = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++pos;
  const std::size_t intStart = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  std::string_view whole = text.substr(intStart, pos - intStart);
  std::string_view fraction;
  if (whole.empty()) return false;
  if (pos < text.size()) {
    if (text[pos] != '.') return false;
    const std::size_t fracStart = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos != text.size() || pos == fracStart) return false;
    fraction = text.substr(fracStart);
  }
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  if (whole.empty() && fraction.empty()) {  // zero, also "-0"
    out.push_back('0');
    return true;
  }
  std::size_t significant = whole.size() + fraction.size();
  if (whole.empty()) {
    const std::size_t leadingZeros = fraction.find_first_not_of('0');
    if (leadingZeros >= 5) return false;  // below 1e-5: the exponent form
    significant -= leadingZeros;
  }
  // 15 digits or fewer read into a double and written back unchanged, and
  // 16 whole digits would reach 1e15.
  if (significant > 15) return false;
  if (negative) out.push_back('-');
  if (whole.empty()) {
    out.push_back('0');
  } else {
    out.append(whole);
  }
  if (!fraction.empty()) {
    out.push_back('.');
    out.append(fraction);
  }
  return true;
}

TJsonWriter::TJsonWriter(TJsonForm form, std::size_t expectedSize)
    : nested_(form == TJsonForm::InResultEnvelope), quote_(nested_ ? "\\\"" : "\"") {
  text_.reserve(expectedSize);
  if (nested_) text_ = kEnvelopeOpen;
}

std::string TJsonWriter::Take() {
  if (nested_) text_ += kEnvelopeClose;
  if (text_.size() < text_.capacity() / 4) text_.shrink_to_fit();
  return std::move(text_);
}

void TJsonWriter::BeforeValue() {
  if (!first_) text_.push_back(',');
  first_ = false;
}

void TJsonWriter::StartObject() {
  BeforeValue();
  text_.push_back('{');
  first_ = true;
}

void TJsonWriter::EndObject() {
  text_.push_back('}');
  first_ = false;
}

void TJsonWriter::StartArray() {
  BeforeValue();
  text_.push_back('[');
  first_ = true;
}

void TJsonWriter::EndArray() {
  text_.push_back(']');
  first_ = false;
}

void TJsonWriter::Name(std::string_view name) {
  BeforeValue();
  Quote();
  AppendEscaped(text_, name, nested_);
  Quote();
  text_.push_back(':');
  first_ = true;  // the value that follows takes no comma
}

void TJsonWriter::String(std::string_view value) {
  BeforeValue();
  Quote();
  AppendEscaped(text_, value, nested_);
  Quote();
}

void TJsonWriter::Number(double value) {
  BeforeValue();
  AppendJsonNumber(text_, value);
}

void TJsonWriter::Boolean(bool value) {
  BeforeValue();
  text_.append(value ? "true" : "false");
}

void TJsonWriter::Null() {
  BeforeValue();
  text_.append("null");
}

bool TJsonWriter::PlainDecimal(std::string_view text) {
  const std::size_t size = text_.size();
  if (!first_) text_.push_back(',');
  if (AppendJsonPlainDecimal(text_, text)) {
    first_ = false;
    return true;
  }
  text_.resize(size);
  return false;
}

}  // namespace hvd
