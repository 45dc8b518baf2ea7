/*
 * FillTemplate walks the pattern from one '%' to the next. It copies the text in between and
 * replaces each directive with a value. The index `next` carries over from one directive to the
 * next, so a numbered directive moves the point from which later plain ones continue. ReplaceSlot
 * replaces only the first match of the slot.
 */
#include "support/template_text.h"

namespace hvd {
namespace {

bool IsKind(char c) { return c == 's' || c == 'd'; }

}  // namespace

std::string FillTemplate(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  // Only a size hint that allows about 16 bytes per value; longer values just grow the string.
  out.reserve(pattern.size() + 16 * values.size());
  std::size_t next = 0;
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    const std::size_t percent = pattern.find('%', pos);
    if (percent == std::string_view::npos) {
      out.append(pattern.substr(pos));
      break;
    }
    out.append(pattern.substr(pos, percent - pos));
    const std::string_view rest = pattern.substr(percent + 1);
    std::size_t used;  // characters after the '%'
    // "%%" is checked first, so it takes no value and leaves `next` as it was.
    if (rest.starts_with('%')) {
      out.push_back('%');
      pos = percent + 2;
      continue;
    }
    if (!rest.empty() && IsKind(rest[0])) {
      used = 1;
    } else if (rest.size() >= 3 && rest[0] >= '0' && rest[0] <= '9' && rest[1] == ':' &&
               IsKind(rest[2])) {
      // With values {a, b, c}, the pattern "%1:s %s" yields "b c".
      next = static_cast<std::size_t>(rest[0] - '0');
      used = 3;
    } else {
      throw std::invalid_argument("unknown directive in template: " + std::string(pattern));
    }
    // This check covers both forms, so "%9:s" with three values throws as well; 's' and 'd' paste
    // the value alike, unchecked.
    if (next >= values.size())
      throw std::invalid_argument("template needs more values: " + std::string(pattern));
    out.append(values.begin()[next++]);
    pos = percent + 1 + used;
  }
  return out;
}

void ReplaceSlot(std::string& text, std::string_view slot, std::string_view value) {
  const std::size_t at = text.find(slot);
  if (at == std::string::npos) throw std::logic_error("query slot missing: " + std::string(slot));
  text.replace(at, slot.size(), value);
}

}  // namespace hvd
