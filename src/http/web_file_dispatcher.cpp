#include "http/web_file_dispatcher.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/beast/http/field.hpp>

#include "http/answer_compression.h"
#include "http/http_date.h"
#include "http/page_security_headers.h"
#include "http/rest_path.h"
#include "support/log.h"
#include "support/text_helpers.h"

namespace hvd {

namespace {

namespace http = boost::beast::http;

// Whether a file's time differs from a client's date by less than one second.
// Compared as whole seconds and the rest, never subtracted: a client's date
// may lie centuries away.
bool WithinOneSecond(const timespec& modified, TSystemSeconds date) {
  const auto seconds = date.time_since_epoch().count();
  return modified.tv_sec == seconds || (modified.tv_sec == seconds - 1 && modified.tv_nsec > 0);
}

struct TExtension {
  std::string_view extension;
  std::string_view contentType;
};
constexpr std::array<TExtension, 9> kExtensions = {{
    {".css", "text/css"},
    {".js", "text/javascript"},
    {".png", "image/x-png"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".jpe", "image/jpeg"},
    {".gif", "image/gif"},
}};

// Files in this folder of the root (and below it) are never served.
constexpr std::string_view kExcludedFolder = "templates";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf8Charset = "; charset=utf-8";

// The segments of a decoded path, without empty and "." segments. Nothing for
// a path that is not absolute or that holds "..", a backslash (a folder
// separator elsewhere) or a NUL byte.
std::optional<std::vector<std::string_view>> NormalisedSegments(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (path.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos)
    return std::nullopt;
  std::vector<std::string_view> segments;
  for (std::size_t start = 1; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, slash - start);
    if (segment == "..") return std::nullopt;
    if (!segment.empty() && segment != ".") segments.push_back(segment);
    start = slash + 1;
  }
  return segments;
}

std::string_view ExtensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

// True when `path` is `root` or lies below it; both canonical.
bool IsWithin(const std::filesystem::path& root, const std::filesystem::path& path) {
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

struct TOpenFile {
  boost::beast::file file;
  std::uint64_t size = 0;
  timespec modified{};
  // The file's real name relative to the root is the lexical one: no link
  // on the way, so the templates test on the request's path holds for it.
  bool lexical = false;
};

// The name of the file open as `fd`, with every link followed; empty when the
// system cannot tell.
std::filesystem::path RealName(int fd) {
  std::error_code ec;
  auto real = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  return ec ? std::filesystem::path{} : real;
}

// True when the file really named `real` lies in the excluded folder of
// `root` (a link may lead there), or when its name is unknown.
bool InExcludedFolder(const std::filesystem::path& root, const std::filesystem::path& real) {
  if (real.empty()) return true;
  const std::filesystem::path relative = real.lexically_relative(root);
  const auto first = relative.begin();
  return first != relative.end() && std::next(first) != relative.end() &&
         EqualsIgnoringCase(first->string(), kExcludedFolder);
}

int OpenAt2(int rootFd, const std::string& relative, int flags, std::uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = resolve;
  return static_cast<int>(::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how));
}

// Opens `relative` below the folder `rootFd` for reading if it is a regular
// file that lies within the folder with every symbolic link followed. The
// kernel resolves the name beneath the folder in one step, so a link swapped
// in meanwhile cannot redirect the read; where the kernel cannot (before Linux
// 5.6), the opened file's real name is checked instead. A name without links
// (nearly every request) is opened first as such, which spares asking the
// system for the real name afterwards.
std::optional<TOpenFile> OpenBeneath(int rootFd, const std::filesystem::path& root,
                                     const std::string& relative) {
  // O_NONBLOCK: opening a named pipe must not wait for a writer.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  TOpenFile open;
  int fd = OpenAt2(rootFd, relative, kFlags, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS);
  open.lexical = fd >= 0;
  if (fd < 0 && errno == ELOOP)
    fd = OpenAt2(rootFd, relative, kFlags, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
  const bool checked = fd >= 0 || errno != ENOSYS;
  if (!checked) fd = ::openat(rootFd, relative.c_str(), kFlags);
  if (fd < 0) return std::nullopt;
  open.file.native_handle(fd);  // owns and closes it from here on
  if (!checked) {
    const auto real = RealName(fd);
    if (real.empty() || !IsWithin(root, real)) return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  open.size = static_cast<std::uint64_t>(st.st_size);
  open.modified = st.st_mtim;
  return open;
}

// The content type for a file extension (with its dot, any case), or nothing
// when the extension is not one that is served.
std::optional<std::string_view> ContentTypeOf(std::string_view extension) {
  for (const auto& e : kExtensions) {
    if (EqualsIgnoringCase(e.extension, extension)) return e.contentType;
  }
  return std::nullopt;
}

bool IsPage(std::string_view contentType) { return contentType == "text/html"; }

// The text of the config script beside the page `relative`; empty when it is
// missing, unreadable or too long.
std::string PageConfigScript(int rootFd, const std::filesystem::path& root,
                             const std::string& relative) {
  const std::size_t slash = relative.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : relative.substr(0, slash + 1);
  auto config = OpenBeneath(rootFd, root, folder + std::string(kPageConfigScript));
  if (!config || config->size > kMaxPageConfigBytes ||
      InExcludedFolder(root, RealName(config->file.native_handle())))
    return {};
  std::string text(config->size, '\0');
  const auto got = ::pread(config->file.native_handle(), text.data(), text.size(), 0);
  return got == static_cast<ssize_t>(text.size()) ? text : std::string{};
}

bool StartsWithBom(int fd) {
  char head[3];
  return ::pread(fd, head, sizeof head, 0) == 3 && std::string_view(head, 3) == kUtf8Bom;
}

}  // namespace

TWebFileDispatcher::TWebFileDispatcher(const TWebFileRoot& files) : proxy_(files.executable) {
  if (files.root.empty()) return;
  std::error_code ec;
  root_ = std::filesystem::canonical(files.root, ec);
  rootFd_ = ec ? -1 : ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (rootFd_ < 0) {
    Log().Warning("Static files are not served: cannot open ", files.root.string());
    root_.clear();
  }
}

TWebFileDispatcher::~TWebFileDispatcher() {
  if (rootFd_ >= 0) ::close(rootFd_);
}

std::optional<THttpAnswer> TWebFileDispatcher::Dispatch(const THttpRequest& req) {
  if (rootFd_ < 0) return std::nullopt;
  if (req.method() != http::verb::get && req.method() != http::verb::head) return std::nullopt;

  std::string decoded;
  try {
    decoded = DecodeSegment(PathOf(req));
  } catch (const std::invalid_argument&) {
    return std::nullopt;  // not a path this route can read
  }
  const std::size_t lastSlash = decoded.rfind('/');
  const auto contentType = ContentTypeOf(
      ExtensionOf(decoded.substr(lastSlash == std::string::npos ? 0 : lastSlash + 1)));
  if (!contentType) return std::nullopt;

  const auto segments = NormalisedSegments(decoded);
  if (!segments || segments->empty()) return StandardErrorPage(THttpStatus::bad_request);
  if (segments->size() > 1 && EqualsIgnoringCase(segments->front(), kExcludedFolder))
    return std::nullopt;

  std::string relative;
  for (const auto segment : *segments) (relative += relative.empty() ? "" : "/") += segment;
  if (segments->back() == kProxyScriptName) {
    // Written only into a folder that really lies within the root, outside
    // the excluded folder, and under the name it really has there.
    std::error_code ec;
    const auto folder = std::filesystem::weakly_canonical((root_ / relative).parent_path(), ec);
    const auto name = folder / kProxyScriptName;
    if (!ec && IsWithin(root_, folder) && !InExcludedFolder(root_, name))
      proxy_.MaybeRegenerate(name);
  }

  auto file = OpenBeneath(rootFd_, root_, relative);
  if (!file) return StandardErrorPage(THttpStatus::not_found);
  if (!file->lexical && InExcludedFolder(root_, RealName(file->file.native_handle())))
    return std::nullopt;

  if (const auto since = req.find(http::field::if_modified_since); since != req.end()) {
    if (const auto time = ParseHttpDate(ToStd(since->value()));
        time && WithinOneSecond(file->modified, *time)) {
      // The validators and the Vary the 200 would have carried.
      THttpResponse res = MakeResponse(THttpStatus::not_modified, {});
      res.set(http::field::content_type, ToBeast(*contentType));
      res.set(http::field::last_modified,
              FormatHttpDate(TSystemSeconds{std::chrono::seconds{file->modified.tv_sec}}));
      if (VariesWithGzip(req, *contentType, file->size))
        res.set(http::field::vary, "Accept-Encoding");
      if (IsPage(*contentType))
        SetPageSecurityHeaders(res, PageConfigScript(rootFd_, root_, relative));
      return res;
    }
  }

  std::string type(*contentType);
  std::uint64_t offset = 0;
  if (type.starts_with("text/") && StartsWithBom(file->file.native_handle())) {
    offset = kUtf8Bom.size();
    if (type.find("charset") == std::string::npos) type += kUtf8Charset;
  }
  TFileResponse res{THttpStatus::ok, 11};
  res.set(http::field::content_type, type);
  res.set(http::field::last_modified,
          FormatHttpDate(TSystemSeconds{std::chrono::seconds{file->modified.tv_sec}}));
  if (IsPage(*contentType)) SetPageSecurityHeaders(res, PageConfigScript(rootFd_, root_, relative));
  res.body() = TFileRangeBody::value_type(std::move(file->file), offset, file->size - offset);
  return res;
}

}  // namespace hvd
