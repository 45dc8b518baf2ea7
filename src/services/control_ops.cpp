// ReloadLCInfo and Reconnect: the two control calls reachable over REST; the
// application does the work through TServiceHost, and logs each run.
#include "services/server_methods.h"

namespace hvd {

std::string TServerMethods::ReloadLCInfo() {
  return "{\"LCTotal\": " + std::to_string(host_.ReloadLCInfo()) + "}";
}

std::string TServerMethods::Reconnect() {
  host_.Reconnect();
  return "{\"Result\": \"Done\"}";
}

}  // namespace hvd
