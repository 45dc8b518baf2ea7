// The user interface's texts in its two languages, shared by the console and
// the desktop window so that each text is written once.
#pragma once

#include <string>

namespace hvd {

// The application title: task bar and message boxes, the same in both languages.
inline constexpr const char* kApplicationTitle = "할바드앱서버";
// Follows the program's version in the version text.
inline constexpr const char* kVersionSuffix = " - Dazovoraruv";

struct TUiTexts {
  const char* windowTitle;
  const char* miAbout;  // '&' marks the accelerator
  const char* programName;
  const char* version;  // the version label's caption
  const char* btnRestart;
  const char* lblPort;
  const char* lblStatus;
  const char* btnOk;
  const char* miClose;
  const char* strStatusLabel;
  const char* strStatusStart;  // running
  const char* strStatusStop;   // stopped
};

inline constexpr TUiTexts kKoreanTexts{"할바드 앱 서버(HVD) 정보",
                                       "할바드 앱 서버(HVD) 정보(&A)",
                                       "할바드 앱 서버(HVD)",
                                       "Version",
                                       "재시작",
                                       "포트",
                                       "상태",
                                       "확인",
                                       "종료",
                                       "상태",
                                       "가동중",
                                       "중단"};
inline constexpr TUiTexts kEnglishTexts{"Halvard App Server(HVD) Info",
                                        "Halvard App Server(HVD) Info (&A)",
                                        "Halvard App Server(HVD)",
                                        "Version",
                                        "Restart",
                                        "Port",
                                        "Status",
                                        "Confirm",
                                        "Close",
                                        "Status",
                                        "Running",
                                        "Stop"};

// The texts of a configured language name: English in any case gives English,
// anything else Korean (the configuration has already refused other names).
const TUiTexts& TextsFor(const std::string& language);

}  // namespace hvd
