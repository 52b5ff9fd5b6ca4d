// The two informational options of the GNU convention on Linux: `--version`
// and `--help`, each as the only argument, answer on standard output and
// end the program before the single-instance check, so that they never
// reach a running copy. Every other command line keeps its meaning (a
// deep link, or a second start's hand-over). Windows has no options.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmoria::app {

// The text to print for `argv` (program path first), or nothing when the
// command line is not one of the two options.
[[nodiscard]] std::optional<std::string> informational_reply(const std::vector<std::string>& argv);

}  // namespace velmoria::app
