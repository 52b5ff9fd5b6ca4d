// Fuzzes the state file reader and checks the written layout against it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/window_state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmoria::app;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto first = parse_window_states(input);
  if (!first) return 0;
  const std::string written = serialize_window_states(*first);
  const auto second = parse_window_states(written);
  if (!second || *second != *first) std::abort();
  // The layout is a fixed point: writing what was read back gives the same bytes.
  if (serialize_window_states(*second) != written) std::abort();
  return 0;
}
