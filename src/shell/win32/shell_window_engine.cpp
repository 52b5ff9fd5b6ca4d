// The engine's side of a window: the controller once it is there, and the
// engine's own events turned into the program's handlers (navigation,
// new windows, page loads, the script bridge, the built-in pages,
// permissions of sub-frames, downloads, the end of the page's process, page
// full screen). Each handler runs on the UI thread; a failure inside one is
// dropped and the engine's event keeps the state it had.
#include <shlwapi.h>

#include <chrono>

#include "engine/hresult.h"
#include "shell/auth_decision.h"
#include "shell/bridge_dispatcher.h"
#include "shell/download_decision.h"
#include "shell/request_origin.h"
#include "shell/win32/asset_scheme.h"
#include "shell/win32/bridge_channel.h"
#include "shell/win32/com_handler.h"
#include "shell/win32/download_files.h"
#include "shell/win32/page_scripts.h"
#include "shell/win32/shell_app.h"
#include "shell/win32/shell_window.h"
#include "shell/win32/state_folder.h"
#include "shell/win32/utf16.h"

namespace velmoria::shell::win32 {
namespace {

// How long engine routines wait for the first page before they run anyway.
constexpr std::chrono::milliseconds FIRST_LOAD_WAIT{2000};

std::string text_of(const CoTaskString& text) { return narrow(text.get() != nullptr ? text.get() : L""); }

bool is_web_scheme(std::string_view scheme) {
  return scheme == "https" || scheme == "http" || scheme == "data" || scheme == "blob" || scheme == "about";
}

bool user_initiated(ICoreWebView2NavigationStartingEventArgs* args) {
  BOOL value = FALSE;
  return args != nullptr && SUCCEEDED(args->get_IsUserInitiated(&value)) && value != FALSE;
}

COREWEBVIEW2_COLOR engine_color(Rgba c) {
  // The engine takes a background either opaque or fully transparent.
  return COREWEBVIEW2_COLOR{static_cast<BYTE>(c.a == 0 ? 0 : 255), c.r, c.g, c.b};
}

}  // namespace

// ---- The controller arrives ------------------------------------------------

void ShellWindow::engine_failed(HRESULT hr) {
  m_engine_gone = true;
  m_waiting_routines.clear();
  m_waiting_navigation.reset();
  m_start.drop();
  answer_new_window_request(false);
  if (m_app != nullptr) m_app->web_view_failed(*this, hr);
}

void ShellWindow::engine_ready(ComPtr<ICoreWebView2Controller> controller) {
  if (m_engine_gone || !is_open()) {
    controller->Close();
    return;
  }
  ComPtr<ICoreWebView2> web_view;
  if (FAILED(controller->get_CoreWebView2(web_view.put())) || !web_view) {
    controller->Close();
    engine_failed(E_POINTER);
    return;
  }
  m_controller = std::move(controller);
  m_web_view = std::move(web_view);
  m_engine = std::make_unique<EngineView>(m_controller, m_web_view, &m_start);
  attach_engine();
}

void ShellWindow::attach_engine() {
  auto keep = shared_from_this();
  place_web_view();
  m_controller->put_IsVisible(m_attributes.visible ? TRUE : FALSE);
  if (m_attributes.background_color) {
    ComPtr<ICoreWebView2Controller2> controller2;
    if (SUCCEEDED(m_controller.query(IID_ICoreWebView2Controller2, controller2))) {
      controller2->put_DefaultBackgroundColor(engine_color(*m_attributes.background_color));
    }
  }
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(m_web_view->get_Settings(settings.put())) && settings) {
    // No inspector; the shell's defaults for every web view.
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
  }
  add_page_scripts();
  connect_engine_events();
  connect_power_events();
  if (GetFocus() == static_cast<HWND>(hwnd())) native_focused();

  if (m_new_window_args) {
    // A pop-up: the engine loads the requested page in it.
    answer_new_window_request(true);
  } else if (m_waiting_navigation) {
    // A window without routines goes where it was sent meanwhile (one with
    // routines keeps its first page: the navigation waits for them).
    m_web_view->Navigate(widen(*m_waiting_navigation).c_str());
  } else {
    const WebViewUrl& start = m_attributes.url;
    const std::string address =
        start.kind == WebViewUrl::Kind::App && m_app != nullptr ? app_url(m_app->context(), start.value) : start.value;
    if (!address.empty()) m_web_view->Navigate(widen(address).c_str());
  }
  m_waiting_navigation.reset();

