#include "app/console_view.h"

#include <iostream>

#include "support/log.h"

namespace hvd {

void TConsoleView::ShowSettings(const std::string& language, std::int32_t port, bool /*fromFile*/) {
  FTexts = &TextsFor(language);
  FPort = port;
}

void TConsoleView::ShowVersion(std::string_view versionText) {
  std::cout << FTexts->programName << ' ' << FTexts->version << ' ' << versionText << std::endl;
}

void TConsoleView::ShowStatus(TServerStatus status, bool /*startUp*/) {
  std::cout << FTexts->strStatusLabel << " : "
            << (status == TServerStatus::Running ? FTexts->strStatusStart : FTexts->strStatusStop) << ", "
            << FTexts->lblPort << " : " << FPort << std::endl;
}

void TConsoleView::ShowFailure(std::string_view message) {
  Log().Error(message);
}

}  // namespace hvd
