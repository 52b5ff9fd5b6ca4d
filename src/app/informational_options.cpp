/*
 * Matches the command line against two exact options and builds the reply text; printing it and
 * ending the program are left to the caller.
 */
#include "app/informational_options.h"

#include <string_view>

#include "app/configuration.h"

namespace velmoria::app {

std::optional<std::string> informational_reply(const std::vector<std::string>& argv) {
  // The program path plus exactly one argument: a bare start has size 1, an option followed by a
  // link has size 3, and neither gets a reply.
  if (argv.size() != 2) return std::nullopt;
  const std::string program{PACKAGE_NAME};
  if (argv[1] == "--version") {
    return program + " " + std::string{APP_VERSION} + "\n";
  }
  if (argv[1] == "--help") {
    return "Usage: " + program + " [LINK]\n" +
           "Show the " + std::string{PRODUCT_NAME} +
           " meeting service in a window of its own.\n"
           "\n"
           "Only one copy runs for each user: a second start hands its command line\n"
           "to the running copy, which brings its window to the front, and ends.\n"
           "LINK is a " + std::string{DEEP_LINK_SCHEME} +
           ": link, such as " + std::string{DEEP_LINK_SCHEME} +
           "://room/abc; it opens the matching\n"
           "page of the service in the window.\n"
           "\n"
           "      --help     show this help and exit\n"
           "      --version  show the version and exit\n";
  }
  return std::nullopt;
}

}  // namespace velmoria::app
