// The loads of a window whose engine routines have not run yet. A window's
// routines (with_webview) set the engine up before the service's first page
// goes out (the user agent's product token, the permission and load-failure
// handlers) and end by loading the start address. A navigation the program
// asks for meanwhile (a link handed over by a second start while the window
// is still being made or shows its splash page) would go out without that
// set-up, and the routines' own load would then take its place: the link
// would be lost. So, for each window:
// - a navigation asked for while a routine waits waits as well (a later one
//   in place of an earlier one: the last link handed over wins);
// - a load the engine is asked for while a navigation waits (the routines'
//   start address) loads the waiting navigation's address instead;
// - once the last routine has run, a navigation still waiting goes.
// The window's own first page (the splash) goes past this: the routines
// wait for it. No engine types: the backend asks and acts on the answer.
#pragma once

#include <cstddef>
#include <optional>

#include "url/url.h"

namespace velmoria::shell {

class StartNavigation {
 public:
  // A routine was accepted; it runs later.
  void routine_accepted() noexcept { ++m_routines; }
  // An accepted routine has run (or never will). When it was the last one,
  // the navigation still waiting, to go now.
  [[nodiscard]] std::optional<url::Url> routine_done();

  // The program asks for a navigation to `target`: true when it goes now,
  // false when it waits for the routines.
  [[nodiscard]] bool navigate(const url::Url& target);

  // The engine is asked to load an address (a routine's start address):
  // the waiting navigation to load in its place, which then waits no
  // longer; nothing when none waits.
  [[nodiscard]] std::optional<url::Url> engine_load();

  // The routines will never run (the window or its engine has gone):
  // nothing waits any longer.
  void drop() noexcept;

  [[nodiscard]] std::size_t routines_waiting() const noexcept { return m_routines; }
  [[nodiscard]] const std::optional<url::Url>& waiting() const noexcept { return m_waiting; }

 private:
  std::size_t m_routines = 0;
  std::optional<url::Url> m_waiting;
};

}  // namespace velmoria::shell
