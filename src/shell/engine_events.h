// The engine contract's three events for a backend whose engine has no
// such events of its own, so the backend decides them itself: the argument
// objects the program's handlers see, and the handler lists with their
// raising. A handler that throws counts as failed and the next one still
// runs; a handler added while an event is raised is asked from the next
// event on. While a failed navigation is reported, the failing address is
// kept (what get_Source gives) and a Navigate meanwhile is noted.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace velmoria::shell {

class PermissionArgs final : public engine::PermissionRequestedEventArgs {
 public:
  explicit PermissionArgs(std::string uri) : m_uri(std::move(uri)) {}
  engine::HResult get_Uri(std::u16string* uri) override;
  engine::HResult put_State(engine::PermissionState state) override;
  [[nodiscard]] engine::PermissionState state() const { return m_state; }

 private:
  std::string m_uri;
  engine::PermissionState m_state = engine::PermissionState::Default;
};

class MenuTarget final : public engine::ContextMenuTarget {
 public:
  MenuTarget(bool editable, bool selection) : m_editable(editable), m_selection(selection) {}
  engine::HResult get_IsEditable(bool* editable) override;
  engine::HResult get_HasSelection(bool* has_selection) override;

 private:
  bool m_editable;
  bool m_selection;
};

class MenuArgs final : public engine::ContextMenuRequestedEventArgs {
 public:
  explicit MenuArgs(MenuTarget* target) : m_target(target) {}
  engine::HResult get_ContextMenuTarget(engine::ContextMenuTarget** target) override;
  engine::HResult put_Handled(bool handled) override;
  [[nodiscard]] bool handled() const { return m_handled; }

 private:
  MenuTarget* m_target;
  bool m_handled = false;
};

class CompletionArgs final : public engine::NavigationCompletedEventArgs {
 public:
  CompletionArgs(bool success, engine::WebErrorStatus status) : m_success(success), m_status(status) {}
  engine::HResult get_IsSuccess(bool* success) override;
  engine::HResult get_WebErrorStatus(engine::WebErrorStatus* status) override;

 private:
  bool m_success;
  engine::WebErrorStatus m_status;
};

// The program's handlers of one web view. `sender` is what the handlers
// get as the web view.
class EngineEvents {
 public:
  explicit EngineEvents(engine::WebView* sender) : m_sender(sender) {}
  EngineEvents(const EngineEvents&) = delete;
  EngineEvents& operator=(const EngineEvents&) = delete;

  // Each keeps the handler (the caller has checked it is set) and gives it
  // a token.
  void add(engine::PermissionRequestedHandler handler, engine::EventRegistrationToken* token);
  void add(engine::ContextMenuRequestedHandler handler, engine::EventRegistrationToken* token);
  void add(engine::NavigationCompletedHandler handler, engine::EventRegistrationToken* token);

  [[nodiscard]] bool has_permission_handlers() const { return !m_permission_handlers.empty(); }
  [[nodiscard]] bool has_context_menu_handlers() const { return !m_context_menu_handlers.empty(); }

  // What the permission handlers answer for a request of the page at `uri`
  // (Default without handlers).
  [[nodiscard]] engine::PermissionState permission_requested(const std::string& uri);
  // Whether the context-menu handlers took the menu over a target of this
  // kind (the engine then shows none).
  [[nodiscard]] bool context_menu_handled(bool editable, bool selection);
  // A main-frame load failed at `failing_uri`: failing_uri() gives it while
  // the handlers run. True when one of them called Navigate meanwhile.
  bool navigation_failed(const std::string& failing_uri, engine::WebErrorStatus status);
  void navigation_succeeded();

  // The address of the failed load being reported, or null.
  [[nodiscard]] const std::string* failing_uri() const { return m_failing_uri; }
  // The web view started a load (its Navigate).
  void navigate_called() {
    if (m_failing_uri) m_navigated = true;
  }

 private:
  engine::WebView* m_sender;
  std::vector<engine::PermissionRequestedHandler> m_permission_handlers;
  std::vector<engine::NavigationCompletedHandler> m_navigation_handlers;
  std::vector<engine::ContextMenuRequestedHandler> m_context_menu_handlers;
  std::int64_t m_next_token = 1;
  const std::string* m_failing_uri = nullptr;  // set while a failed completion is reported
  bool m_navigated = false;                     // Navigate was called meanwhile
};

}  // namespace velmoria::shell
