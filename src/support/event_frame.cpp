/*
 * Builds a shared, immutable event frame whose text and chunk size line are made once.
 */
#include "support/event_frame.h"

#include <cstdio>

namespace hvd {

TEventFramePtr MakeEventFrame(std::uint64_t number, std::string_view id, std::string_view type,
                              std::string_view data) {
  auto frame = std::make_shared<TEventFrame>();
  frame->number = number;
  std::string& text = frame->text;
  // The extra 24 bytes cover the 21 fixed bytes of the labels and line breaks.
  text.reserve(id.size() + type.size() + data.size() + 24);
  if (!id.empty()) text.append("id: ").append(id).append("\n");
  text.append("event: ").append(type).append("\ndata: ").append(data).append("\n\n");
  char head[24];
  // The size is written in lowercase hex followed by CRLF: a 26-byte text gives "1a\r\n".
  const int length = std::snprintf(head, sizeof head, "%zx\r\n", text.size());
  frame->chunkHead.assign(head, static_cast<std::size_t>(length));
  return frame;
}

}  // namespace hvd
