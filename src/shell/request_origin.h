// Who asks for a navigation or a new window, as every backend tells the
// program's handlers (see RequestOrigin in shell.h): the input events that
// count as a person asking, and the page a request is judged by. The rule
// that spends a gesture on a launch is the program's (may_launch); the
// backend's part is numbering the input and building the origin.
#pragma once

#include <cstdint>
#include <optional>

#include "shell/shell.h"
#include "url/url.h"

namespace velmoria::shell {

// Numbers the input events (button and key presses) of all of an
// application's web views. A request the engine says a person made carries
// the number of the latest one as its gesture.
class InputGestures {
 public:
  // A new input event: the next number (never 0).
  std::uint64_t note_input() noexcept { return ++m_serial; }
  [[nodiscard]] std::uint64_t latest() const noexcept { return m_serial; }
  // The gesture of a request: the latest input's number when the engine
  // says a person asked, else 0. No input yet gives 0 either way.
  [[nodiscard]] std::uint64_t gesture_for(bool engine_says_user_gesture) const noexcept {
    return engine_says_user_gesture ? m_serial : 0;
  }

 private:
  std::uint64_t m_serial = 0;
};

// The pages a window's request may be judged by.
struct WindowPages {
  // The page the window's web view last committed (never a provisional
  // address); absent before the first commit.
  std::optional<url::Url> committed;
  // A pop-up (a web view made in its opener's environment) acts for the
  // page that opened it: that page as it was when the pop-up was made.
  bool popup = false;
  std::optional<url::Url> opener;
};

// Who the engine shows started a request of a window that is no pop-up.
enum class Requester {
  // The window's own page: its main frame, or a frame the engine shows is
  // of no other origin.
  Page,
  // The engine does not tell, or tells that it was a frame of another
  // origin: the request acts for no page.
  Unknown,
};

// The origin of a request: for a pop-up its opener's page (whoever
// navigates it), else the committed page when `requester` is Page and no
// page when it is Unknown.
[[nodiscard]] RequestOrigin request_origin(const WindowPages& pages, std::uint64_t gesture,
                                           Requester requester = Requester::Page);

}  // namespace velmoria::shell
