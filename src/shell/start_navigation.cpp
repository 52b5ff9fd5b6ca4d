/*
 * Keeps the latest navigation while routines are pending and hands it out once.
 */
#include "shell/start_navigation.h"

#include <utility>

namespace velmoria::shell {

std::optional<url::Url> StartNavigation::routine_done() {
  // The guard stops a call after drop() from wrapping the unsigned count.
  if (m_routines > 0) --m_routines;
  if (m_routines > 0) return std::nullopt;
  // A plain move would leave the optional engaged; exchange empties it.
  return std::exchange(m_waiting, std::nullopt);
}

bool StartNavigation::navigate(const url::Url& target) {
  if (m_routines == 0) return true;
  m_waiting = target;
  return false;
}

std::optional<url::Url> StartNavigation::engine_load() { return std::exchange(m_waiting, std::nullopt); }

void StartNavigation::drop() noexcept {
  m_routines = 0;
  m_waiting.reset();
}

}  // namespace velmoria::shell
