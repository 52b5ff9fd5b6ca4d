// An in-memory engine behind the engine contract, for unit tests.
//
// One FakeEngine is a controller, its web view and the web view's settings
// object (with settings 2, 3 and 6 and the context-menu capability). Every
// call is recorded in the shared call log as "engine.<method>(<arguments>)"
// and can be told, by its method name as the contract spells it, to:
//   - fail with a chosen HResult:        calls().fail("Navigate", HR_E_FAIL)
//   - leave a capability out:            calls().fail("query_Settings6", HR_E_NOINTERFACE)
//   - succeed with a null object:        calls().answer_null("query_Settings3")
//     (queries, get_CoreWebView2, get_Settings, get_ContextMenuTarget)
// A failing call writes nothing and changes nothing.
//
// The event argument fakes below record their calls in the same way; make
// them with the EngineCalls of the engine under test (or a standalone one).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "fake/call_log.h"

namespace velmoria::fake {

using engine::HResult;

// The log and the fault table shared by the objects of one fake engine.
class EngineCalls {
 public:
  explicit EngineCalls(CallLogPtr log = make_call_log(), std::string prefix = "engine");

  void fail(std::string_view method, HResult hr);
  void answer_null(std::string_view method);
  // Undoes fail and answer_null for the method.
  void reset(std::string_view method);

  // Records the call and gives the HResult it is to return.
  [[nodiscard]] HResult enter(std::string_view method, std::string_view arguments = {});
  [[nodiscard]] bool null_answer(std::string_view method) const;

  [[nodiscard]] CallLog& log() noexcept { return *m_log; }
  [[nodiscard]] const CallLogPtr& log_ptr() const noexcept { return m_log; }
  // The entries of this engine, without the prefix: "Navigate(https://...)".
  [[nodiscard]] std::vector<std::string> calls() const;

 private:
  CallLogPtr m_log;
  std::string m_prefix;
  std::map<std::string, HResult, std::less<>> m_failures;
  std::set<std::string, std::less<>> m_nulls;
};

// The user agent the fake engine starts with.
inline constexpr std::u16string_view FAKE_ENGINE_USER_AGENT =
    u"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";

class FakeSettings final : public engine::SettingsObject,
                           public engine::Settings2,
                           public engine::Settings3,
                           public engine::Settings6 {
 public:
  explicit FakeSettings(EngineCalls& calls) : m_calls(calls) {}

  HResult put_IsStatusBarEnabled(bool enabled) override;
  HResult query_Settings2(engine::Settings2** out) override;
  HResult query_Settings3(engine::Settings3** out) override;
  HResult query_Settings6(engine::Settings6** out) override;
  HResult get_UserAgent(std::u16string* user_agent) override;
  HResult put_UserAgent(std::u16string_view user_agent) override;
  HResult put_AreBrowserAcceleratorKeysEnabled(bool enabled) override;
  HResult put_IsSwipeNavigationEnabled(bool enabled) override;

  // Current values (the engine's defaults until a put succeeds).
  bool status_bar_enabled = true;
  bool accelerator_keys_enabled = true;
  bool swipe_navigation_enabled = true;
  std::u16string user_agent{FAKE_ENGINE_USER_AGENT};

 private:
  EngineCalls& m_calls;
};

class FakeWebView final : public engine::WebView, public engine::WebView11 {
 public:
  FakeWebView(EngineCalls& calls, FakeSettings& settings) : m_calls(calls), m_settings(settings) {}

  HResult get_Settings(engine::SettingsObject** settings) override;
  HResult add_PermissionRequested(engine::PermissionRequestedHandler handler,
                                  engine::EventRegistrationToken* token) override;
  HResult add_NavigationCompleted(engine::NavigationCompletedHandler handler,
                                  engine::EventRegistrationToken* token) override;
  HResult Navigate(std::u16string_view uri) override;
  HResult get_Source(std::u16string* uri) override;
  HResult query_WebView11(engine::WebView11** out) override;
  HResult add_ContextMenuRequested(engine::ContextMenuRequestedHandler handler,
                                   engine::EventRegistrationToken* token) override;