  if (!m_first_load_pending) {
    run_waiting_routines();
  } else if (m_app != nullptr) {
    std::weak_ptr<ShellWindow> weak = weak_from_this();
    if (!m_app->run_after(FIRST_LOAD_WAIT, [weak] {
          if (auto self = weak.lock()) self->first_load_settled();
        })) {
      first_load_settled();
    }
  }
}

void ShellWindow::first_load_settled() {
  if (!m_first_load_pending) return;
  m_first_load_pending = false;
  run_waiting_routines();
}

void ShellWindow::run_waiting_routines() {
  auto routines = std::move(m_waiting_routines);
  m_waiting_routines.clear();
  for (auto& routine : routines) run_routine(std::move(routine));
}

void ShellWindow::answer_new_window_request(bool use_this_window) {
  if (!m_new_window_args) return;
  auto args = std::move(m_new_window_args);
  auto deferral = std::move(m_new_window_deferral);
  m_new_window_args.reset();
  m_new_window_deferral.reset();
  if (use_this_window && m_web_view) {
    if (FAILED(args->put_NewWindow(m_web_view.get()))) args->put_Handled(TRUE);
  } else {
    // No window opens, and the engine opens none of its own.
    args->put_Handled(TRUE);
  }
  if (deferral) deferral->Complete();
}

void ShellWindow::adopt_new_window_request(ComPtr<ICoreWebView2NewWindowRequestedEventArgs> args,
                                           ComPtr<ICoreWebView2Deferral> deferral,
                                           std::optional<url::Url> opener_page) {
  m_opener_page = std::move(opener_page);
  m_new_window_args = std::move(args);
  m_new_window_deferral = std::move(deferral);
  if (m_engine_gone) {
    answer_new_window_request(false);
  } else if (m_web_view) {
    answer_new_window_request(true);
  }
}

// ---- Window operations that need the web view --------------------------------

Status ShellWindow::navigate(const url::Url& target) {
  if (m_app == nullptr) return Error{"the window has no web view"};
  if (m_engine_gone || !is_open()) return Error{"the window has been closed"};
  if (!m_start.navigate(target)) return {};
  const std::string href = target.href();
  if (!m_web_view) {
    m_waiting_navigation = href;
    return {};
  }
  const HRESULT hr = m_web_view->Navigate(widen(href).c_str());
  if (FAILED(hr)) return Error{"Navigate failed: " + engine::hresult_hex(hr) + " " + engine::hresult_message(hr)};
  return {};
}

Status ShellWindow::with_webview(std::function<void(engine::Controller&)> routine) {
  if (!routine || m_engine_gone || !is_open() || m_app == nullptr) return Error{"the window has no web view"};
  m_start.routine_accepted();
  if (!m_engine || m_first_load_pending) {
    m_waiting_routines.push_back(std::move(routine));
    return {};
  }
  run_routine(std::move(routine));
  return {};
}

void ShellWindow::run_routine(std::function<void(engine::Controller&)> routine) {
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  m_app->post([weak, routine = std::move(routine)]() {
    auto self = weak.lock();
    if (!self || !self->m_engine || self->m_engine_gone) return;
    try {
      routine(*self->m_engine);
    } catch (...) {
      // The routine's failure is its own.
    }
    // A navigation the routine did not take in place of its own load goes
    // now that the engine is set up.
    if (auto waiting = self->m_start.routine_done(); waiting && self->m_web_view && !self->m_engine_gone)
      (void)self->m_web_view->Navigate(widen(waiting->href()).c_str());
  });
}

// ---- Page scripts ------------------------------------------------------------

