#include "fake/fake_engine.h"

namespace velmoria::fake {

namespace {

std::string text(bool value) { return value ? "true" : "false"; }
std::string text(std::u16string_view value) { return engine::to_utf8(value); }

}  // namespace

EngineCalls::EngineCalls(CallLogPtr log, std::string prefix)
    : m_log(std::move(log)), m_prefix(std::move(prefix)) {}

void EngineCalls::fail(std::string_view method, HResult hr) {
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

HResult EngineCalls::enter(std::string_view method, std::string_view arguments) {
  std::string entry = m_prefix;
  entry += '.';
  entry += method;
  entry += '(';
  entry += arguments;
  entry += ')';
  m_log->add(std::move(entry));
  const auto it = m_failures.find(method);
  return it == m_failures.end() ? engine::HR_S_OK : it->second;
}

bool EngineCalls::null_answer(std::string_view method) const { return m_nulls.contains(method); }

std::vector<std::string> EngineCalls::calls() const {
  std::vector<std::string> out;
  const std::string prefix = m_prefix + ".";
  for (const auto& entry : m_log->matching(prefix)) out.push_back(entry.substr(prefix.size()));
  return out;
}

// Settings

HResult FakeSettings::put_IsStatusBarEnabled(bool enabled) {
  const HResult hr = m_calls.enter("put_IsStatusBarEnabled", text(enabled));
  if (engine::succeeded(hr)) status_bar_enabled = enabled;
  return hr;
}

namespace {

template <class T>
HResult answer_query(EngineCalls& calls, std::string_view method, T* self, T** out) {
  const HResult hr = calls.enter(method);
  if (engine::failed(hr)) return hr;
  *out = calls.null_answer(method) ? nullptr : self;
  return hr;
}

}  // namespace

HResult FakeSettings::query_Settings2(engine::Settings2** out) {
  return answer_query<engine::Settings2>(m_calls, "query_Settings2", this, out);
}
HResult FakeSettings::query_Settings3(engine::Settings3** out) {
  return answer_query<engine::Settings3>(m_calls, "query_Settings3", this, out);
}
HResult FakeSettings::query_Settings6(engine::Settings6** out) {
  return answer_query<engine::Settings6>(m_calls, "query_Settings6", this, out);
}

HResult FakeSettings::get_UserAgent(std::u16string* out) {
  const HResult hr = m_calls.enter("get_UserAgent");
  if (engine::succeeded(hr)) *out = user_agent;
  return hr;
}

HResult FakeSettings::put_UserAgent(std::u16string_view value) {
  const HResult hr = m_calls.enter("put_UserAgent", text(value));
  if (engine::succeeded(hr)) user_agent = value;
  return hr;
}

HResult FakeSettings::put_AreBrowserAcceleratorKeysEnabled(bool enabled) {
  const HResult hr = m_calls.enter("put_AreBrowserAcceleratorKeysEnabled", text(enabled));
  if (engine::succeeded(hr)) accelerator_keys_enabled = enabled;
  return hr;
}

HResult FakeSettings::put_IsSwipeNavigationEnabled(bool enabled) {
  const HResult hr = m_calls.enter("put_IsSwipeNavigationEnabled", text(enabled));
  if (engine::succeeded(hr)) swipe_navigation_enabled = enabled;
  return hr;
}

// Web view

HResult FakeWebView::get_Settings(engine::SettingsObject** out) {
  return answer_query<engine::SettingsObject>(m_calls, "get_Settings", &m_settings, out);
}

HResult FakeWebView::add_PermissionRequested(engine::PermissionRequestedHandler handler,
                                             engine::EventRegistrationToken* token) {
  const HResult hr = m_calls.enter("add_PermissionRequested");
  if (engine::failed(hr)) return hr;
  permission_handlers.push_back(std::move(handler));
  if (token) token->value = m_next_token++;
  return hr;
}

HResult FakeWebView::add_NavigationCompleted(engine::NavigationCompletedHandler handler,
                                             engine::EventRegistrationToken* token) {
  const HResult hr = m_calls.enter("add_NavigationCompleted");
  if (engine::failed(hr)) return hr;
  navigation_completed_handlers.push_back(std::move(handler));
  if (token) token->value = m_next_token++;
  return hr;
}

HResult FakeWebView::add_ContextMenuRequested(engine::ContextMenuRequestedHandler handler,
                                              engine::EventRegistrationToken* token) {
  const HResult hr = m_calls.enter("add_ContextMenuRequested");
  if (engine::failed(hr)) return hr;
  context_menu_handlers.push_back(std::move(handler));
  if (token) token->value = m_next_token++;
  return hr;
}

HResult FakeWebView::Navigate(std::u16string_view uri) {
  const HResult hr = m_calls.enter("Navigate", text(uri));
  if (engine::failed(hr)) return hr;
  source = uri;
  navigations.push_back(text(uri));
  return hr;
}

HResult FakeWebView::get_Source(std::u16string* out) {
  const HResult hr = m_calls.enter("get_Source");
  if (engine::succeeded(hr)) *out = source;
  return hr;
}

HResult FakeWebView::query_WebView11(engine::WebView11** out) {
  return answer_query<engine::WebView11>(m_calls, "query_WebView11", this, out);
}

namespace {

template <class Handlers, class Args>
HResult raise(Handlers& handlers, engine::WebView* sender, Args* args) {
  HResult first = engine::HR_S_OK;
  for (auto& handler : handlers) {
    const HResult hr = handler(sender, args);
    if (engine::failed(hr) && engine::succeeded(first)) first = hr;
  }
  return first;
}

}  // namespace

HResult FakeWebView::raise_permission_requested(engine::PermissionRequestedEventArgs* args) {
  return raise(permission_handlers, this, args);
}
HResult FakeWebView::raise_context_menu_requested(engine::ContextMenuRequestedEventArgs* args) {
  return raise(context_menu_handlers, this, args);
}
HResult FakeWebView::raise_navigation_completed(engine::NavigationCompletedEventArgs* args) {
  return raise(navigation_completed_handlers, this, args);
}

// Controller

HResult FakeController::get_CoreWebView2(engine::WebView** out) {
  return answer_query<engine::WebView>(m_calls, "get_CoreWebView2", &m_web_view, out);
}

FakeEngine::FakeEngine(CallLogPtr log, std::string prefix)
    : m_calls(std::move(log), std::move(prefix)),
      m_settings(m_calls),
      m_web_view(m_calls, m_settings),
      m_controller(m_calls, m_web_view) {}

// Event arguments

HResult FakePermissionArgs::get_Uri(std::u16string* out) {
  const HResult hr = m_calls.enter("get_Uri");
  if (engine::succeeded(hr)) *out = uri;
  return hr;
}

HResult FakePermissionArgs::put_State(engine::PermissionState value) {
  const HResult hr = m_calls.enter("put_State", std::to_string(static_cast<int>(value)));
  if (engine::failed(hr)) return hr;
  state = value;
  ++state_writes;
  return hr;
}

HResult FakeContextMenuTarget::get_IsEditable(bool* out) {
  const HResult hr = m_calls.enter("get_IsEditable");
  if (engine::succeeded(hr)) *out = editable;
  return hr;
}

HResult FakeContextMenuTarget::get_HasSelection(bool* out) {
  const HResult hr = m_calls.enter("get_HasSelection");
  if (engine::succeeded(hr)) *out = has_selection;
  return hr;
}

HResult FakeContextMenuArgs::get_ContextMenuTarget(engine::ContextMenuTarget** out) {
  const HResult hr = m_calls.enter("get_ContextMenuTarget");
  if (engine::failed(hr)) return hr;
  *out = m_calls.null_answer("get_ContextMenuTarget") ? nullptr : target;
  return hr;
}

HResult FakeContextMenuArgs::put_Handled(bool value) {
  const HResult hr = m_calls.enter("put_Handled", text(value));
  if (engine::succeeded(hr)) handled = value;
  return hr;
}

HResult FakeNavigationCompletedArgs::get_IsSuccess(bool* out) {
  const HResult hr = m_calls.enter("get_IsSuccess");
  if (engine::succeeded(hr)) *out = success;
  return hr;
}

HResult FakeNavigationCompletedArgs::get_WebErrorStatus(engine::WebErrorStatus* out) {
  const HResult hr = m_calls.enter("get_WebErrorStatus");
  if (engine::succeeded(hr)) *out = status;
  return hr;
}

}  // namespace velmoria::fake