  // Raise an event: every registered handler runs in registration order with
  // this web view as the sender. Gives HR_S_OK, or the first failing result.
  HResult raise_permission_requested(engine::PermissionRequestedEventArgs* args);
  HResult raise_context_menu_requested(engine::ContextMenuRequestedEventArgs* args);
  HResult raise_navigation_completed(engine::NavigationCompletedEventArgs* args);

  // Registered handlers.
  std::vector<engine::PermissionRequestedHandler> permission_handlers;
  std::vector<engine::ContextMenuRequestedHandler> context_menu_handlers;
  std::vector<engine::NavigationCompletedHandler> navigation_completed_handlers;

  // The current address (get_Source) and, in UTF-8, every address that a
  // successful Navigate was given.
  std::u16string source;
  std::vector<std::string> navigations;

 private:
  EngineCalls& m_calls;
  FakeSettings& m_settings;
  std::int64_t m_next_token = 1;
};

class FakeController final : public engine::Controller {
 public:
  FakeController(EngineCalls& calls, FakeWebView& web_view) : m_calls(calls), m_web_view(web_view) {}
  HResult get_CoreWebView2(engine::WebView** web_view) override;

 private:
  EngineCalls& m_calls;
  FakeWebView& m_web_view;
};

class FakeEngine {
 public:
  explicit FakeEngine(CallLogPtr log = make_call_log(), std::string prefix = "engine");
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  [[nodiscard]] EngineCalls& calls() noexcept { return m_calls; }
  [[nodiscard]] FakeController& controller() noexcept { return m_controller; }
  [[nodiscard]] FakeWebView& web_view() noexcept { return m_web_view; }
  [[nodiscard]] FakeSettings& settings() noexcept { return m_settings; }

 private:
  EngineCalls m_calls;
  FakeSettings m_settings;
  FakeWebView m_web_view;
  FakeController m_controller;
};

// Event arguments.

class FakePermissionArgs final : public engine::PermissionRequestedEventArgs {
 public:
  FakePermissionArgs(EngineCalls& calls, std::u16string uri) : m_calls(calls), uri(std::move(uri)) {}
  HResult get_Uri(std::u16string* out) override;
  HResult put_State(engine::PermissionState value) override;

 private:
  EngineCalls& m_calls;

 public:
  std::u16string uri;
  engine::PermissionState state = engine::PermissionState::Default;
  int state_writes = 0;
};

class FakeContextMenuTarget final : public engine::ContextMenuTarget {
 public:
  FakeContextMenuTarget(EngineCalls& calls, bool editable, bool has_selection)
      : m_calls(calls), editable(editable), has_selection(has_selection) {}
  HResult get_IsEditable(bool* out) override;
  HResult get_HasSelection(bool* out) override;

 private:
  EngineCalls& m_calls;

 public:
  bool editable;
  bool has_selection;
};

class FakeContextMenuArgs final : public engine::ContextMenuRequestedEventArgs {
 public:
  // `target` may be null: the event then has no target.
  FakeContextMenuArgs(EngineCalls& calls, engine::ContextMenuTarget* target)
      : m_calls(calls), target(target) {}
  HResult get_ContextMenuTarget(engine::ContextMenuTarget** out) override;
  HResult put_Handled(bool value) override;

 private:
  EngineCalls& m_calls;

 public:
  engine::ContextMenuTarget* target;
  std::optional<bool> handled;  // unset until put_Handled succeeds
};

class FakeNavigationCompletedArgs final : public engine::NavigationCompletedEventArgs {
 public:
  FakeNavigationCompletedArgs(EngineCalls& calls, bool success, engine::WebErrorStatus status)
      : m_calls(calls), success(success), status(status) {}
  HResult get_IsSuccess(bool* out) override;
  HResult get_WebErrorStatus(engine::WebErrorStatus* out) override;

 private:
  EngineCalls& m_calls;

 public:
  bool success;
  engine::WebErrorStatus status;
};

}  // namespace velmoria::fake