void ShellWindow::add_page_scripts() {
  if (m_app == nullptr) return;
  const Context& context = m_app->context();
  std::vector<std::string> scripts;
  if (context.bridge_global_in_pages && !context.bridge_global.empty()) {
    scripts.push_back(bridge_page_script(context.bridge_global, m_label));
    scripts.push_back(bridge_relay_script());
    if (m_app->link_click_script()) scripts.push_back(opener_links_script(context.bridge_global));
    scripts.push_back(drag_regions_script(context.bridge_global, m_label));
  }
  for (const std::string& script : m_attributes.main_frame_init_scripts) scripts.push_back(main_frame_only(script));
  for (const std::string& script : scripts) {
    m_web_view->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), nullptr);
  }
}

// ---- Engine events -------------------------------------------------------------

RequestOrigin ShellWindow::request_origin(bool user_initiated, Requester requester) const {
  WindowPages pages;
  pages.committed = m_committed_page;
  pages.popup = m_popup;
  pages.opener = m_opener_page;
  // The engine says whether a person asked, not which input (see
  // user_gestures.h).
  const std::uint64_t gesture =
      m_app != nullptr ? m_app->gestures().gesture_for(user_initiated, EngineGestures::Clock::now()) : 0;
  return shell::request_origin(pages, gesture, requester);
}

