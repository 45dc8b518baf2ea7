/*
 * Writes the server's version and status to standard output in the chosen language's texts, and
 * sends failures to the log; ShowSettings picks those texts and the port printed later.
 */
#include "app/console_view.h"

#include <iostream>

#include "support/log.h"

namespace hvd {

void TConsoleView::ShowSettings(const std::string& language, std::int32_t port, bool /*fromFile*/) {
  texts_ = &TextsFor(language);
  port_ = port;
}

void TConsoleView::ShowVersion(std::string_view versionText) {
  std::cout << texts_->programName << ' ' << texts_->version << ' ' << versionText << std::endl;
}

void TConsoleView::ShowStatus(TServerStatus status, bool /*startUp*/) {
  // The port printed is the one last given to ShowSettings, or zero before any call.
  std::cout << texts_->strStatusLabel << " : "
            << (status == TServerStatus::Running ? texts_->strStatusStart : texts_->strStatusStop)
            << ", " << texts_->lblPort << " : " << port_ << std::endl;
}

void TConsoleView::ShowFailure(std::string_view message) { Log().Error(message); }

}  // namespace hvd
