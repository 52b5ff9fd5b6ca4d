#include "app/navigation.h"

#include "app/offline_fallback.h"
#include "app/trusted_origins.h"

namespace velmoria::app {

std::atomic<std::uint64_t> POPUP_COUNTER{0};
std::atomic<std::uint64_t> LAST_LAUNCH_GESTURE{0};

bool may_launch(const shell::RequestOrigin& origin) {
  // Unasked, only the program's own page launches; asked, whoever asks
  // gets one launch for the gesture, the program's own page too (one
  // click must not hand out a burst).
  if (origin.gesture == 0) return origin.page && is_trusted_url(*origin.page);
  std::uint64_t last = LAST_LAUNCH_GESTURE.load();
  while (last < origin.gesture) {
    if (LAST_LAUNCH_GESTURE.compare_exchange_weak(last, origin.gesture)) return true;
  }
  return false;
}

bool is_local_file_url(const url::Url& url) noexcept {
  for (std::string_view scheme : LOCAL_FILE_SCHEMES) {
    if (url.scheme() == scheme) return true;
  }
  return false;
}

void open_externally(shell::Application& app, const url::Url& url) {
  if (is_local_file_url(url)) return;
  shell::Opener* opener = app.opener();
  if (opener == nullptr) return;
  (void)opener->open_url(url.href());
}

bool on_main_navigation(shell::Application& app, const url::Url& target,
                        const shell::RequestOrigin& origin) {
  // The offline page runs with the built-in pages' rights and retries its
  // "to": only the fallback sends the window there.
  if (is_offline_page_url(target)) return OFFLINE_ADDRESSES.contains(target);
  if (is_trusted_url(target)) return true;
  const std::string_view scheme = target.scheme();
  if (scheme == "data" || scheme == "blob") return true;
  if (scheme == "https" || scheme == "about") return true;
  if (may_launch(origin)) open_externally(app, target);
  return false;
}

shell::WindowAttributes popup_window_attributes(shell::Application& app, std::string label,
                                                shell::NewWindowFeatures features) {
  shell::WindowAttributes attributes;
  attributes.label = label;
  attributes.url = shell::WebViewUrl::external("about:blank");
  attributes.inner_size = features.size;
  attributes.position = features.position;
  attributes.environment = std::move(features.environment);
  attributes.visible = false;
  attributes.on_navigation = [context = PopupNavigationContext{&app, std::move(label)}](
                                 const url::Url& target, const shell::RequestOrigin& origin) {
    return on_popup_navigation(context, target, origin);
  };
  return attributes;
}

shell::NewWindowDecision on_new_window_requested(shell::Application& app,
                                                 const url::Url& requested,
                                                 shell::NewWindowFeatures features) {
  if (requested.scheme() != "about") {
    if (may_launch(features.origin)) open_externally(app, requested);
    return shell::NewWindowDecision::refuse();
  }
  // Checked before a number is taken: a refused request tries no window.
  if (open_hidden_popups(app) >= MAX_HIDDEN_POPUPS) return shell::NewWindowDecision::refuse();
  const std::uint64_t number = POPUP_COUNTER.fetch_add(1, std::memory_order_seq_cst);
  std::string label{POPUP_LABEL_PREFIX};
  label += std::to_string(number);
  auto built = app.create_window(popup_window_attributes(app, label, std::move(features)));
  if (!built.ok() || !built.value()) return shell::NewWindowDecision::refuse();
  std::shared_ptr<shell::Window> popup = std::move(built).value();
  shell::Application* handle = &app;
  if (!app.run_after(POPUP_BLANK_LIFETIME,
                     [handle, label]() { on_popup_lifetime_over(*handle, label); })
           .ok()) {
    // A pop-up whose life cannot be bounded is not kept.
    (void)popup->close();
    return shell::NewWindowDecision::refuse();
  }
  return shell::NewWindowDecision::use(std::move(popup));
}

std::size_t open_hidden_popups(shell::Application& app) {
  std::size_t count = 0;
  for (const auto& window : app.windows()) {
    if (window && window->label().starts_with(POPUP_LABEL_PREFIX)) ++count;
  }
  return count;
}

void on_popup_lifetime_over(shell::Application& app, std::string_view label) {
  // A pop-up that passed a real address on has closed already; one still
  // open has stayed on about content all this time.
  if (auto popup = app.get_window(label)) (void)popup->close();
}

void close_hidden_popups(shell::Application& app) {
  for (const auto& window : app.windows()) {
    if (window && window->label().starts_with(POPUP_LABEL_PREFIX)) (void)window->close();
  }
}

void on_main_window_destroyed(shell::Application& app) {
  shell::Application* handle = &app;
  // A pop-up about to pass its address on has the grace to do so; one that
  // cannot be timed is closed now (no one could close it later).
  if (!app.run_after(POPUP_GRACE_AFTER_MAIN, [handle]() { close_hidden_popups(*handle); }).ok())
    close_hidden_popups(app);
}

shell::DownloadDecision on_main_download(const shell::DownloadRequest& request) {
  using shell::DownloadDecision;
  if (!request.page || !is_trusted_url(*request.page)) return DownloadDecision::Cancel;
  if (!request.requester || !is_trusted_url(*request.requester)) return DownloadDecision::Cancel;
  if (!request.source) return DownloadDecision::Cancel;
  if (request.referrer && !is_trusted_url(*request.referrer)) return DownloadDecision::Cancel;
  if (is_trusted_url(*request.source)) return DownloadDecision::Save;
  // A blob: URL names the origin of the document that made it.
  if (request.source->scheme() == "blob") {
    const auto origin = url::Url::parse(request.source->path());
    if (origin && is_trusted_url(*origin)) return DownloadDecision::Save;
  }
  return DownloadDecision::Cancel;
}

bool on_popup_navigation(const PopupNavigationContext& context, const url::Url& target,
                         const shell::RequestOrigin& origin) {
  if (target.scheme() == "about") return true;
  if (context.app == nullptr) return false;
  if (may_launch(origin)) open_externally(*context.app, target);
  if (auto popup = context.app->get_window(context.label)) (void)popup->close();
  return false;
}

void on_main_page_load(shell::Window& window, const url::Url& current, shell::PageLoadPhase phase) {
  if (phase == shell::PageLoadPhase::Started && !is_trusted_url(current)) {
    (void)window.set_decorations(true);
  }
}

}  // namespace velmoria::app
