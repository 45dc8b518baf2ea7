// TWebFileDispatcher: the front end's static files (pages, scripts, style
// sheets, pictures), served from the program's own folder. Only GET and HEAD
// of a path whose extension is in a fixed table are taken; everything else
// goes on to the default page.
//
// Safety: a path that, decoded and normalised, would leave the folder ("..",
// encoded or not, a backslash, a NUL byte) is refused with 400. Symbolic
// links are followed only while they stay within the folder and are relative
// (an absolute one could lead anywhere); otherwise the file is answered 404,
// as if missing. A file that really lies in templates/ is never served, even
// through a link. Files are streamed from disk; only their gzipped form is kept
// (TCompressedFiles, up to its bound).
//
// Any HTTP thread may call Dispatch; the object keeps no state between
// requests but the proxy script writer's lock.
#pragma once

#include <filesystem>
#include <optional>

#include "http/http_message.h"
#include "http/proxy_script.h"

namespace hvd {

// Where the files come from. An empty root turns the route off.
struct TWebFileRoot {
  std::filesystem::path root;        // the program's own folder
  std::filesystem::path executable;  // the program file (the proxy script is kept no older)
};

class TWebFileDispatcher {
 public:
  explicit TWebFileDispatcher(const TWebFileRoot& files);
  ~TWebFileDispatcher();
  TWebFileDispatcher(const TWebFileDispatcher&) = delete;
  TWebFileDispatcher& operator=(const TWebFileDispatcher&) = delete;

  // The answer when the route takes `req` (a file, 304, 404 or 400); nothing
  // when the request goes on to the default page.
  std::optional<THttpAnswer> Dispatch(const THttpRequest& req);

 private:
  std::filesystem::path root_;  // canonical
  int rootFd_ = -1;             // the root folder, open; -1: no files are served
  TProxyScriptWriter proxy_;
};

}  // namespace hvd
