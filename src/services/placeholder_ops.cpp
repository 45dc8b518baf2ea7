// Temporary body of LinkDS until its own file replaces it.
#include "services/server_methods.h"
#include "services/service_frame.h"

namespace hvd {

std::string TServerMethods::LinkDS(const std::string&) { return std::string(kEmptyFeatureAnswer); }

}  // namespace hvd
