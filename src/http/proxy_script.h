// The client proxy script "serverfunctions.js": JavaScript through which the
// web map calls the REST operations. It is made from the exposed classes'
// operations and written into whichever folder a front end loads it from,
// whenever it is missing there or older than the program, so that it always
// matches the running server. Only that exact name, in a folder that already
// exists, is ever written: the files the server can write are bounded by the
// folders there are.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/thread_safety.h"

namespace hvd {

// The script's file name, exactly (another spelling is an ordinary file).
inline constexpr std::string_view kProxyScriptName = "serverfunctions.js";

// The whole script for the exposed class TServerMethods. The executor that it
// calls, ServerFunctionExecutor, belongs to the front end's own files.
std::string ProxyScriptText();

// Rewrites the script on demand. Any HTTP thread may call MaybeRegenerate.
class TProxyScriptWriter {
 public:
  // `executable`: the program file that the script must not be older than.
  explicit TProxyScriptWriter(std::filesystem::path executable)
      : executable_(std::move(executable)) {}
  TProxyScriptWriter(const TProxyScriptWriter&) = delete;
  TProxyScriptWriter& operator=(const TProxyScriptWriter&) = delete;

  // Called with the script's full name before it is served. When the file is
  // missing, or older than the executable (both times known), writes a new
  // script there: to a temporary file in the same folder, renamed into place,
  // so that a reader never sees half a script. A failure to write leaves the
  // folder as it was and is logged; the request then gets what is there, and
  // the next attempt waits kRetryAfterFailure.
  void MaybeRegenerate(const std::filesystem::path& file) EXCLUDES(writeMutex_);

  static constexpr std::chrono::seconds kRetryAfterFailure{60};

 private:
  bool NeedsRewrite(const std::filesystem::path& file) const;

  const std::filesystem::path executable_;
  // One writer at a time, so that two requests never write the script at
  // once; the second one finds it fresh and leaves it alone.
  Mutex writeMutex_;
  // The last failure to write.
  std::optional<std::chrono::steady_clock::time_point> failedAt_ GUARDED_BY(writeMutex_);
};

}  // namespace hvd
