// The hexadecimal form of a code and the text for a code without one; the
// message texts themselves come from hresult_table.cpp or, on Windows, from
// the system (hresult_system_win32.cpp).
#include "engine/hresult.h"

#include <cstdio>

namespace velmoria::engine {

std::string hresult_hex(HResult hr) {
  char buffer[11];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(hr)));
  return buffer;
}

std::string unknown_hresult_message(HResult hr) { return "Unknown error " + hresult_hex(hr); }

}  // namespace velmoria::engine
