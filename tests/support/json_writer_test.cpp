/*
 * Tests the JSON writer's building blocks and TJsonWriter itself. AppendJsonEscaped must give pure
 * ASCII output, and AppendJsonNumber must write a double in a shortest 15-digit form.
 * AppendJsonPlainDecimal must copy a decimal text only when that gives the same bytes as the
 * number form. TJsonWriter places commas and colons itself, and its result-envelope form must
 * match what ResultEnvelope makes of its bare text.
 */
#include "support/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace hvd {
namespace {

std::string Escaped(std::string_view text) {
  std::string out;
  AppendJsonEscaped(out, text);
  return out;
}

std::string NumberText(double value) {
  std::string out;
  AppendJsonNumber(out, value);
  return out;
}

const std::pair<std::string, std::string> kEscapeCases[] = {
    {"plain text 127~", "plain text 127~"},
    {"a/b", "a\\/b"},
    {"\"q\" \\", "\\\"q\\\" \\\\"},
    {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
    {std::string("\x01\x1f\0", 3), "\\u0001\\u001F\\u0000"},
    {"\x7f", "\x7f"},            // 127 stands as it is
    {"\xc2\x80", "\\u0080"},     // first code above 127
    {"서울", "\\uC11C\\uC6B8"},  // Korean, upper-case hex
    {"é", "\\u00E9"},
    {"\xf0\x9f\x98\x80", "\\uD83D\\uDE00"},  // outside the BMP: surrogate pair
    {"\xff"
     "a",
     "\\uFFFDa"},                                          // invalid byte
    {"\xc3", "\\uFFFD"},                                   // sequence cut short
    {"\xe0\x80\xaf", "\\uFFFD\\uFFFD\\uFFFD"},             // overlong form
    {"\xed\xa0\x80", "\\uFFFD\\uFFFD\\uFFFD"},             // encoded surrogate
    {"\xf4\x90\x80\x80", "\\uFFFD\\uFFFD\\uFFFD\\uFFFD"},  // beyond U+10FFFF
    {"<a&b>", "\\u003Ca\\u0026b\\u003E"},
};

TEST(JsonEscape, WritesPureAsciiWithTheShortAndUnicodeEscapes) {
  for (const auto& [in, out] : kEscapeCases) EXPECT_EQ(Escaped(in), out) << in;
}

TEST(JsonNumber, ShortestFormOfFifteenSignificantDigits) {
  // Rounding to 15 significant digits cuts 127.123456789012345 to 127.123456789012 and turns 0.1 +
  // 0.2 into 0.3. Plain notation is kept from 1E-5 up to just below 1E15. Outside that range an E
  // form with no plus sign is written, and negative zero is written as 0.
  const std::pair<double, const char*> cases[] = {
      {127.0, "127"},
      {37.500, "37.5"},
      {127.123456789012345, "127.123456789012"},
      {127.015, "127.015"},
      {37.5012, "37.5012"},
      {-126.5, "-126.5"},
      {0.0, "0"},
      {-0.0, "0"},
      {0.1 + 0.2, "0.3"},
      {1e-5, "0.00001"},
      {0.000123, "0.000123"},
      {1e-6, "1E-6"},
      {-2.5e-7, "-2.5E-7"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {1.5e20, "1.5E20"},
      {9.9999999999999999e14, "1E15"},  // rounds up past the limit
      {100.0, "100"},
      {1234567.25, "1234567.25"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(NumberText(value), text) << text;
}

TEST(JsonNumber, NonFiniteValuesAreRefused) {
  EXPECT_THROW(NumberText(std::numeric_limits<double>::quiet_NaN()), std::domain_error);
  EXPECT_THROW(NumberText(std::numeric_limits<double>::infinity()), std::domain_error);
}

// The shortcut must write exactly what the number form writes for the value.
TEST(JsonNumber, PlainDecimalTextAgreesWithTheNumberForm) {
  // Leading zeros and a plus sign are normalised away. A text is refused if it needs an exponent
  // (0.000001 is below 1E-5, 1000000000000000 reaches 1E15) or more than 15 significant digits,
  // and a refusal writes nothing.
  const std::pair<const char*, bool> cases[] = {
      {"127.0150000", true},
      {"37.5", true},
      {"-0", true},
      {"-0.000", true},
      {"+127", true},
      {"007.50", true},
      {"0.00001", true},
      {"-0.0000123", true},
      {"123456789012345", true},
      {"1.23456789012345", true},
      {"100", true},
      {"0.000001", false},          // exponent form
      {"1234567890123456", false},  // 16 digits: rounding needed
      {"127.1234567890123", false},
      {"1000000000000000", false},
      {"1e5", false},
      {"", false},
      {".5", false},
      {"5.", false},
      {"1 2", false},
      {"-", false},
      {"1.2.3", false},
  };
  for (const auto& [text, plain] : cases) {
    std::string shortcut;
    EXPECT_EQ(AppendJsonPlainDecimal(shortcut, text), plain) << text;
    if (plain)
      EXPECT_EQ(shortcut, NumberText(std::strtod(text, nullptr))) << text;
    else
      EXPECT_EQ(shortcut, "") << text;
  }
  TJsonWriter json;
  json.StartArray();
  // A refused text adds no element and no comma, so only the accepted values appear.
  EXPECT_FALSE(json.PlainDecimal("x"));
  EXPECT_TRUE(json.PlainDecimal("1.50"));
  EXPECT_FALSE(json.PlainDecimal("y"));
  EXPECT_TRUE(json.PlainDecimal("2"));
  json.EndArray();
  EXPECT_EQ(json.Text(), "[1.5,2]");
}

TEST(JsonWriter, PlacesCommasAndColonsWithoutBlanks) {
  TJsonWriter json;
  json.StartObject();
  json.Member("type", "FeatureCollection");
  json.Name("features");
  json.StartArray();
  for (int i = 0; i < 2; ++i) {
    json.StartObject();
    // An empty value still gets its quotes, and the 127.0 below comes out as 127.
    json.Member("id", "");
    json.Name("c");
    json.StartArray();
    json.Number(127.0);
    json.Number(37.5);
    json.EndArray();
    json.Name("empty");
    json.StartArray();
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  EXPECT_EQ(
      json.Text(),
      "{\"type\":\"FeatureCollection\",\"features\":[{\"id\":\"\",\"c\":[127,37.5],\"empty\":[]},"
      "{\"id\":\"\",\"c\":[127,37.5],\"empty\":[]}]}");
}

// Written straight into the result envelope, a document reads exactly as the
// envelope around its bare text: every escape case as a name and as a value,
// numbers of both kinds, nesting and the empty document.
TEST(JsonWriter, EnvelopeFormIsTheEnvelopeOfTheBareForm) {
  // Writes an object whose array holds one object per escape case, or just {} when empty is true.
  const auto write = [](TJsonWriter& json, bool empty) {
    json.StartObject();
    if (!empty) {
      json.Name("features");
      json.StartArray();
      for (const auto& [in, out] : kEscapeCases) {
        json.StartObject();
        json.Member(in, in);
        json.Name("c");
        json.StartArray();
        json.Number(-1.5e-7);
        json.PlainDecimal("127.000");
        json.EndArray();
        json.EndObject();
      }
      json.EndArray();
    }
    json.EndObject();
  };
  for (const bool empty : {false, true}) {
    TJsonWriter bare, enveloped(TJsonForm::InResultEnvelope);
    write(bare, empty);
    write(enveloped, empty);
    // The enveloped text must equal, byte for byte, the bare text wrapped afterwards by
    // ResultEnvelope.
    EXPECT_EQ(enveloped.Take(), ResultEnvelope(bare.Take()));
  }
  // The document is escaped a second time inside the envelope: its backslash-slash pair becomes a
  // doubled backslash followed by an escaped slash.
  EXPECT_EQ(ResultEnvelope("{\"a\":\"\\/\"}"), R"({"result":["{\"a\":\"\\\/\"}"]})");
}

}  // namespace
}  // namespace hvd
