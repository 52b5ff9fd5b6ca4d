// Whether an HTTP authentication challenge (a 401 with Basic or Digest, a
// proxy's 407) gets the engine's own credentials dialog, the same on every
// engine. The dialog asks the person for a password on behalf of whoever
// challenged, over the window's page, so it is a dialog like the others
// (dialog_gate.h) and more: it is shown only for the program's own
// requests, in the window's own pages.
//
// Shown when all of these hold, else cancelled at once (the request then
// ends as the engine ends an unauthorised answer, its 401 body shown where
// it loads, and nothing is sent again):
// - the window is shown (never in a hidden pop-up);
// - the window's committed page is one of the program's own;
// - the frame that asked, when the engine names it, has a document of the
//   program's own (a foreign frame's challenge is refused, whatever host
//   it names);
// - a server's challenge comes from one of the program's own origins (what
//   is typed goes there and nowhere else); a proxy's challenge is the
//   system's proxy and carries no page's origin, so it passes on the page
//   alone;
// - and the window's DialogGate lets a dialog show now (one, then the next
//   after a new input of the person).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "shell/dialog_gate.h"
#include "url/url.h"

namespace velmoria::shell {

struct AuthChallenge {
  // The challenged address (a request URL, or an origin as an URL); absent
  // when the engine's text does not parse.
  std::optional<url::Url> challenger;
  bool for_proxy = false;
  // The document of the frame that made the request, when the engine names
  // the frame; absent when it does not (judged by the page alone).
  std::optional<url::Url> requester;
  // False when the engine named the frame but its document is not known
  // (a frame without a committed document the shell could attribute).
  bool requester_known = true;
};

struct AuthWindow {
  bool visible = false;
  bool popup = false;
  std::optional<url::Url> committed_page;
};

enum class AuthDecision { ShowDialog, Cancel };

using OwnPage = std::function<bool(const url::Url&)>;

// The decision; spends the gate's dialog only when it shows one.
[[nodiscard]] AuthDecision decide_authentication(const AuthChallenge& challenge, const AuthWindow& window,
                                                 const OwnPage& is_own_page, DialogGate& gate,
                                                 std::uint64_t input_serial);

}  // namespace velmoria::shell
