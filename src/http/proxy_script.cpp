/*
 * Builds the JavaScript proxy script from the TServerMethods operation table and writes it next to
 * a page when it is missing or older than the program. ProxyScriptText walks Methods() in table
 * order. It skips names hidden by IsHidden, emits each operation and its _URL companion through
 * AppendOperation, and collects the names into JSProxyClassList. MaybeRegenerate runs in this
 * order: it checks that the folder exists, takes writeMutex_, honours the failedAt_ backoff and
 * asks NeedsRewrite. Only then does it write a temporary file in the same folder and rename it
 * over the script.
 */
#include "http/proxy_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "http/http_message.h"
#include "services/server_methods.h"
#include "support/log.h"
#include "support/text_helpers.h"

namespace hvd {

namespace {

// Every operation's one argument is declared as Value and is a text.
constexpr std::string_view kParameterName = "Value";
// Appears only in the doc comments inside the generated script.
constexpr std::string_view kServerType = "string";
// Compared ignoring case, so "as_Foo" is hidden as well as "AS_Foo".
constexpr std::string_view kHiddenPrefix = "AS_";

// For operation Foo with a value, the trailing arguments start at index 1: executeMethod("Foo",
// "GET", [Value], arguments[1], true, arguments[2], arguments[3]). Without a value, the list is []
// and the indices run 0 to 2.
void AppendOperation(std::string& out, std::string_view name, bool hasValue) {
  const std::string n(name);
  const std::string params = hasValue ? std::string(kParameterName) : "";
  const std::string args = "[" + params + "]";
  // The optional trailing arguments follow the operation's own: callback, then two more for the
  // executor.
  const int first = hasValue ? 1 : 0;
  const auto arg = [](int i) { return "arguments[" + std::to_string(i) + "]"; };

  out += "  /*\n";
  if (hasValue)
    out += "   * @param " + params + " [in] - Type on server: " + std::string(kServerType) + "\n";
  out += "   * @return result - Type on server: " + std::string(kServerType) + "\n";
  out += "   */\n";
  out += "  this." + n + " = function(" + params + ") {\n";
  out += "    var returnObject = this.executor.executeMethod(\"" + n + "\", \"GET\", " + args +
         ", " + arg(first) + ", true, " + arg(first + 1) + ", " + arg(first + 2) + ");\n";
  // The result is reshaped only when no argument sits at the first trailing index. An array result
  // becomes an object whose result is element 0, with Value copied in when the operation takes
  // one; any other result is returned unchanged.
  out += "    if (" + arg(first) + " == null) {\n";
  out +=
      "      if (returnObject != null && returnObject.result != null && "
      "Array.isArray(returnObject.result)) {\n";
  out += "        var resultArray = returnObject.result;\n";
  out += "        var resultObject = new Object();\n";
  if (hasValue) out += "        resultObject." + params + " = " + params + ";\n";
  out += "        resultObject.result = resultArray[0];\n";
  out += "        return resultObject;\n";
  out += "      }\n";
  out += "      return returnObject;\n";
  out += "    }\n";
  out += "  };\n\n";
  // Takes the same array and first trailing argument, and returns element 0 of what getMethodURL
  // gives.
  out += "  this." + n + "_URL = function(" + params + ") {\n";
  out += "    return this.executor.getMethodURL(\"" + n + "\", \"GET\", " + args + ", " +
         arg(first) + ")[0];\n";
  out += "  };\n";
}

bool IsHidden(std::string_view name) {
  return name.size() >= kHiddenPrefix.size() &&
         EqualsIgnoringCase(name.substr(0, kHiddenPrefix.size()), kHiddenPrefix);
}

// An unreadable time yields nullopt, which NeedsRewrite treats as no reason to rewrite.
std::optional<std::filesystem::file_time_type> ModifiedTime(const std::filesystem::path& p) {
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(p, ec);
  if (ec) return std::nullopt;
  return time;
}

// Writes `text` to a new temporary file in `folder`; its name, or empty on failure (errno set).
std::filesystem::path WriteTemporary(const std::filesystem::path& folder, const std::string& text) {
  // mkostemp replaces the XXXXXX tail with a unique suffix, so the file never carries
  // kProxyScriptName while it is only half written.
  std::string name = (folder / ".serverfunctions.js.XXXXXX").string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return {};
  // mkostemp creates the file 0600; without this the renamed script could be unreadable to other
  // users.
  bool ok = ::fchmod(fd, 0644) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as a failure, so the loop cannot spin.
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // Taken before close, which may change errno.
  const int saved = errno;
  // A failure reported only by close also discards the file.
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(name.c_str());
    errno = saved;
    return {};
  }
  return name;
}

}  // namespace

std::string ProxyScriptText() {
  std::string out = "// \n// Created by the DataSnap proxy generator.\n// \n\n";
  const std::string cls(TServerMethods::kClassName);
  std::string list;
  out += "function " + cls + "(connectionInfo)\n{\n";
  out += "  this.executor = new ServerFunctionExecutor(\"" + cls + "\",connectionInfo);\n";
  for (const auto& method : TServerMethods::Methods()) {
    if (IsHidden(method.name)) continue;
    out += "\n";
    AppendOperation(out, method.name, method.parameterCount > 0);
    // Two visible operations A and B give the list "A","B".
    list += (list.empty() ? "\"" : ",\"") + std::string(method.name) + "\"";
  }
  out += "}\n\n";
  out += "var JSProxyClassList = {\n";
  out += "  \"" + cls + "\": [" + list + "]\n";
  out += "};\n";
  return out;
}

bool TProxyScriptWriter::NeedsRewrite(const std::filesystem::path& file) const {
  std::error_code ec;
  // A plain absence returns true. An error while checking returns false, so nothing is written.
  if (!std::filesystem::exists(file, ec)) return !ec;
  const auto script = ModifiedTime(file);
  const auto program = ModifiedTime(executable_);
  // Only a strictly older script is rewritten; an unknown time or equal times leave it alone.
  return script && program && *script < *program;
}

void TProxyScriptWriter::MaybeRegenerate(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_directory(file.parent_path(), ec))
    return;  // nothing to write into: the request gets 404
  MutexLock lock(writeMutex_);
  const auto now = std::chrono::steady_clock::now();
  // failedAt_ is one value for every folder, so a failure in one folder also holds back the others
  // for kRetryAfterFailure.
  if (failedAt_ && now - *failedAt_ < kRetryAfterFailure) return;
  if (!NeedsRewrite(file)) return;
  const auto temporary = WriteTemporary(file.parent_path(), ProxyScriptText());
  // The temporary file sits in the target's folder, so rename replaces the script in one step.
  // errno here comes from whichever of the two steps failed.
  if (temporary.empty() || ::rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = errno;
    // WriteTemporary already removed its own file when it failed, so only a failed rename leaves
    // one to remove.
    if (!temporary.empty()) ::unlink(temporary.c_str());
    failedAt_ = now;
    Log().Error("Could not write ", file.string(), ": ", std::strerror(error));
    return;
  }
  failedAt_.reset();
}

}  // namespace hvd
