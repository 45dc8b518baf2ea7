// Bytes from a local control client: cut into lines as the channel cuts them,
// each parsed as JSON and answered; every answer is a JSON object whose
// Result is "ok", or "error" with the reason in Error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/command_queue.h"
#include "app/control_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  hvd::TCommandQueue commands;
  for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos;
       bytes.remove_prefix(end + 1)) {
    std::string_view line = bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    if (!request.is_object()) request = nlohmann::json::object();
    const std::string reply = hvd::HandleControlRequest(request, commands);
    const auto parsed = nlohmann::json::parse(reply, nullptr, false);
    if (!parsed.is_object()) std::abort();
    const std::string result = parsed.value("Result", "");
    if (result != "ok" && !(result == "error" && parsed.value("Error", "") != "")) std::abort();
  }
  while (commands.TryTake()) {
  }
  return 0;
}
