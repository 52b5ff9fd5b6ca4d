// The native powers a frame asks this engine for, decided by the asking
// frame's own origin: screen capture (the frame's event first, then the web
// view's), notifications, script dialogs (the shell's own, by the window's
// dialog rule) and, since the engine asks nothing first for them, keyboard
// lock, pointer lock and print() through a page script in every frame
// (frame_locks.js). The engine names the asking document's address for
// each; a frame of another origin than a granted one gets what a foreign
// top-level page gets, which is none of them.
#include <chrono>

#include "shell/win32/com_handler.h"
#include "shell/win32/page_scripts.h"
#include "shell/win32/script_dialogs.h"
#include "shell/win32/shell_app.h"
#include "shell/win32/shell_window.h"
#include "shell/win32/utf16.h"

namespace velmoria::shell::win32 {
namespace {

std::string text_of(const CoTaskString& text) { return narrow(text.get() != nullptr ? text.get() : L""); }

ScriptDialogKind dialog_kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM:
      return ScriptDialogKind::Confirm;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT:
      return ScriptDialogKind::Prompt;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD:
      return ScriptDialogKind::LeavePage;
    default:
      return ScriptDialogKind::Alert;
  }
}

}  // namespace

// A document's address says its origin, except for those that take theirs
// from whoever made them (about:blank, srcdoc) or have none (data:): those
// are granted nothing. A blob: document is of the origin it names.
bool ShellWindow::address_granted(std::string_view address) const {
  if (m_app == nullptr || !m_app->context().is_own_page) return false;
  constexpr std::string_view blob = "blob:";
  std::optional<url::Url> parsed = url::Url::parse(address);
  if (parsed && parsed->scheme() == "blob") parsed = url::Url::parse(address.substr(blob.size()));
  if (!parsed || parsed->scheme() == "blob") return false;
  return m_app->context().is_own_page(*parsed);
}

bool ShellWindow::shows_dialogs() const { return is_open() && IsWindowVisible(static_cast<HWND>(hwnd())) != FALSE; }

void ShellWindow::connect_power_events() {
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  EventRegistrationToken token{};

  // Keyboard lock, pointer lock and print() in frames not granted.
  if (m_app != nullptr) {
    m_web_view->AddScriptToExecuteOnDocumentCreated(
        widen(frame_locks_script(m_app->context().granted_origins)).c_str(), nullptr);
  }

  // Screen capture (runtimes with ICoreWebView2_27); a frame's own event
  // comes first (connect_frame_powers).
  ComPtr<ICoreWebView2_27> web_view27;
  if (SUCCEEDED(m_web_view.query(IID_ICoreWebView2_27, web_view27)) && web_view27) {
    web_view27->add_ScreenCaptureStarting(
        make_handler<ICoreWebView2ScreenCaptureStartingEventHandler, IID_ICoreWebView2ScreenCaptureStartingEventHandler>(
            [weak](ICoreWebView2*, ICoreWebView2ScreenCaptureStartingEventArgs* args) -> HRESULT {
              auto self = weak.lock();
              if (!self || args == nullptr) return S_OK;
              return self->screen_capture_starting(args, false);
            })
            .get(),
        &token);
  }

  // Notifications of pages (runtimes with ICoreWebView2_24).
  ComPtr<ICoreWebView2_24> web_view24;
  if (SUCCEEDED(m_web_view.query(IID_ICoreWebView2_24, web_view24)) && web_view24) {
    web_view24->add_NotificationReceived(
        make_handler<ICoreWebView2NotificationReceivedEventHandler, IID_ICoreWebView2NotificationReceivedEventHandler>(
            [weak](ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs* args) -> HRESULT {
              auto self = weak.lock();
              if (!self || args == nullptr) return S_OK;
              return self->notification_received(args);
            })
            .get(),
        &token);
  }

  // Script dialogs: the engine raises the event only while its own
  // dialogs are off, so they go off once the handler is in.
  const HRESULT added = m_web_view->add_ScriptDialogOpening(
      make_handler<ICoreWebView2ScriptDialogOpeningEventHandler, IID_ICoreWebView2ScriptDialogOpeningEventHandler>(
          [weak](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) -> HRESULT {
            auto self = weak.lock();
            if (!self || args == nullptr) return S_OK;
            return self->script_dialog_opening(args);
          })
          .get(),
      &token);
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(added) && SUCCEEDED(m_web_view->get_Settings(settings.put())) && settings) {
    settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  }
}