void ShellWindow::connect_engine_events() {
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  EventRegistrationToken token{};

  // Top-level navigations: the navigation handler decides.
  m_web_view->add_NavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
          [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            auto self = weak.lock();
            if (!self || args == nullptr) return S_OK;
            CoTaskString uri;
            if (HRESULT hr = args->get_Uri(uri.put()); FAILED(hr)) return hr;
            const auto target = url::Url::parse(text_of(uri));
            if (!target) return args->put_Cancel(TRUE);
            if (!self->m_attributes.on_navigation) return S_OK;
            bool allowed = false;
            try {
              // The engine does not say which frame asked for a top-level
              // navigation: the page's own only while no frame of another
              // origin has shown in it (such a frame may move the top
              // window); after that it acts for no page.
              const Requester requester = self->m_foreign_frame_shown ? Requester::Unknown : Requester::Page;
              allowed =
                  self->m_attributes.on_navigation(*target, self->request_origin(user_initiated(args), requester));
            } catch (...) {
              allowed = false;
            }
            return allowed ? S_OK : args->put_Cancel(TRUE);
          })
          .get(),
      &token);

  // Sub-frames: web schemes follow the engine; any other is cancelled
  // quietly. A frame that is not one of the program's own marks the page.
  m_web_view->add_FrameNavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
          [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            auto self = weak.lock();
            if (!self || args == nullptr) return S_OK;
            CoTaskString uri;
            if (HRESULT hr = args->get_Uri(uri.put()); FAILED(hr)) return hr;
            const auto target = url::Url::parse(text_of(uri));
            if (!target || !is_web_scheme(target->scheme())) return args->put_Cancel(TRUE);
            const Context* context = self->m_app != nullptr ? &self->m_app->context() : nullptr;
            const bool own = context != nullptr && context->is_own_page && context->is_own_page(*target);
            if (!own && target->scheme() != "about") self->m_foreign_frame_shown = true;
            return S_OK;
          })
          .get(),
      &token);

  // New windows: the handler's answer, with a deferral while the pop-up's
  // web view is made; a window without a handler refuses every request.
  m_web_view->add_NewWindowRequested(
      make_handler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler>(
          [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            auto self = weak.lock();
            if (!self || args == nullptr) return S_OK;
            if (!self->m_attributes.on_new_window || self->m_app == nullptr) return args->put_Handled(TRUE);
            CoTaskString uri;
            if (HRESULT hr = args->get_Uri(uri.put()); FAILED(hr)) return hr;
            std::string text = text_of(uri);
            if (text.empty()) text = "about:blank";
            const auto requested = url::Url::parse(text);
            if (!requested) return args->put_Handled(TRUE);

            NewWindowFeatures features;
            ComPtr<ICoreWebView2WindowFeatures> window_features;
            if (SUCCEEDED(args->get_WindowFeatures(window_features.put())) && window_features) {
              BOOL has = FALSE;
              UINT32 a = 0, b = 0;
              if (SUCCEEDED(window_features->get_HasSize(&has)) && has &&
                  SUCCEEDED(window_features->get_Width(&a)) && SUCCEEDED(window_features->get_Height(&b)))
                features.size = LogicalSize{static_cast<double>(a), static_cast<double>(b)};
              if (SUCCEEDED(window_features->get_HasPosition(&has)) && has &&
                  SUCCEEDED(window_features->get_Left(&a)) && SUCCEEDED(window_features->get_Top(&b)))
                features.position = LogicalPosition{static_cast<double>(a), static_cast<double>(b)};
            }
            ICoreWebView2Environment* environment = self->m_environment.get();
            environment->AddRef();
            features.environment.handle = std::shared_ptr<void>(
                environment, [](void* p) { static_cast<ICoreWebView2Environment*>(p)->Release(); });
            BOOL asked = FALSE;
            const bool by_person = SUCCEEDED(args->get_IsUserInitiated(&asked)) && asked != FALSE;
            features.origin = self->request_origin(by_person);

            NewWindowDecision decision;
            try {
              decision = self->m_attributes.on_new_window(*requested, std::move(features));
            } catch (...) {
              return args->put_Handled(TRUE);
            }
            if (decision.kind != NewWindowDecision::Kind::UseWindow || !decision.window) {
              return args->put_Handled(TRUE);
            }
            auto popup = self->m_app->find_window(decision.window->label());
            if (!popup || popup.get() != decision.window.get() || !popup->is_popup() ||
                popup->environment() != self->m_environment.get()) {
              // A window not made in this web view's environment cannot
              // take the request.
              if (popup) (void)popup->close();
              return args->put_Handled(TRUE);
            }
            ComPtr<ICoreWebView2Deferral> deferral;
            if (FAILED(args->GetDeferral(deferral.put()))) deferral.reset();
            popup->adopt_new_window_request(ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::retain(args),
                                            std::move(deferral), self->request_origin(false).page);
            return S_OK;
          })
          .get(),
      &token);

  // Page loads: new content starts (the page is committed), then completes.
  m_web_view->add_ContentLoading(
      make_handler<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler>(
          [weak](ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
            auto self = weak.lock();
            if (!self || sender == nullptr) return S_OK;
            CoTaskString source;
            if (HRESULT hr = sender->get_Source(source.put()); FAILED(hr)) return hr;
            self->m_committed_page = url::Url::parse(text_of(source));
            self->m_foreign_frame_shown = false;
            if (self->m_attributes.on_page_load && self->m_committed_page) {
              try {
                self->m_attributes.on_page_load(*self, *self->m_committed_page, PageLoadPhase::Started);
              } catch (...) {
              }
            }
            return S_OK;
          })
          .get(),
      &token);
  m_web_view->add_NavigationCompleted(
      make_handler<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler>(
          [weak](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
            auto self = weak.lock();
            if (!self || sender == nullptr) return S_OK;
            self->first_load_settled();
            if (!self->m_attributes.on_page_load) return S_OK;
            CoTaskString source;
            if (HRESULT hr = sender->get_Source(source.put()); FAILED(hr)) return hr;
            const auto current = url::Url::parse(text_of(source));
            if (!current) return S_OK;
            try {
              self->m_attributes.on_page_load(*self, *current, PageLoadPhase::Finished);
            } catch (...) {
            }
            return S_OK;
          })
          .get(),
      &token);

  // The script bridge of the top frame: the sender is the engine's report.
  m_web_view->add_WebMessageReceived(
      make_handler<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler>(
          [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            auto self = weak.lock();
            if (!self || args == nullptr) return S_OK;
            CoTaskString source, message;
            if (HRESULT hr = args->get_Source(source.put()); FAILED(hr)) return hr;
            if (FAILED(args->TryGetWebMessageAsString(message.put()))) return S_OK;  // not a bridge call
            self->handle_bridge_message(text_of(message), text_of(source), nullptr);
            return S_OK;
          })
          .get(),
      &token);

  // The built-in pages: every request to the asset host is answered here.
  if (m_app != nullptr) {
    const std::wstring filter = asset_filter(m_app->context());
    if (!filter.empty()) {
      m_web_view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
      m_web_view->add_WebResourceRequested(
          make_handler<ICoreWebView2WebResourceRequestedEventHandler,
                       IID_ICoreWebView2WebResourceRequestedEventHandler>(
              [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                auto self = weak.lock();
                if (!self || args == nullptr || self->m_app == nullptr) return S_OK;
                ComPtr<ICoreWebView2WebResourceRequest> request;
                if (HRESULT hr = args->get_Request(request.put()); FAILED(hr) || !request) return hr;
                CoTaskString uri;
                if (HRESULT hr = request->get_Uri(uri.put()); FAILED(hr)) return hr;
                const Context& context = self->m_app->context();
                const auto path = asset_request_path(text_of(uri), context);
                if (!path || !context.serve_asset) return S_OK;
                const AssetResponse asset = context.serve_asset(*path);
                ComPtr<IStream> body = ComPtr<IStream>::adopt(SHCreateMemStream(
                    reinterpret_cast<const BYTE*>(asset.body.data()), static_cast<UINT>(asset.body.size())));
                if (!body) return E_OUTOFMEMORY;
                ComPtr<ICoreWebView2WebResourceResponse> response;
                const std::wstring headers = asset_response_headers(asset.content_type);
                if (HRESULT hr = self->m_environment->CreateWebResourceResponse(body.get(), 200, L"OK",
                                                                                headers.c_str(), response.put());
                    FAILED(hr)) {
                  return hr;
                }
                return args->put_Response(response.get());
              })
              .get(),
          &token);
    }
  }

  // The end of the page's process: reload, or the offline page for a loop.
  m_web_view->add_ProcessFailed(
      make_handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>(
          [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
            auto self = weak.lock();
            if (!self || args == nullptr) return S_OK;
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (HRESULT hr = args->get_ProcessFailedKind(&kind); FAILED(hr)) return hr;
            self->process_failed(kind);
            return S_OK;
          })
          .get(),
      &token);

  // Page full screen.
  m_web_view->add_ContainsFullScreenElementChanged(
      make_handler<ICoreWebView2ContainsFullScreenElementChangedEventHandler,
                   IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
          [weak](ICoreWebView2* sender, IUnknown*) -> HRESULT {
            auto self = weak.lock();
            if (!self || sender == nullptr) return S_OK;
            BOOL contains = FALSE;
            if (HRESULT hr = sender->get_ContainsFullScreenElement(&contains); FAILED(hr)) return hr;
            self->page_fullscreen_changed(contains != FALSE);
            return S_OK;
          })
          .get(),
      &token);

  // Esc and F11 leave a full screen that no page holds (a remembered state).
  m_controller->add_AcceleratorKeyPressed(
      make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler, IID_ICoreWebView2AcceleratorKeyPressedEventHandler>(
          [weak](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
            auto self = weak.lock();
            if (!self || args == nullptr || !self->m_fullscreen || self->m_page_fullscreen) return S_OK;
            COREWEBVIEW2_KEY_EVENT_KIND kind{};
            UINT key = 0;
            if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
            if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || (key != VK_ESCAPE && key != VK_F11)) return S_OK;
            (void)self->set_fullscreen(false);
            return args->put_Handled(TRUE);
          })
          .get(),
      &token);

  // HTTP authentication challenges (runtimes with ICoreWebView2_10).
  ComPtr<ICoreWebView2_10> web_view10;
  if (SUCCEEDED(m_web_view.query(IID_ICoreWebView2_10, web_view10)) && web_view10) {
    web_view10->add_BasicAuthenticationRequested(
        make_handler<ICoreWebView2BasicAuthenticationRequestedEventHandler,
                     IID_ICoreWebView2BasicAuthenticationRequestedEventHandler>(
            [weak](ICoreWebView2*, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) -> HRESULT {
              auto self = weak.lock();
              if (!self || args == nullptr) return S_OK;
              return self->authentication_requested(args);
            })
            .get(),
        &token);
  }

  // Frames and downloads (runtimes with ICoreWebView2_4).
  ComPtr<ICoreWebView2_4> web_view4;
  if (FAILED(m_web_view.query(IID_ICoreWebView2_4, web_view4))) return;
  web_view4->add_FrameCreated(
      make_handler<ICoreWebView2FrameCreatedEventHandler, IID_ICoreWebView2FrameCreatedEventHandler>(
          [weak](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) -> HRESULT {
            auto self = weak.lock();
            if (!self || args == nullptr) return S_OK;
            ComPtr<ICoreWebView2Frame> frame;
            if (HRESULT hr = args->get_Frame(frame.put()); FAILED(hr) || !frame) return hr;
            self->connect_frame(std::move(frame));
            return S_OK;
          })
          .get(),
      &token);
  web_view4->add_DownloadStarting(
      make_handler<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler>(
          [weak](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
            auto self = weak.lock();
            if (!self || args == nullptr) return S_OK;
            ComPtr<ICoreWebView2DownloadOperation> operation;
            CoTaskString uri;
            if (SUCCEEDED(args->get_DownloadOperation(operation.put())) && operation)
              (void)operation->get_Uri(uri.put());
            const std::string source = text_of(uri);
            // The engine reports no Referer (none is given) and not the
            // frame that started it (see download_files.h).
            const DownloadRequest request =
                download_request(source, "", self->m_committed_page,
                                 download_requester(self->m_committed_page, self->m_foreign_frame_shown));
            if (decide_download(&self->m_attributes.on_download, request) != DownloadDecision::Save) {
              return args->put_Cancel(TRUE);
            }
            // Into the Downloads folder, under a name that replaces nothing.
            const auto folder = downloads_folder();
            CoTaskString proposed;
            (void)args->get_ResultFilePath(proposed.put());
            if (!folder) return args->put_Cancel(TRUE);
            std::error_code error;
            std::filesystem::create_directories(*folder, error);
            Win32DownloadFolder downloads(*folder);
            auto name = reserve_download_name(downloads, download_file_name(file_name_of(text_of(proposed))),
                                              ENGINE_PARTIAL_SUFFIX);
            if (!name) return args->put_Cancel(TRUE);
            const std::filesystem::path path = downloads.path_of(name.value());
            // The name is held until the engine takes it: the engine writes
            // its partial file beside it and moves it into place at the end.
            DeleteFileW(path.c_str());
            return args->put_ResultFilePath(path.c_str());
          })
          .get(),
      &token);
}

