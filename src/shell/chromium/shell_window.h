// One window of the Chromium backend: one page target of the browser (its
// main window in app mode, or a pop-up that a page opened), the sessions of
// its frames in other processes, and the Window operations.
//
// Until the browser has attached the target, operations wait in order and
// run when it is ready.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>

#include <nlohmann/json.hpp>

#include "shell/chromium/device_scale.h"
#include "shell/chromium/engine_view.h"
#include "shell/chromium/protocol_client.h"
#include "shell/crash_loop.h"
#include "shell/dialog_gate.h"
#include "shell/request_origin.h"
#include "shell/shell.h"
#include "shell/start_navigation.h"

namespace velmoria::shell::chromium {

class ShellApp;

// Window geometry and state as the browser reports it.
struct WindowBounds {
  std::int32_t left = 0, top = 0;
  std::uint32_t width = 0, height = 0;
  std::string state = "normal";  // normal, minimized, maximized, fullscreen
};

class ShellWindow final : public Window, public std::enable_shared_from_this<ShellWindow> {
 public:
  ShellWindow(ShellApp& app, WindowAttributes attributes);
  ~ShellWindow() override;
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  [[nodiscard]] const WindowAttributes& attributes() const { return m_attributes; }
  [[nodiscard]] const std::string& target_id() const { return m_target_id; }
  [[nodiscard]] bool is_open() const { return !m_gone; }
  [[nodiscard]] bool is_related() const { return m_related; }

  // The browser attached this window's page target on `session`; `waiting`
  // when the target waits for us before it runs. `first_address` is where
  // the window starts (engine address), empty to stay on the target's page.
  void attach(const std::string& session, const std::string& target_id, bool waiting);
  // A session of one of this window's frames (another process) attached.
  // `address` is the frame's as the browser names it when it attaches.
  void attach_frame_session(const std::string& session, const std::string& address, bool waiting);
  // Events of this window's sessions.
  void session_event(std::string_view method, const nlohmann::json& params, const std::string& session);
  // The target has gone (closed by us, the user or the browser).
  void target_gone();
  // The browser behind the window has ended and a new one is being started
  // for it (shell_window_restart.cpp): the window stays, with its label,
  // handlers and engine settings, and comes back at its last normal place
  // and size on the page it was showing or loading (on the offline page for
  // it when `offline`).
  void engine_restarting(bool offline);
  // Whether the window is being closed (its close was reported).
  [[nodiscard]] bool closing() const { return m_close_reported; }
  void session_gone(const std::string& session);
  [[nodiscard]] bool owns_session(const std::string& session) const;
  // The opener's page, for a pop-up (it acts for the page that opened it).
  void set_opener_page(std::optional<url::Url> page) { m_opener_page = std::move(page); }
  [[nodiscard]] const std::optional<url::Url>& committed_page() const { return m_committed_page; }
  // A page of this window asked for a new window (before its target attaches).
  void window_open_requested(const nlohmann::json& params);
  // A new page target opened by this window's page, waiting: decide it.
  void new_window_target(const std::string& session, const nlohmann::json& target_info);

  // Navigates the page; while engine routines wait, the navigation waits
  // for them (see StartNavigation).
  [[nodiscard]] Status navigate(const url::Url& target) override;
  // For the engine view: a load asked of the engine itself (a routine's
  // start address gives way to a navigation that waits).
  [[nodiscard]] Status engine_navigate(const url::Url& target);
  [[nodiscard]] std::string current_address() const;
  [[nodiscard]] std::string user_agent() const;
  void set_user_agent(std::string user_agent);
  // The user agent override and its client hints for a session of this
  // window's (Emulation or Network.setUserAgentOverride); null while there
  // is no override.
  [[nodiscard]] nlohmann::json user_agent_params() const;
  // Whether the document or worker at `address` (a blob: address names its
  // creator's origin) is of an origin this window's permission handlers
  // have granted.
  [[nodiscard]] bool grants_address(const std::string& address) const;
  void set_browser_keys(bool enabled);
  void update_adjustments();