void ShellWindow::connect_frame_powers(const ComPtr<ICoreWebView2Frame>& frame) {
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  EventRegistrationToken token{};
  ComPtr<ICoreWebView2Frame6> frame6;
  if (FAILED(frame.query(IID_ICoreWebView2Frame6, frame6)) || !frame6) return;
  frame6->add_ScreenCaptureStarting(
      make_handler<ICoreWebView2FrameScreenCaptureStartingEventHandler,
                   IID_ICoreWebView2FrameScreenCaptureStartingEventHandler>(
          [weak](ICoreWebView2Frame*, ICoreWebView2ScreenCaptureStartingEventArgs* args) -> HRESULT {
            auto self = weak.lock();
            if (!self || args == nullptr) return S_OK;
            return self->screen_capture_starting(args, true);
          })
          .get(),
      &token);
}

// The engine's picker only for a document of a granted origin in a window
// that shows; anything else is cancelled (the page's NotAllowedError), and
// a frame's refusal is final (the web view's handlers are not asked).
HRESULT ShellWindow::screen_capture_starting(ICoreWebView2ScreenCaptureStartingEventArgs* args, bool in_frame_event) {
  std::string asker;
  ComPtr<ICoreWebView2FrameInfo> info;
  if (SUCCEEDED(args->get_OriginalSourceFrameInfo(info.put())) && info) {
    CoTaskString source;
    if (SUCCEEDED(info->get_Source(source.put()))) asker = text_of(source);
  }
  if (address_granted(asker) && shows_dialogs()) return S_OK;
  if (in_frame_event) (void)args->put_Handled(TRUE);
  return args->put_Cancel(TRUE);
}

// A notification of an origin not granted is taken from the engine and
// shown nowhere; the granted origins' stay the engine's.
HRESULT ShellWindow::notification_received(ICoreWebView2NotificationReceivedEventArgs* args) {
  CoTaskString origin;
  if (SUCCEEDED(args->get_SenderOrigin(origin.put())) && address_granted(text_of(origin))) return S_OK;
  return args->put_Handled(TRUE);
}

// A dialog may be asked for by a document of a granted origin, or by the
// window's page itself (a foreign page gets what a browser's tab would);
// a frame of any other origin gets none. Then the window's rule decides:
// none in a hidden window, and after one the next needs a new input,
// whichever frame asks. A refused dialog is answered at once as dismissed
// (the leave-page question: leave); one that may show is the shell's, the
// page waiting on the event's deferral.
HRESULT ShellWindow::script_dialog_opening(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  COREWEBVIEW2_SCRIPT_DIALOG_KIND engine_kind{};
  if (FAILED(args->get_Kind(&engine_kind))) return S_OK;
  const ScriptDialogKind kind = dialog_kind(engine_kind);
  CoTaskString uri;
  const std::string asker = SUCCEEDED(args->get_Uri(uri.put())) ? text_of(uri) : std::string{};
  const auto page = url::Url::parse(asker);
  const bool of_the_page = page && page->has_host() && m_committed_page && m_committed_page->has_host() &&
                           page->scheme() == m_committed_page->scheme() &&
                           page->host() == m_committed_page->host() && page->port() == m_committed_page->port();
  const std::uint64_t input = m_app != nullptr ? m_app->gestures().latest() : 0;
  if (!(address_granted(asker) || of_the_page) || !m_dialogs.allow(shows_dialogs(), input)) {
    return kind == ScriptDialogKind::LeavePage ? args->Accept() : S_OK;
  }
  ScriptDialog dialog;
  dialog.kind = kind;
  dialog.caption = widen(page && page->host() ? std::string(*page->host()) : asker);
  CoTaskString message, default_text;
  if (SUCCEEDED(args->get_Message(message.put())) && message.get() != nullptr) dialog.message = message.get();
  if (kind == ScriptDialogKind::Prompt && SUCCEEDED(args->get_DefaultText(default_text.put())) &&
      default_text.get() != nullptr) {
    dialog.default_text = default_text.get();
  }
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral || m_app == nullptr) return S_OK;
  // Shown from the event loop, outside the engine's event.
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  m_app->post([weak, dialog = std::move(dialog), deferral,
               held = ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs>::retain(args)]() {
    auto self = weak.lock();
    if (self && self->is_open() && !self->m_engine_gone) {
      const ScriptDialogAnswer answer = show_script_dialog(self->hwnd(), dialog);
      if (answer.accepted) {
        if (dialog.kind == ScriptDialogKind::Prompt) (void)held->put_ResultText(answer.text.c_str());
        (void)held->Accept();
      }
    }
    deferral->Complete();
  });
  return S_OK;
}

}  // namespace velmoria::shell::win32
