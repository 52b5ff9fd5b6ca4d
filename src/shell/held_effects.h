// Effects held back while it is not yet known whether a navigation is the
// main frame's. Some engines ask the navigation handler about every frame's
// navigations without saying which frame navigates; what the handler would
// do to the outside (a launch, closing a window) must then wait until the
// navigation shows itself as the main frame's. Every backend with such an
// engine uses these two pieces:
// - EffectCollector: while a handler decides, effects it asks for are kept
//   instead of run (the application has one; see Scope);
// - HeldEffects: the kept effects of each navigation let through to find out
//   its frame, by a key the backend chooses for the navigation, until the
//   backend settles it (runs them) or drops them.
// No engine types: an effect is a plain function.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::shell {

using Effect = std::function<void()>;
using Effects = std::vector<Effect>;

// Runs each effect in order; an effect that throws is dropped and the next
// one still runs.
void run_effects(Effects& effects) noexcept;

class EffectCollector {
 public:
  // While a Scope lives, defer() keeps effects in `into`; a null `into`
  // keeps none (they run at once). Scopes nest: the inner one holds until it
  // ends, then the outer one holds again.
  class Scope {
   public:
    Scope(EffectCollector& collector, Effects* into) noexcept
        : m_collector(collector), m_previous(collector.m_into) {
      collector.m_into = into;
    }
    ~Scope() { m_collector.m_into = m_previous; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    EffectCollector& m_collector;
    Effects* m_previous;
  };

  // True when `effect` was kept for later (it is moved from); false when the
  // caller is to run it now (it is left as it was).
  [[nodiscard]] bool defer(Effect& effect);
  [[nodiscard]] bool collecting() const noexcept { return m_into != nullptr; }

 private:
  Effects* m_into = nullptr;
};

class HeldEffects {
 public:
  // At most this many navigations wait at once; the oldest gives way (its
  // effects are dropped, never run).
  static constexpr std::size_t MAX_HELD = 8;

  // Keeps `effects` under `key`. A key already held keeps its older entry
  // too; settle() takes the oldest first.
  void hold(std::string key, Effects effects);
  // Runs and forgets the oldest effects held under `key`. False when nothing
  // is held under it (nothing runs).
  bool settle(std::string_view key);
  // Forgets the oldest effects held under `key`, running nothing. False when
  // nothing is held under it.
  bool drop(std::string_view key);
  // Forgets everything held, running nothing.
  void clear() noexcept { m_held.clear(); }
  [[nodiscard]] bool holds(std::string_view key) const noexcept;
  [[nodiscard]] std::size_t size() const noexcept { return m_held.size(); }

 private:
  struct Entry {
    std::string key;
    Effects effects;
  };
  std::vector<Entry> m_held;
};

}  // namespace velmoria::shell