  // Window
  [[nodiscard]] const std::string& label() const override { return m_label; }
  Status close() override;
  Status set_decorations(bool decorations) override;
  Status unminimize() override;
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status minimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status toggle_maximize() override;
  Status set_fullscreen(bool fullscreen) override;
  Status set_title(std::string_view title) override;
  Status start_dragging() override;
  [[nodiscard]] Result<PhysicalSize> inner_size() override;
  [[nodiscard]] Result<PhysicalPosition> outer_position() override;
  [[nodiscard]] Result<bool> is_maximized() override;
  [[nodiscard]] Result<bool> is_minimized() override;
  [[nodiscard]] Result<bool> is_fullscreen() override;
  [[nodiscard]] Result<bool> is_decorated() override;
  [[nodiscard]] Result<bool> is_visible() override;
  Status set_position(PhysicalPosition position) override;
  Status set_size(PhysicalSize inner_size) override;
  [[nodiscard]] Result<std::vector<Monitor>> available_monitors() override;
  [[nodiscard]] bool knows_its_position() const override;
  Status with_webview(std::function<void(engine::Controller&)> routine) override;
  void on_window_event(WindowEventHandler handler) override;

  [[nodiscard]] unsigned long x_window() const { return m_x_window; }
  // The engine address of one of this window's frames, or null.
  // A frame that has not committed a document yet (one whose first answer
  // is a download) gives its parent's: the document that made it.
  [[nodiscard]] const std::string* frame_address(const std::string& frame_id) const {
    std::string id = frame_id;
    for (int depth = 0; depth < 64; ++depth) {
      if (auto found = m_frames.find(id); found != m_frames.end()) return &found->second;
      auto parent = m_frame_parents.find(id);
      if (parent == m_frame_parents.end()) return nullptr;
      id = parent->second;
    }
    return nullptr;
  }
  // The shell's word on a page's notification, to the relay world's
  // context that showed it.
  void notification_event(const std::string& session, int context_id, const std::string& event);
  // Polls the browser for the window's bounds (the browser sends no event
  // for them); reports changes to the listeners.
  void poll_bounds();

 private:
  struct ExecutionContext {
    std::string frame;
    bool relay_world = false;
    bool page_world = false;  // the frame's own (default) world
  };

  void send(std::string_view method, nlohmann::json params = nlohmann::json::object(),
            ReplyHandler on_reply = {});
  void send_on(const std::string& session, std::string_view method, nlohmann::json params = nlohmann::json::object(),
               ReplyHandler on_reply = {});
  // Runs `operation` now when the target is ready, else when it is.
  Status when_ready(std::function<void()> operation);
  void set_up_session(const std::string& session, bool page_session);
  // After a restart of the browser: goes back to the page the window had.
  // False when there is none (the window starts on its first page).
  bool resume_after_restart();
  void add_scripts(const std::string& session, bool page_session);
  void became_ready();
  [[nodiscard]] std::optional<PhysicalPosition> creation_position();
  [[nodiscard]] std::optional<PhysicalSize> asked_inner_size() const;
  // Runs `then` once the browser's device scale is known (device_scale.h).
  void with_device_scale(std::function<void()> then);
  void first_page_loaded();
  void first_page_shown();
  // The page goes to `target` (the navigation handler decides where the
  // engine would not ask it), whether or not routines wait.
  Status load(const url::Url& target);
  // Runs an accepted routine from the event loop.
  void run_routine(std::function<void(engine::Controller&)> routine);
  void set_bounds(nlohmann::json bounds);
  void set_maximized(bool maximized);
  void set_geometry(std::optional<PhysicalPosition> position, std::optional<PhysicalSize> size);
  void apply_bounds(const nlohmann::json& bounds);
  void emit_window_event(const WindowEvent& event);
  void queue_window_event(const WindowEvent& event);
  [[nodiscard]] RequestOrigin request_origin(bool gesture, Requester requester = Requester::Page) const;
  [[nodiscard]] bool recent_input() const;
  // Who asked for a main-frame navigation, by the session the engine's
  // report of it came on (see on_frame_requested_navigation).
  [[nodiscard]] Requester requester_on(const std::string& session) const;
  // The requester noted for a main-frame request of this engine address,
  // used up; Unknown when none was noted.
  [[nodiscard]] Requester take_requested_navigation(const std::string& address);

