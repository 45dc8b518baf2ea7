// Velmora.ini as the configuration reads it: sections, keys and values of any
// text, then the integer, boolean and string reads of the settings' keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const hvd::TIniFile ini = hvd::TIniFile::TEST_FromText(text);
  for (const std::string_view section : {"DB", "db", "RC", "APP", ""}) {
    for (const std::string_view key :
         {"DBTYPE", "Port", "RC_MNTR_PORT", "GEOMETRY", "UserPW", ""}) {
      if (const auto value = ini.Find(section, key);
          value && value->size() > hvd::TIniFile::kMaxValueLength)
        std::abort();
      ini.ReadInteger(section, key, 7);
      ini.ReadBool(section, key, false);
      ini.ReadString(section, key, "default");
    }
  }
  hvd::ParseIniInteger(text);
  return 0;
}
