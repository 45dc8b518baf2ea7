/*
 * Picks the English or Korean text table for a configured language name.
 */
#include "app/ui_texts.h"

#include "app/configuration.h"

namespace hvd {

const TUiTexts& TextsFor(const std::string& language) {
  return IsEnglish(language) ? kEnglishTexts : kKoreanTexts;
}

}  // namespace hvd
