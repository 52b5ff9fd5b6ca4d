/*
 * Passes the page's notifications to the desktop service and keeps each shown one in a map under
 * the key the service gave. Clicks, closings and failed shows come back from the service by that
 * key, while a closing by the page arrives through the engine's signal. Whichever side closes a
 * notification, its entry is erased first and the other side is told afterwards, so a late or
 * echoed report finds no entry and stops.
 */
#include "shell/gtk/notifications.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "shell/gtk/shell_app.h"

namespace velmoria::shell::gtk {

namespace {

// Signal data, deleted together with its closure. The weak owner has expired once the object is
// gone and holds null from the start of its destructor, so the handler tests both.
struct ClosedSignal {
  std::weak_ptr<DesktopNotifications*> owner;
  std::uint64_t key;
};

posix::NotificationIdentity identity_of(const ShellApp& app) {
  return {app.context().product_name, app.context().desktop_entry};
}

}  // namespace

DesktopNotifications::DesktopNotifications(ShellApp& app)
    : m_app(app),
      m_service(identity_of(app),
                {[this](Key key, bool shown) {
                   // A failed show drops the entry without closing the engine's notification.
                   if (shown) return;
                   if (const auto it = m_shown.find(key); it != m_shown.end()) forget(it);
                 },
                 [this](Key key, const std::string& token) { clicked(key, token); },
                 [this](Key key) { server_closed(key); }}) {}

DesktopNotifications::~DesktopNotifications() {
  *m_alive = nullptr;
  while (!m_shown.empty()) forget(m_shown.begin());
}

void DesktopNotifications::show(const std::string& label, WebKitNotification* notification) {
  if (!notification) return;
  const gchar* title = webkit_notification_get_title(notification);
  const gchar* body = webkit_notification_get_body(notification);
  const Key key = m_service.show(title ? title : "", body ? body : "");
  if (key == 0) return;
  Shown shown;
  shown.notification = GObjectPtr<WebKitNotification>::retain(notification);
  shown.label = label;
  // The page closing its notification (or the engine replacing it by tag).
  shown.closed_handler = g_signal_connect_data(
      notification, "closed",
      G_CALLBACK(+[](WebKitNotification*, gpointer data) {
        auto* signal = static_cast<ClosedSignal*>(data);
        if (auto owner = signal->owner.lock(); owner && *owner) (*owner)->page_closed(signal->key);
      }),
      new ClosedSignal{m_alive, key}, +[](gpointer data, GClosure*) { delete static_cast<ClosedSignal*>(data); },
      GConnectFlags{});
  m_shown.emplace(key, std::move(shown));
}

void DesktopNotifications::clicked(Key key, const std::string& activation_token) {
  const auto it = m_shown.find(key);
  if (it == m_shown.end()) return;
  // Copied, because the page's click handler may close the notification, and page_closed then
  // erases this entry.
  const std::string label = it->second.label;
  if (!activation_token.empty()) m_app.set_activation_token(activation_token);
  // Keep it alive through the page's click handler, which may close it.
  const GObjectPtr<WebKitNotification> notification = it->second.notification;
  webkit_notification_clicked(notification.get());
  m_app.emit(NOTIFICATION_CLICKED_EVENT, nlohmann::json(label).dump());
}

void DesktopNotifications::server_closed(Key key) {
  const auto it = m_shown.find(key);
  if (it == m_shown.end()) return;
  const GObjectPtr<WebKitNotification> notification = it->second.notification;
  // Disconnects the closed handler first; otherwise the close below would come back through
  // page_closed and ask the service to close the key again.
  forget(it);
  // The page's close event.
  webkit_notification_close(notification.get());
}

void DesktopNotifications::page_closed(Key key) {
  const auto it = m_shown.find(key);
  if (it == m_shown.end()) return;
  forget(it);
  m_service.close(key);
}

// Disconnects before the erase, which may drop the last reference to the notification. The
// iterator is invalid afterwards.
void DesktopNotifications::forget(std::map<Key, Shown>::iterator it) {
  if (it->second.closed_handler && it->second.notification)
    g_signal_handler_disconnect(it->second.notification.get(), it->second.closed_handler);
  m_shown.erase(it);
}

}  // namespace velmoria::shell::gtk