  void keep_file_choosers(const std::string& session, bool keep);
  // Sessions whose file choosers the browser keeps to itself (true), or lets open.
  std::map<std::string, bool, std::less<>> m_choosers_kept;
  void on_request_paused(const nlohmann::json& params, const std::string& session);
  void on_response_paused(const nlohmann::json& params, const std::string& session);
  // Whether a paused answer is the main frame's document (the window's page).
  [[nodiscard]] bool is_main_document_answer(const nlohmann::json& params, const std::string& session) const;
  // A paused main-frame answer that is a failed load (a server error): the
  // handlers are told at once, and when one of them sends the window
  // elsewhere the answer is dropped before the engine reads it (true).
  // False when the answer goes on as any other.
  bool refuse_failed_answer(const nlohmann::json& params, const std::string& session);
  void on_frame_navigated(const nlohmann::json& params, const std::string& session);
  void on_frame_requested_navigation(const nlohmann::json& params, const std::string& session);
  void on_binding_called(const nlohmann::json& params, const std::string& session);
  void on_request_will_be_sent(const nlohmann::json& params);
  void on_response_received(const nlohmann::json& params);
  void on_loading_failed(const nlohmann::json& params);
  void on_main_frame_stopped_loading();
  void on_crashed();
  void check_renderer_alive();
  void serve_asset(const std::string& session, const std::string& request_id, const url::Url& engine_url);
  void decide_permissions(const url::Url& engine_url, const std::optional<url::Url>& program);
  void reply_to_call(const std::string& session, int context_id, const std::string& reply);
  void deliver(const std::string& session, int context_id, std::string_view receiver, const std::string& message);
  [[nodiscard]] bool notifications_granted(const std::string& session, const std::string& frame_id) const;
  void report_page_load(PageLoadPhase phase);
  void main_load_failed(const std::string& program_address, engine::WebErrorStatus status);
  // The latest context of `frame` in the relay's or the page's world, as
  // (session, id).
  [[nodiscard]] std::optional<std::pair<std::string, int>> frame_context(const std::string& frame, bool relay) const;
  // Tells the window.open of `frame` (still waiting) that its request was
  // refused, then runs `then` at once (also when the frame cannot be told).
  void tell_open_refused(const std::string& frame, std::function<void()> then);
  void on_dialog_opening(const nlohmann::json& params, const std::string& session);
  void on_auth_required(const nlohmann::json& params, const std::string& session);
  void print_frame(const std::string& session, int context_id);
  void edit_in_frame(const std::string& session, const std::string& op);
  // The top frame's device pixel ratio came: a zoom of the browser's is put
  // back to 100 % at once.
  void on_page_scale(double ratio);

  ShellApp& m_app;
  std::string m_label;
  WindowAttributes m_attributes;
  bool m_related = false;
  std::string m_target_id;
  std::string m_session;
  std::vector<std::string> m_frame_sessions;
  std::optional<std::int64_t> m_window_id;
  bool m_ready = false;
  bool m_gone = false;
  bool m_close_reported = false;
  std::vector<std::function<void()>> m_waiting;
  std::vector<std::function<void(engine::Controller&)>> m_waiting_routines;
  StartNavigation m_start;
  std::unique_ptr<EngineView> m_engine;
  std::vector<WindowEventHandler> m_event_handlers;

  // Frames by id (engine addresses), and execution contexts by session and id.
  std::map<std::string, std::string, std::less<>> m_frames;
  std::map<std::string, std::string, std::less<>> m_frame_parents;
  // The session each frame of m_frames was last reported on.
  std::map<std::string, std::string, std::less<>> m_frame_sessions_by_id;
  std::map<std::pair<std::string, int>, ExecutionContext> m_contexts;
  // Main-frame navigations to http(s) addresses that a renderer asked for,
  // with who asked, until their request shows (oldest first, bounded).
  struct RequestedNavigation {
    std::string address;
    Requester requester = Requester::Unknown;
    std::int64_t when_us = 0;
  };
  std::deque<RequestedNavigation> m_requested_navigations;
  // Main-frame document requests by network id: their engine address.
  std::map<std::string, std::string, std::less<>> m_main_requests;
  std::optional<url::Url> m_committed_page;
  std::optional<url::Url> m_opener_page;
  std::string m_main_address;     // the main frame's engine address
  bool m_main_load_failed = false;
  bool m_first_commit_done = false;
  std::string m_first_address;  // the main window's first page (engine address)
  bool m_left_first_page = false;
  bool m_first_page_shown = false;