void ShellWindow::connect_frame(ComPtr<ICoreWebView2Frame> frame) {
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  EventRegistrationToken token{};
  connect_frame_powers(frame);
  ComPtr<ICoreWebView2Frame2> frame2;
  if (SUCCEEDED(frame.query(IID_ICoreWebView2Frame2, frame2))) {
    // The frame's own bridge channel: its calls are judged as the frame's
    // within the window's top-level page.
    frame2->add_WebMessageReceived(
        make_handler<ICoreWebView2FrameWebMessageReceivedEventHandler,
                     IID_ICoreWebView2FrameWebMessageReceivedEventHandler>(
            [weak](ICoreWebView2Frame* sender, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
              auto self = weak.lock();
              if (!self || args == nullptr || sender == nullptr) return S_OK;
              CoTaskString source, message;
              if (HRESULT hr = args->get_Source(source.put()); FAILED(hr)) return hr;
              if (FAILED(args->TryGetWebMessageAsString(message.put()))) return S_OK;
              self->handle_bridge_message(text_of(message), text_of(source),
                                          ComPtr<ICoreWebView2Frame>::retain(sender));
              return S_OK;
            })
            .get(),
        &token);
  }
  ComPtr<ICoreWebView2Frame3> frame3;
  if (SUCCEEDED(frame.query(IID_ICoreWebView2Frame3, frame3))) {
    // A frame that is not one of the program's own gets no permission.
    frame3->add_PermissionRequested(
        make_handler<ICoreWebView2FramePermissionRequestedEventHandler,
                     IID_ICoreWebView2FramePermissionRequestedEventHandler>(
            [weak](ICoreWebView2Frame*, ICoreWebView2PermissionRequestedEventArgs2* args) -> HRESULT {
              auto self = weak.lock();
              if (!self || args == nullptr || self->m_app == nullptr) return S_OK;
              CoTaskString uri;
              if (HRESULT hr = args->get_Uri(uri.put()); FAILED(hr)) return hr;
              const auto requester = url::Url::parse(text_of(uri));
              const Context& context = self->m_app->context();
              if (requester && context.is_own_page && context.is_own_page(*requester)) return S_OK;
              if (HRESULT hr = args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY); FAILED(hr)) return hr;
              return args->put_Handled(TRUE);
            })
            .get(),
        &token);
  }
}

