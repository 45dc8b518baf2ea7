// The client proxy script "serverfunctions.js": JavaScript through which the
// web map calls the REST operations. It is made from the exposed classes'
// operations and written beside the front end's files whenever it is missing
// or older than the program, so that it always matches the running server.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

namespace hvd {

// The script's file name (compared without regard to case).
inline constexpr std::string_view kProxyScriptName = "serverfunctions.js";

// True for the script's file name, in any case.
bool IsProxyScriptName(std::string_view fileName);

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

  // Called with the full name of a requested file whose name is the script's,
  // before it is served. When the file is missing, or older
  // than the executable (both times known), writes a new script there: to a
  // temporary file in the same folder, renamed into place, so that a reader
  // never sees half a script. A failure to write leaves the folder as it was
  // and is reported on standard error; the request then gets what is there.
  void MaybeRegenerate(const std::filesystem::path& file);

 private:
  bool NeedsRewrite(const std::filesystem::path& file) const;

  const std::filesystem::path executable_;
  // One writer at a time, so that two requests never write the script at
  // once; the second one finds it fresh and leaves it alone.
  std::mutex writeMutex_;
};

}  // namespace hvd
