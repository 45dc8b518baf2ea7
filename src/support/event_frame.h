// TEventFrame: one Server-Sent Events event as a stream writes it. A frame is
// made once, where its event is made, and every stream that writes the event
// holds the same frame: a thousand streams behind on one event hold its bytes
// once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace hvd {

struct TEventFrame {
  std::uint64_t number = 0;  // the event's number; 0 for frames outside the numbering
  std::string text;          // "id: ...\nevent: ...\ndata: ...\n\n" (or a comment line)
  std::string chunkHead;     // its chunk size line, for streams sent chunked
};
using TEventFramePtr = std::shared_ptr<const TEventFrame>;

// The frame of an event; without an `id` line when `id` is empty (a client
// then keeps the id it had). `type`, `id` and `data` hold no line break.
TEventFramePtr MakeEventFrame(std::uint64_t number, std::string_view id, std::string_view type,
                              std::string_view data);

}  // namespace hvd