// The engine's credentials dialog, or the challenge cancelled: the request
// then ends with the server's unauthorised answer (auth_decision.h). The
// engine names the challenged address, not the frame, nor whether a proxy
// asks (a proxy's challenge names the proxy's address, which is never the
// program's own, so it is cancelled).
HRESULT ShellWindow::authentication_requested(ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
  CoTaskString uri;
  if (HRESULT hr = args->get_Uri(uri.put()); FAILED(hr)) {
    // Nothing to decide by: no dialog.
    (void)args->put_Cancel(TRUE);
    return hr;
  }
  AuthChallenge challenge;
  challenge.challenger = url::Url::parse(text_of(uri));
  AuthWindow window;
  window.visible = is_open() && IsWindowVisible(static_cast<HWND>(hwnd())) != FALSE;
  window.popup = m_popup;
  window.committed_page = m_committed_page;
  const OwnPage is_own = m_app != nullptr ? m_app->context().is_own_page : OwnPage{};
  const std::uint64_t input = m_app != nullptr ? m_app->gestures().latest() : 0;
  // Shown: neither Cancel nor credentials set, so the engine asks the person.
  if (decide_authentication(challenge, window, is_own, m_dialogs, input) == AuthDecision::ShowDialog) return S_OK;
  return args->put_Cancel(TRUE);
}