  // Page script's new-window requests not yet matched with their target.
  struct OpenRequest {
    std::string url;
    std::vector<std::string> features;
    bool user_gesture = false;
  };
  std::vector<OpenRequest> m_open_requests;

  std::string m_user_agent;  // the override, once set
  // The engine's own client hints (navigator.userAgentData), once read.
  nlohmann::json m_engine_hints;
  bool m_reading_hints = false;
  void read_engine_hints(int context_id, const std::string& origin);
  void apply_user_agent();
  // The Permissions-Policy of a granted document: the powerful features
  // for the granted origins only.
  [[nodiscard]] std::string granted_features_policy();
  bool m_browser_keys = true;
  std::vector<std::pair<std::string, std::string>> m_adjustment_scripts;  // session, identifier
  std::uint64_t m_adjustments_generation = 0;
  // Origins whose permissions were decided: granted or denied.
  std::map<std::string, bool, std::less<>> m_permission_origins;

  WindowBounds m_bounds;
  bool m_have_bounds = false;
  // While the geometry the window is created with is being applied: its
  // changes are not reported as the window's moves and resizes.
  bool m_settling = false;
  int m_settle_pending = 0;  // bounds asked of the browser meanwhile, unanswered
  void settle_soon();
  // Geometry operations waiting for the window to show (X11).
  std::vector<std::function<void()>> m_until_mapped;
  bool m_running_until_mapped = false;
  bool m_map_wait_over = false;
  bool wait_until_mapped(std::function<void()> operation);
  void run_until_mapped();
  bool m_decorated = true;
  bool m_page_fullscreen = false;
  WindowBounds m_before_fullscreen;
  bool m_have_before_fullscreen = false;
  bool m_visible = true;
  guint m_poll_source = 0;
  bool m_poll_in_flight = false;
  // A close waits for the window's last bounds where it has no X window to
  // read them from at once.
  bool m_close_asked_bounds = false;
  // The browser's X window for this target (0 until found).
  unsigned long m_x_window = 0;
  // A move that follows the pointer while its primary button is held: the
  // press is the browser's (its pointer grab keeps the window manager from
  // taking the move over), so the shell moves the window itself.
  struct PointerMove {
    std::int32_t pointer_x = 0, pointer_y = 0;  // where it started
    std::int32_t window_x = 0, window_y = 0;    // the outer corner then
    std::int32_t last_x = 0, last_y = 0;
  };
  PointerMove m_move;
  guint m_move_source = 0;
  void follow_pointer();
  void find_x_window();
 public:
  void keep_title();
 private:

  // Ends of the renderer in a row (the portable rule's count).
  CrashLoop m_crash_loop;
  // The last place and size the window had while in the normal state, the
  // address the program last sent the window to, and what a restart of the
  // browser gives the window back.
  WindowBounds m_normal_bounds;
  bool m_have_normal_bounds = false;
  std::optional<url::Url> m_program_asked;
  // The browser has not yet begun the program's last navigation: one it
  // was asked for just before it died is still to go.
  bool m_program_ask_unseen = false;
  bool m_restarting = false;
  bool m_restore_offline = false;
  bool m_restore_maximized = false;
  std::optional<url::Url> m_restore_page;
  // Which of its pages' dialogs (script dialogs, print) may show.
  DialogGate m_dialogs;
  // The main frame's document request under way (engine address).
  std::string m_pending_address;
  // The main frame's last document request whose answer came (network id).
  std::string m_answered_request;
  // The main frame's last document request whose answer was reported as a
  // failed load while it waited (network id).
  std::string m_failed_answer;
  // Counts the events that settle a check of the page's renderer: a check
  // whose number is no longer current has been answered.
  std::uint64_t m_renderer_check = 0;
  // The trusted input last reported by this window's pages, and its number.
  std::int64_t m_last_input_us = 0;
  ZoomWatch m_zoom;
  // The key press of the shell's own that puts a zoom back is no person's
  // input: the relay's note of it, if one comes before this time, is not one.
  std::int64_t m_own_key_until_us = 0;
};

}  // namespace velmoria::shell::chromium
