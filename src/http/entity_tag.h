// Entity tags of the layer answers, so that a map whose layer has not changed
// since its last refresh gets a 304 of a few bytes instead of the megabytes
// again (the browser sends the tag back by itself).
#pragma once

#include <string>
#include <string_view>

namespace hvd {

// A strong tag of `body`: "\"" + 32 hexadecimal digits of a 128-bit hash of
// its bytes + "\"". Equal bytes give equal tags.
std::string EntityTagOf(std::string_view body);

// True when an If-None-Match value names `tag` ("*", or one of its
// comma-separated tags compared weakly: a "W/" in front does not count).
bool NoneMatchNames(std::string_view ifNoneMatch, std::string_view tag);

// `tag` made weak ("W/" in front), for a representation of the same content
// in other bytes (gzipped).
std::string WeakTag(std::string_view tag);

}  // namespace hvd