void ShellWindow::handle_bridge_message(std::string message, std::string source, ComPtr<ICoreWebView2Frame> frame) {
  if (m_app == nullptr) return;
  std::string top_page;
  if (frame && m_web_view) {
    CoTaskString current;
    if (SUCCEEDED(m_web_view->get_Source(current.put()))) top_page = text_of(current);
  }
  const CallContext context = call_context_for_sender(source, !frame, top_page, m_app->context());
  // Commands run from the event loop, outside the engine's event.
  std::weak_ptr<ShellWindow> weak = weak_from_this();
  m_app->post([weak, message = std::move(message), context, frame = std::move(frame)]() {
    auto self = weak.lock();
    if (!self || !self->m_web_view || self->m_app == nullptr) return;
    const std::string reply = self->m_app->handle_bridge_call(self->m_label, message, context);
    const std::wstring text = widen(reply);
    if (frame) {
      ComPtr<ICoreWebView2Frame2> frame2;
      if (SUCCEEDED(frame.query(IID_ICoreWebView2Frame2, frame2))) frame2->PostWebMessageAsJson(text.c_str());
    } else {
      self->m_web_view->PostWebMessageAsJson(text.c_str());
    }
  });
}

void ShellWindow::page_fullscreen_changed(bool fullscreen) {
  if (fullscreen) {
    if (m_page_fullscreen) return;
    m_fullscreen_before_page = m_fullscreen;
    m_size_before_page = m_native->inner_size();
    m_position_before_page = m_native->outer_position();
    m_page_fullscreen = true;
    (void)set_fullscreen(true);
    return;
  }
  if (!m_page_fullscreen) return;
  (void)set_fullscreen(m_fullscreen_before_page);
  m_page_fullscreen = false;
}

void ShellWindow::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  // Only the end of the process behind the page itself is the page's: the
  // engine starts its other processes again by itself.
  if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED || !m_web_view) return;
  CoTaskString source;
  const bool has_address = SUCCEEDED(m_web_view->get_Source(source.put())) && source.get() != nullptr &&
                           source.get()[0] != L'\0';
  ProcessEnd end;
  end.popup = m_popup;
  end.committed = m_committed_page.has_value();
  end.has_address = has_address;
  switch (after_process_end(m_crash_loop, end, CrashLoop::Clock::now())) {
    case ProcessEndAction::Nothing:
      break;
    case ProcessEndAction::ReportFailedLoad:
      if (m_engine) (void)m_engine->report_failed_load(engine::WebErrorStatus::UnexpectedError);
      break;
    case ProcessEndAction::LoadAgain:
      m_web_view->Navigate(source.get());
      break;
    case ProcessEndAction::Reload:
      m_web_view->Reload();
      break;
  }
}

}  // namespace velmoria::shell::win32
