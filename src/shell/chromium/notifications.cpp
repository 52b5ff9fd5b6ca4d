/*
 * Keeps a table of the notifications on show, by the desktop service's key, and turns the
 * service's answers into events for the page behind each key. An entry is made once the service
 * has given a key, and goes when the service reports a failure or a close, or when the page closes
 * it. An answer whose key has no entry is dropped.
 */
#include "shell/chromium/notifications.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "shell/chromium/shell_app.h"
#include "shell/chromium/shell_window.h"

namespace velmoria::shell::chromium {

PageNotifications::PageNotifications(ShellApp& app)
    : m_app(app),
      m_service({app.context().product_name, app.context().desktop_entry},
                {[this](Key key, bool shown) {
                   const auto it = m_shown.find(key);
                   if (it == m_shown.end()) return;
                   // Copied, as the erase below destroys the entry while deliver still needs it.
                   const PageNotification page = it->second;
                   if (!shown) m_shown.erase(it);
                   deliver(page, shown ? "show" : "error");
                 },
                 [this](Key key, const std::string& token) {
                   const auto it = m_shown.find(key);
                   if (it == m_shown.end()) return;
                   const PageNotification page = it->second;
                   // Set first, so that the token is in place when the page and the program hear
                   // of the click.
                   if (!token.empty()) m_app.set_activation_token(token);
                   deliver(page, "click");
                   m_app.emit(NOTIFICATION_CLICKED_EVENT, nlohmann::json(page.label).dump());
                 },
                 [this](Key key) {
                   const auto it = m_shown.find(key);
                   if (it == m_shown.end()) return;
                   const PageNotification page = it->second;
                   m_shown.erase(it);
                   deliver(page, "close");
                 }}) {}

// Searches by value, since a page's request does not carry the service's key; the id alone would
// not do, as it counts only within its context.
std::map<PageNotifications::Key, PageNotification>::iterator PageNotifications::find(const PageNotification& page) {
  for (auto it = m_shown.begin(); it != m_shown.end(); ++it) {
    const PageNotification& shown = it->second;
    if (shown.id == page.id && shown.context_id == page.context_id && shown.session == page.session &&
        shown.label == page.label)
      return it;
  }
  return m_shown.end();
}

void PageNotifications::show(PageNotification page, const std::string& title, const std::string& body) {
  // The same notification once more (a page that replays its request): one.
  if (find(page) != m_shown.end()) return;
  const Key key = m_service.show(title, body);
  if (key == 0) {
    deliver(page, "error");
    return;
  }
  m_shown.emplace(key, std::move(page));
}

void PageNotifications::close(const PageNotification& page) {
  const auto it = find(page);
  if (it == m_shown.end()) return;
  const Key key = it->first;
  // Erased before the service is told, so that a close it reports back finds no entry and sends
  // the page no event.
  m_shown.erase(it);
  m_service.close(key);
}

void PageNotifications::deliver(const PageNotification& page, std::string_view type) {
  if (auto window = m_app.find_window(page.label))
    window->notification_event(page.session, page.context_id,
                               nlohmann::json{{"id", page.id}, {"type", std::string(type)}}.dump());
}

}  // namespace velmoria::shell::chromium
