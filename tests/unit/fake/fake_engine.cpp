#include "fake/fake_engine.h"

namespace velmoria::fake {

namespace {

std::string text(bool value) { return value ? "true" : "false"; }
std::string text(std::u16string_view value) { return engine::to_utf8(value); }

}  // namespace

EngineCalls::EngineCalls(CallLogPtr log, std::string prefix)
    : m_log(std::move(log)), m_prefix(std::move(prefix)) {}

void EngineCalls::fail(std::string_view method, HRESULT hr) {
  m_nulls.erase(std::string{method});
  m_failures[std::string{method}] = hr;
}

void EngineCalls::answer_null(std::string_view method) {
  m_failures.erase(std::string{method});
  m_nulls.insert(std::string{method});
}

void EngineCalls::reset(std::string_view method) {
  m_failures.erase(std::string{method});
  m_nulls.erase(std::string{method});
}

HRESULT EngineCalls::enter(std::string_view method, std::string_view arguments) {
  std::string entry = m_prefix;
  entry += '.';
  entry += method;
  entry += '(';
  entry += arguments;
  entry += ')';
  m_log->add(std::move(entry));
  const auto it = m_failures.find(method);
  return it == m_failures.end() ? engine::S_OK : it->second;
}

bool EngineCalls::null_answer(std::string_view method) const { return m_nulls.contains(method); }

std::vector<std::string> EngineCalls::calls() const {
  std::vector<std::string> out;
  const std::string prefix = m_prefix + ".";
  for (const auto& entry : m_log->matching(prefix)) out.push_back(entry.substr(prefix.size()));
  return out;
}

// Settings

HRESULT FakeSettings::put_IsStatusBarEnabled(bool enabled) {
  const HRESULT hr = m_calls.enter("put_IsStatusBarEnabled", text(enabled));
  if (engine::SUCCEEDED(hr)) status_bar_enabled = enabled;
  return hr;
}

namespace {

template <class T>
HRESULT answer_query(EngineCalls& calls, std::string_view method, T* self, T** out) {
  const HRESULT hr = calls.enter(method);
  if (engine::FAILED(hr)) return hr;
  *out = calls.null_answer(method) ? nullptr : self;
  return hr;
}

}  // namespace

HRESULT FakeSettings::query_Settings2(engine::Settings2** out) {
  return answer_query<engine::Settings2>(m_calls, "query_Settings2", this, out);
}
HRESULT FakeSettings::query_Settings3(engine::Settings3** out) {
  return answer_query<engine::Settings3>(m_calls, "query_Settings3", this, out);
}
HRESULT FakeSettings::query_Settings6(engine::Settings6** out) {
  return answer_query<engine::Settings6>(m_calls, "query_Settings6", this, out);
}

HRESULT FakeSettings::get_UserAgent(std::u16string* out) {
  const HRESULT hr = m_calls.enter("get_UserAgent");
  if (engine::SUCCEEDED(hr)) *out = user_agent;
  return hr;
}

HRESULT FakeSettings::put_UserAgent(std::u16string_view value) {
  const HRESULT hr = m_calls.enter("put_UserAgent", text(value));
  if (engine::SUCCEEDED(hr)) user_agent = value;
  return hr;
}

HRESULT FakeSettings::put_AreBrowserAcceleratorKeysEnabled(bool enabled) {
  const HRESULT hr = m_calls.enter("put_AreBrowserAcceleratorKeysEnabled", text(enabled));
  if (engine::SUCCEEDED(hr)) accelerator_keys_enabled = enabled;
  return hr;
}

HRESULT FakeSettings::put_IsSwipeNavigationEnabled(bool enabled) {
  const HRESULT hr = m_calls.enter("put_IsSwipeNavigationEnabled", text(enabled));
  if (engine::SUCCEEDED(hr)) swipe_navigation_enabled = enabled;
  return hr;
}

// Web view

HRESULT FakeWebView::get_Settings(engine::SettingsObject** out) {
  return answer_query<engine::SettingsObject>(m_calls, "get_Settings", &m_settings, out);
}

HRESULT FakeWebView::add_PermissionRequested(engine::PermissionRequestedHandler handler,
                                             engine::EventRegistrationToken* token) {
  const HRESULT hr = m_calls.enter("add_PermissionRequested");
  if (engine::FAILED(hr)) return hr;
  permission_handlers.push_back(std::move(handler));
  if (token) token->value = m_next_token++;
  return hr;
}

HRESULT FakeWebView::add_NavigationCompleted(engine::NavigationCompletedHandler handler,
                                             engine::EventRegistrationToken* token) {
  const HRESULT hr = m_calls.enter("add_NavigationCompleted");
  if (engine::FAILED(hr)) return hr;
  navigation_completed_handlers.push_back(std::move(handler));
  if (token) token->value = m_next_token++;
  return hr;
}

HRESULT FakeWebView::add_ContextMenuRequested(engine::ContextMenuRequestedHandler handler,
                                              engine::EventRegistrationToken* token) {
  const HRESULT hr = m_calls.enter("add_ContextMenuRequested");
  if (engine::FAILED(hr)) return hr;
  context_menu_handlers.push_back(std::move(handler));
  if (token) token->value = m_next_token++;
  return hr;
}

HRESULT FakeWebView::Navigate(std::u16string_view uri) {
  const HRESULT hr = m_calls.enter("Navigate", text(uri));
  if (engine::FAILED(hr)) return hr;
  source = uri;
  navigations.push_back(text(uri));
  return hr;
}

HRESULT FakeWebView::get_Source(std::u16string* out) {
  const HRESULT hr = m_calls.enter("get_Source");
  if (engine::SUCCEEDED(hr)) *out = source;
  return hr;
}

HRESULT FakeWebView::query_WebView11(engine::WebView11** out) {
  return answer_query<engine::WebView11>(m_calls, "query_WebView11", this, out);
}

namespace {

template <class Handlers, class Args>
HRESULT raise(Handlers& handlers, engine::WebView* sender, Args* args) {
  HRESULT first = engine::S_OK;
  for (auto& handler : handlers) {
    const HRESULT hr = handler(sender, args);
    if (engine::FAILED(hr) && engine::SUCCEEDED(first)) first = hr;
  }
  return first;
}

}  // namespace

HRESULT FakeWebView::raise_permission_requested(engine::PermissionRequestedEventArgs* args) {
  return raise(permission_handlers, this, args);
}
HRESULT FakeWebView::raise_context_menu_requested(engine::ContextMenuRequestedEventArgs* args) {
  return raise(context_menu_handlers, this, args);
}
HRESULT FakeWebView::raise_navigation_completed(engine::NavigationCompletedEventArgs* args) {
  return raise(navigation_completed_handlers, this, args);
}

// Controller

HRESULT FakeController::get_CoreWebView2(engine::WebView** out) {
  return answer_query<engine::WebView>(m_calls, "get_CoreWebView2", &m_web_view, out);
}

FakeEngine::FakeEngine(CallLogPtr log, std::string prefix)
    : m_calls(std::move(log), std::move(prefix)),
      m_settings(m_calls),
      m_web_view(m_calls, m_settings),
      m_controller(m_calls, m_web_view) {}

// Event arguments

HRESULT FakePermissionArgs::get_Uri(std::u16string* out) {
  const HRESULT hr = m_calls.enter("get_Uri");
  if (engine::SUCCEEDED(hr)) *out = uri;
  return hr;
}

HRESULT FakePermissionArgs::put_State(engine::PermissionState value) {
  const HRESULT hr = m_calls.enter("put_State", std::to_string(static_cast<int>(value)));
  if (engine::FAILED(hr)) return hr;
  state = value;
  ++state_writes;
  return hr;
}

HRESULT FakeContextMenuTarget::get_IsEditable(bool* out) {
  const HRESULT hr = m_calls.enter("get_IsEditable");
  if (engine::SUCCEEDED(hr)) *out = editable;
  return hr;
}

HRESULT FakeContextMenuTarget::get_HasSelection(bool* out) {
  const HRESULT hr = m_calls.enter("get_HasSelection");
  if (engine::SUCCEEDED(hr)) *out = has_selection;
  return hr;
}

HRESULT FakeContextMenuArgs::get_ContextMenuTarget(engine::ContextMenuTarget** out) {
  const HRESULT hr = m_calls.enter("get_ContextMenuTarget");
  if (engine::FAILED(hr)) return hr;
  *out = m_calls.null_answer("get_ContextMenuTarget") ? nullptr : target;
  return hr;
}

HRESULT FakeContextMenuArgs::put_Handled(bool value) {
  const HRESULT hr = m_calls.enter("put_Handled", text(value));
  if (engine::SUCCEEDED(hr)) handled = value;
  return hr;
}

HRESULT FakeNavigationCompletedArgs::get_IsSuccess(bool* out) {
  const HRESULT hr = m_calls.enter("get_IsSuccess");
  if (engine::SUCCEEDED(hr)) *out = success;
  return hr;
}

HRESULT FakeNavigationCompletedArgs::get_WebErrorStatus(engine::WebErrorStatus* out) {
  const HRESULT hr = m_calls.enter("get_WebErrorStatus");
  if (engine::SUCCEEDED(hr)) *out = status;
  return hr;
}

}  // namespace velmoria::fake
