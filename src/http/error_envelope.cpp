/*
 * Wraps the JSON-escaped message between fixed opening and closing text.
 */
#include "http/error_envelope.h"

#include "support/json_writer.h"

namespace hvd {

std::string ErrorEnvelope(std::string_view message) {
  std::string text = "{\"error\":\"";
  AppendJsonEscaped(text, message);
  text += "\"}";
  return text;
}

}  // namespace hvd
