/*
 * Fills a named slot in a query template by replacing its first occurrence with the value; if the
 * slot is absent, std::logic_error is thrown.
 */
#include "services/movement_record_sql.h"

#include <stdexcept>

namespace hvd {

void ReplaceSlot(std::string& text, std::string_view slot, std::string_view value) {
  const std::size_t at = text.find(slot);
  if (at == std::string::npos) throw std::logic_error("query slot missing");
  text.replace(at, slot.size(), value);
}

}  // namespace hvd
