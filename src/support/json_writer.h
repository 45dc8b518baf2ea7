// The escaped JSON form that every map layer answers in: compact (no blank or
// line break anywhere), pure ASCII, "/" written as "\/", "<", ">", "&" and every
// character outside 32..127 as \uXXXX (upper-case hex of its UTF-16 units), numbers in the
// number form below. Events go in, in document order; the text grows in one
// string, so writing a value allocates nothing beyond that string's growth.
#pragma once

#include <string>
#include <string_view>

namespace hvd {

// Where a document is written: as it stands, or as the one string of the REST
// result envelope {"result":["..."]}, that is escaped once more. Writing it
// there directly spares a layer answer of megabytes a second pass and a
// second buffer.
enum class TJsonForm { Bare, InResultEnvelope };

class TJsonWriter {
 public:
  // Starts with room for `expectedSize` bytes, by default a large layer (a
  // quarter of a city is about 2 MB): growing a string of that size step by
  // step costs more in fresh memory pages than writing it.
  static constexpr std::size_t kInitialCapacity = 2 << 20;
  explicit TJsonWriter(TJsonForm form = TJsonForm::Bare,
                       std::size_t expectedSize = kInitialCapacity);
  TJsonWriter(const TJsonWriter&) = delete;
  TJsonWriter& operator=(const TJsonWriter&) = delete;

  // The caller keeps events well nested (it is our own code, never outside
  // input); commas are placed by the writer.
  void StartObject();
  void EndObject();
  void StartArray();
  void EndArray();
  // A member name; the next event is its value.
  void Name(std::string_view name);
  // A string value, escaped. Input is UTF-8; invalid bytes become \uFFFD.
  void String(std::string_view value);
  // A number value in the number form (AppendJsonNumber).
  void Number(double value);
  void Boolean(bool value);
  void Null();
  // A number value given as a plain decimal text ([-+]digits[.digits]) of at
  // most 15 significant digits within [1e-5, 1e15): written as Number would
  // write its value, without the detour through a double. Returns false and
  // writes nothing for any other text.
  bool PlainDecimal(std::string_view text);

  void Member(std::string_view name, std::string_view value) {
    Name(name);
    String(value);
  }

  // The text written so far (in the envelope form, the envelope's opening
  // included); hand it over with Take() once the document is complete.
  const std::string& Text() const { return text_; }
  // The whole text, the envelope closed in that form: exactly
  // ResultEnvelope(the bare form's text). Small documents are handed over
  // without the spare room.
  std::string Take();

 private:
  void BeforeValue();
  void Quote() { text_.append(quote_); }

  std::string text_;
  bool nested_;             // written as a string inside the result envelope
  std::string_view quote_;  // a string's quote as it appears in the text
  bool first_ = true;       // no element written yet in the innermost container
};

// Appends `value` escaped, without the enclosing quotes.
void AppendJsonEscaped(std::string& out, std::string_view value);

// The REST result envelope around an answer text: {"result":["answer"]},
// the answer escaped as a JSON string.
std::string ResultEnvelope(std::string_view answer);
// `answer` in `form`: as it stands, or in the result envelope.
std::string InJsonForm(std::string_view answer, TJsonForm form);

// Appends `value` rounded to at most 15 significant digits in its shortest
// form: "." as decimal point, no trailing zeros, no point for whole values,
// never "-0", and no exponent for magnitudes in [1e-5, 1e15); outside that
// range the form is d[.ddd]E[-]x (e.g. 1.5E15, 1E-6). NaN and infinities have
// no JSON form: they throw std::domain_error (the call frame then answers its
// empty answer rather than a malformed document).
void AppendJsonNumber(std::string& out, double value);

// The PlainDecimal form, appended to `out`; false (nothing appended) when
// `text` is not such a decimal.
bool AppendJsonPlainDecimal(std::string& out, std::string_view text);

}  // namespace hvd
