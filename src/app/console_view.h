// The headless program's view: status lines on standard output, failures in
// the operators' log (standard error).
#pragma once

#include "app/server_view.h"
#include "app/ui_texts.h"

namespace hvd {

class TConsoleView : public TServerView {
 public:
  void ShowSettings(const std::string& language, std::int32_t port, bool fromFile) override;
  void ShowVersion(std::string_view versionText) override;
  void ShowStatus(TServerStatus status, bool startUp) override;
  void ShowFailure(std::string_view message) override;

 private:
  const TUiTexts* texts_ = &kKoreanTexts;
  std::int32_t port_ = 0;  // printed whether or not it came from the file
};

}  // namespace hvd
