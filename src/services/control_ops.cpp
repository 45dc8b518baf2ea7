// ReloadLCInfo and Reconnect: the two control calls reachable over REST; the
// application does the work through TServiceHost.
#include "services/server_methods.h"
#include "support/log.h"

namespace hvd {

std::string TServerMethods::ReloadLCInfo() {
  Log().Info("command ReloadLCInfo from REST");
  return "{\"LCTotal\": " + std::to_string(host_.ReloadLCInfo()) + "}";
}

std::string TServerMethods::Reconnect() {
  Log().Info("command Reconnect from REST");
  host_.Reconnect();
  return "{\"Result\": \"Done\"}";
}

}  // namespace hvd
