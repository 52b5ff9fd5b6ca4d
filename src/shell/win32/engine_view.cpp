/*
 * Adapts the WebView2 COM objects to the engine contract's interfaces: calls go down to the SDK
 * object with types converted and its HRESULT handed back, and events come up through handler
 * objects that wrap the SDK's arguments. The order of calls matters. get_CoreWebView2 must deliver
 * the web view before the calls that use it, and a query for a numbered interface must succeed
 * before the methods that rest on it. The event handlers reach the view through a shared slot,
 * which detach() empties.
 */
#include "shell/win32/engine_view.h"

#include "shell/engine_events.h"
#include "shell/win32/com_handler.h"
#include "shell/win32/utf16.h"

namespace velmoria::shell::win32 {
namespace {

using engine::HResult;

HResult pass(HRESULT hr) { return static_cast<HResult>(hr); }

// Copies unit by unit, which keeps surrogate pairs intact because wchar_t has 16 bits on Windows.
// The owned string also supplies the terminating null that a view need not have and the SDK calls
// require.
std::wstring wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// A string property of the engine, as the contract's UTF-16 text; the
// engine's copy is freed (CoTaskMemFree) whatever happens.
template <class Getter>
HResult read_string(Getter&& getter, std::u16string* out) {
  if (out == nullptr) return engine::HR_E_POINTER;
  CoTaskString text;
  const HRESULT hr = getter(text.put());
  // On failure *out keeps its old value; a success without a string gives an empty one.
  if (SUCCEEDED(hr)) *out = text.text();
  return pass(hr);
}

// A capability query with the engine's own answer, also a success without
// an object (which the configuration must see as such: ComPtr::query would
// turn it into E_NOINTERFACE).
template <class Interface, class Source>
HRESULT query_as_answered(const ComPtr<Source>& from, REFIID iid, ComPtr<Interface>& out) {
  // Cleared first, so a failed repeat query leaves no interface from an earlier one behind.
  out.reset();
  if (!from) return E_POINTER;
  void* raw = nullptr;
  const HRESULT hr = from.get()->QueryInterface(iid, &raw);
  // Whatever pointer came back is adopted, so its reference is released later. S_OK with a null
  // pointer leaves out empty and still returns S_OK.
  if (raw != nullptr) out = ComPtr<Interface>::adopt(static_cast<Interface*>(raw));
  return hr;
}

// Hands out `self` as the capability when the engine's object has it.
template <class Contract, class Interface>
HResult give_capability(HRESULT queried, const ComPtr<Interface>& object, Contract* self, Contract** out) {
  if (out == nullptr) return engine::HR_E_POINTER;
  // There are three outcomes: a failure returns its code and leaves *out alone, a success with an
  // object gives self, and a success without one gives null.
  if (FAILED(queried)) return pass(queried);
  *out = object ? self : nullptr;
  return pass(queried);
}

}  // namespace

// ---- Settings -------------------------------------------------------------

HResult EngineSettings::put_IsStatusBarEnabled(bool enabled) {
  return pass(m_settings->put_IsStatusBarEnabled(enabled ? TRUE : FALSE));
}

// The interface found stays in m_settings2, where get_UserAgent and put_UserAgent look for it;
// while it is empty they answer E_NOINTERFACE.
HResult EngineSettings::query_Settings2(engine::Settings2** out) {
  const HRESULT hr = query_as_answered(m_settings, IID_ICoreWebView2Settings2, m_settings2);
  return give_capability<engine::Settings2>(hr, m_settings2, this, out);
}

// Fills m_settings3, without which put_AreBrowserAcceleratorKeysEnabled answers E_NOINTERFACE.
HResult EngineSettings::query_Settings3(engine::Settings3** out) {
  const HRESULT hr = query_as_answered(m_settings, IID_ICoreWebView2Settings3, m_settings3);
  return give_capability<engine::Settings3>(hr, m_settings3, this, out);
}

// Fills m_settings6, the precondition of put_IsSwipeNavigationEnabled.
HResult EngineSettings::query_Settings6(engine::Settings6** out) {
  const HRESULT hr = query_as_answered(m_settings, IID_ICoreWebView2Settings6, m_settings6);
  return give_capability<engine::Settings6>(hr, m_settings6, this, out);
}

HResult EngineSettings::get_UserAgent(std::u16string* user_agent) {
  if (!m_settings2) return engine::HR_E_NOINTERFACE;
  return read_string([&](LPWSTR* text) { return m_settings2->get_UserAgent(text); }, user_agent);
}

HResult EngineSettings::put_UserAgent(std::u16string_view user_agent) {
  if (!m_settings2) return engine::HR_E_NOINTERFACE;
  return pass(m_settings2->put_UserAgent(wide(user_agent).c_str()));
}

HResult EngineSettings::put_AreBrowserAcceleratorKeysEnabled(bool enabled) {
  if (!m_settings3) return engine::HR_E_NOINTERFACE;
  return pass(m_settings3->put_AreBrowserAcceleratorKeysEnabled(enabled ? TRUE : FALSE));
}

HResult EngineSettings::put_IsSwipeNavigationEnabled(bool enabled) {
  if (!m_settings6) return engine::HR_E_NOINTERFACE;
  return pass(m_settings6->put_IsSwipeNavigationEnabled(enabled ? TRUE : FALSE));
}

// ---- Web view -------------------------------------------------------------

void EngineView::detach() noexcept {
  // The handlers registered with the engine hold copies of m_self, not of this. Once the slot is
  // null, a late event returns S_OK without touching the view.
  if (m_self) *m_self = nullptr;
  // The objects go before those they were obtained from, with the controller last. Settings
  // pointers handed out earlier are invalid from here on, and methods that check m_web_view answer
  // E_UNEXPECTED.
  m_settings.reset();
  m_navigation_handlers.clear();
  m_web_view11.reset();
  m_web_view.reset();
  m_controller.reset();
}

HResult EngineView::get_CoreWebView2(engine::WebView** web_view) {
  if (web_view == nullptr) return engine::HR_E_POINTER;
  if (!m_controller) return engine::HR_E_UNEXPECTED;
  // The engine's own answer decides, as it would for a caller of the SDK.
  ComPtr<ICoreWebView2> current;
  const HRESULT hr = m_controller->get_CoreWebView2(current.put());
  if (FAILED(hr)) return pass(hr);
  // A success without an object gives the caller null but leaves an m_web_view from an earlier
  // call in place.
  if (current) m_web_view = current;
  *web_view = current ? this : nullptr;
  return pass(hr);
}

HResult EngineView::get_Settings(engine::SettingsObject** settings) {
  if (settings == nullptr) return engine::HR_E_POINTER;
  if (!m_web_view) return engine::HR_E_UNEXPECTED;
  ComPtr<ICoreWebView2Settings> object;
  const HRESULT hr = m_web_view->get_Settings(object.put());
  if (FAILED(hr)) return pass(hr);
  // A success without settings is passed on as such, with a null pointer for the caller to check.
  if (!object) {
    *settings = nullptr;
    return pass(hr);
  }
  // This destroys the EngineSettings of an earlier call, so pointers from that call, including its
  // numbered capabilities, must not be used any more.
  m_settings = std::make_unique<EngineSettings>(std::move(object));
  *settings = m_settings.get();
  return pass(hr);
}

HResult EngineView::add_PermissionRequested(engine::PermissionRequestedHandler handler,
                                            engine::EventRegistrationToken* token) {
  if (!m_web_view) return engine::HR_E_UNEXPECTED;
  // The engine may keep this object longer than the view lives, so the function captures the slot
  // and looks the view up at each event.
  auto object = make_handler<ICoreWebView2PermissionRequestedEventHandler,
                             IID_ICoreWebView2PermissionRequestedEventHandler>(
      [self = m_self, handler = std::move(handler)](ICoreWebView2*,
                                                    ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
        EngineView* view = *self;
        if (view == nullptr) return S_OK;
        if (args == nullptr) return handler(view, nullptr);
        // The wrapper lives on the stack for this one call, so the handler must not keep its
        // address.
        PermissionArgs wrapped(args);
        return handler(view, &wrapped);
      });
  ::EventRegistrationToken registered{};
  // The engine takes its own reference on success; the local one is released on return. The
  // caller's token is written only when the registration succeeded.
  const HRESULT hr = m_web_view->add_PermissionRequested(object.get(), &registered);
  if (SUCCEEDED(hr) && token != nullptr) token->value = registered.value;
  return pass(hr);
}

HResult EngineView::add_NavigationCompleted(engine::NavigationCompletedHandler handler,
                                            engine::EventRegistrationToken* token) {
  if (!m_web_view) return engine::HR_E_UNEXPECTED;
  // Copied here, before the move below empties the parameter, so that report_failed_load can call
  // the same handler without an engine event.
  m_navigation_handlers.push_back(handler);
  auto object = make_handler<ICoreWebView2NavigationCompletedEventHandler,
                             IID_ICoreWebView2NavigationCompletedEventHandler>(
      [self = m_self, handler = std::move(handler)](ICoreWebView2*,
                                                    ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
        EngineView* view = *self;
        if (view == nullptr) return S_OK;
        if (args == nullptr) return handler(view, nullptr);
        NavigationCompletedArgs wrapped(args);
        return handler(view, &wrapped);
      });
  ::EventRegistrationToken registered{};
  const HRESULT hr = m_web_view->add_NavigationCompleted(object.get(), &registered);
  if (SUCCEEDED(hr) && token != nullptr) token->value = registered.value;
  return pass(hr);
}

// Reports a failed load to the stored navigation handlers directly, with arguments built here in
// place of the engine's. The result tells whether there was a handler to call, not whether one
// succeeded.
bool EngineView::report_failed_load(engine::WebErrorStatus status) {
  if (!m_web_view) return false;
  // The loop runs over a copy because a handler may change the list: adding a handler could move
  // its elements, and detach() clears it.
  const auto handlers = m_navigation_handlers;
  for (const auto& handler : handlers) {
    CompletionArgs args{false, status};
    // The handler's result and any exception are dropped, so that one failing handler does not
    // keep the next from running.
    try {
      (void)handler(this, &args);
    } catch (...) {
      // A handler's failure is its own.
    }
  }
  // Taken from the copy, so the answer stays true even when a handler detached the view meanwhile.
  return !handlers.empty();
}

HResult EngineView::Navigate(std::u16string_view uri) {
  if (!m_web_view) return engine::HR_E_UNEXPECTED;
  // A navigation that waited for the routines goes in this load's place.
  if (m_start != nullptr) {
    // When engine_load() yields an address, uri is ignored altogether. That address is narrow text
    // and goes through widen, while uri is already UTF-16 and only needs wide.
    if (auto instead = m_start->engine_load()) return pass(m_web_view->Navigate(widen(instead->href()).c_str()));
  }
  return pass(m_web_view->Navigate(wide(uri).c_str()));
}

HResult EngineView::get_Source(std::u16string* uri) {
  if (!m_web_view) return engine::HR_E_UNEXPECTED;
  return read_string([&](LPWSTR* text) { return m_web_view->get_Source(text); }, uri);
}

HResult EngineView::query_WebView11(engine::WebView11** out) {
  if (!m_web_view) return engine::HR_E_UNEXPECTED;
  // Besides answering the query, this fills m_web_view11, which add_ContextMenuRequested needs.
  const HRESULT hr = query_as_answered(m_web_view, IID_ICoreWebView2_11, m_web_view11);
  return give_capability<engine::WebView11>(hr, m_web_view11, this, out);
}

HResult EngineView::add_ContextMenuRequested(engine::ContextMenuRequestedHandler handler,
                                             engine::EventRegistrationToken* token) {
  if (!m_web_view11) return engine::HR_E_NOINTERFACE;
  auto object = make_handler<ICoreWebView2ContextMenuRequestedEventHandler,
                             IID_ICoreWebView2ContextMenuRequestedEventHandler>(
      [self = m_self, handler = std::move(handler)](ICoreWebView2*,
                                                    ICoreWebView2ContextMenuRequestedEventArgs* args) -> HRESULT {
        EngineView* view = *self;
        if (view == nullptr) return S_OK;
        if (args == nullptr) return handler(view, nullptr);
        // The wrapper also owns the target object it hands out, so a target obtained in the
        // handler ends with this call too.
        ContextMenuArgs wrapped(args);
        return handler(view, &wrapped);
      });
  ::EventRegistrationToken registered{};
  const HRESULT hr = m_web_view11->add_ContextMenuRequested(object.get(), &registered);
  if (SUCCEEDED(hr) && token != nullptr) token->value = registered.value;
  return pass(hr);
}

// ---- Argument objects -----------------------------------------------------

HResult PermissionArgs::get_Uri(std::u16string* uri) {
  return read_string([&](LPWSTR* text) { return m_args->get_Uri(text); }, uri);
}

HResult PermissionArgs::put_State(engine::PermissionState state) {
  // The cast carries the number over unchanged, so the contract's enumerators must keep the SDK's
  // values.
  return pass(m_args->put_State(static_cast<COREWEBVIEW2_PERMISSION_STATE>(state)));
}

HResult ContextMenuTargetView::get_IsEditable(bool* editable) {
  if (editable == nullptr) return engine::HR_E_POINTER;
  BOOL value = FALSE;
  const HRESULT hr = m_target->get_IsEditable(&value);
  // BOOL is an integer, so any nonzero value counts as true; on failure the caller's variable is
  // left as it was.
  if (SUCCEEDED(hr)) *editable = value != FALSE;
  return pass(hr);
}

HResult ContextMenuTargetView::get_HasSelection(bool* has_selection) {
  if (has_selection == nullptr) return engine::HR_E_POINTER;
  BOOL value = FALSE;
  const HRESULT hr = m_target->get_HasSelection(&value);
  if (SUCCEEDED(hr)) *has_selection = value != FALSE;
  return pass(hr);
}

HResult ContextMenuArgs::get_ContextMenuTarget(engine::ContextMenuTarget** target) {
  if (target == nullptr) return engine::HR_E_POINTER;
  ComPtr<ICoreWebView2ContextMenuTarget> object;
  const HRESULT hr = m_args->get_ContextMenuTarget(object.put());
  if (FAILED(hr)) return pass(hr);
  // Held in m_target so that the raw pointer given out stays valid until the next call or the end
  // of these arguments. A success without a target gives null.
  m_target = object ? std::make_unique<ContextMenuTargetView>(std::move(object)) : nullptr;
  *target = m_target.get();
  return pass(hr);
}

HResult ContextMenuArgs::put_Handled(bool handled) { return pass(m_args->put_Handled(handled ? TRUE : FALSE)); }

HResult NavigationCompletedArgs::get_IsSuccess(bool* success) {
  if (success == nullptr) return engine::HR_E_POINTER;
  BOOL value = FALSE;
  const HRESULT hr = m_args->get_IsSuccess(&value);
  if (SUCCEEDED(hr)) *success = value != FALSE;
  return pass(hr);
}

HResult NavigationCompletedArgs::get_WebErrorStatus(engine::WebErrorStatus* status) {
  if (status == nullptr) return engine::HR_E_POINTER;
  COREWEBVIEW2_WEB_ERROR_STATUS value = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  const HRESULT hr = m_args->get_WebErrorStatus(&value);
  // As with the permission state, the two enumerations must agree in their numbers. The initial
  // UNKNOWN never reaches the caller on a failure, because *status is written only on success.
  if (SUCCEEDED(hr)) *status = static_cast<engine::WebErrorStatus>(value);
  return pass(hr);
}

}  // namespace velmoria::shell::win32
