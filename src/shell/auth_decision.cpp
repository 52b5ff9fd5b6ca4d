/*
 * A chain of refusals in which absence or doubt ends in Cancel; the gate is asked last because its
 * yes is spent, and a challenge refused later would waste it.
 */
#include "shell/auth_decision.h"

namespace velmoria::shell {

namespace {

bool own(const OwnPage& is_own_page, const std::optional<url::Url>& address) {
  if (!address || !is_own_page) return false;
  try {
    return is_own_page(*address);
  } catch (...) {
    return false;
  }
}

}  // namespace

AuthDecision decide_authentication(const AuthChallenge& challenge, const AuthWindow& window,
                                   const OwnPage& is_own_page, DialogGate& gate, std::uint64_t input_serial) {
  if (!window.visible || window.popup) return AuthDecision::Cancel;
  if (!own(is_own_page, window.committed_page)) return AuthDecision::Cancel;
  // Tested apart from the next line, where an absent requester passes as an unnamed frame.
  if (!challenge.requester_known) return AuthDecision::Cancel;
  if (challenge.requester && !own(is_own_page, challenge.requester)) return AuthDecision::Cancel;
  if (!challenge.for_proxy && !own(is_own_page, challenge.challenger)) return AuthDecision::Cancel;
  return gate.allow(true, input_serial) ? AuthDecision::ShowDialog : AuthDecision::Cancel;
}

}  // namespace velmoria::shell
