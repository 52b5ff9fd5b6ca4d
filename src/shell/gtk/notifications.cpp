#include "shell/gtk/notifications.h"

#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/gtk/shell_app.h"

namespace velmoria::shell::gtk {

namespace {

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";
constexpr const char* INTERFACE = "org.freedesktop.Notifications";
// The action a click on the notification's body invokes.
constexpr const char* DEFAULT_ACTION = "default";

struct NotifyCall {
  std::weak_ptr<DesktopNotifications*> owner;
  std::uint64_t key;
};

}  // namespace

DesktopNotifications::~DesktopNotifications() {
  *m_alive = nullptr;
  if (m_bus && m_subscription) g_dbus_connection_signal_unsubscribe(m_bus.get(), m_subscription);
  while (!m_shown.empty()) forget(m_shown.begin());
}

GDBusConnection* DesktopNotifications::bus() {
  if (m_bus || m_bus_failed) return m_bus.get();
  GError* raw = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  GErrorPtr error{raw};
  if (!connection) {
    m_bus_failed = true;
    return nullptr;
  }
  m_bus = GObjectPtr<GDBusConnection>::adopt(connection);
  // Only the owner of the service's name is heard: no other peer on the bus
  // can click a notification.
  m_subscription = g_dbus_connection_signal_subscribe(m_bus.get(), SERVICE, INTERFACE, nullptr, PATH,
                                                      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
                                                      this, nullptr);
  return m_bus.get();
}

void DesktopNotifications::show(const std::string& label, WebKitNotification* notification) {
  if (!notification) return;
  GDBusConnection* connection = bus();
  if (!connection) return;
  const std::uint64_t key = m_next_key++;
  Shown shown;
  shown.notification = GObjectPtr<WebKitNotification>::retain(notification);
  shown.label = label;
  // The page closing its notification (or the engine replacing it by tag).
  shown.closed_handler = g_signal_connect_data(
      notification, "closed",
      G_CALLBACK(+[](WebKitNotification*, gpointer data) {
        auto* call = static_cast<NotifyCall*>(data);
        if (auto owner = call->owner.lock(); owner && *owner) (*owner)->page_closed(call->key);
      }),
      new NotifyCall{m_alive, key},
      +[](gpointer data, GClosure*) { delete static_cast<NotifyCall*>(data); }, GConnectFlags{});
  m_shown.emplace(key, std::move(shown));

  const Context& context = m_app.context();
  const gchar* title = webkit_notification_get_title(notification);
  const gchar* body = webkit_notification_get_body(notification);
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", DEFAULT_ACTION);
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!context.desktop_entry.empty())
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(context.desktop_entry.c_str()));
  GVariant* parameters = g_variant_new(
      "(susssasa{sv}i)", context.product_name.c_str(), guint32{0}, context.desktop_entry.c_str(),
      title ? title : "", body ? body : "", &actions, &hints, gint32{-1});
  g_dbus_connection_call(
      connection, SERVICE, PATH, INTERFACE, "Notify", parameters, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<NotifyCall> call{static_cast<NotifyCall*>(data)};
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
        GErrorPtr error{raw};
        std::uint32_t id = 0;
        if (reply) {
          g_variant_get(reply, "(u)", &id);
          g_variant_unref(reply);
        }
        if (auto owner = call->owner.lock(); owner && *owner) (*owner)->notified(call->key, id);
      },
      new NotifyCall{m_alive, key});
}

void DesktopNotifications::notified(std::uint64_t key, std::uint32_t server_id) {
  const auto it = m_shown.find(key);
  if (it == m_shown.end()) {
    // Closed by the page while the service was still answering.
    if (server_id != 0 && m_bus)
      g_dbus_connection_call(m_bus.get(), SERVICE, PATH, INTERFACE, "CloseNotification",
                             g_variant_new("(u)", server_id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                             nullptr, nullptr, nullptr);
    return;
  }
  if (server_id == 0) {
    // No service, or it refused: not shown.
    forget(it);
    return;
  }
  it->second.server_id = server_id;
}

std::map<std::uint64_t, DesktopNotifications::Shown>::iterator DesktopNotifications::find_server_id(
    std::uint32_t server_id) {
  if (server_id == 0) return m_shown.end();
  for (auto it = m_shown.begin(); it != m_shown.end(); ++it) {
    if (it->second.server_id == server_id) return it;
  }
  return m_shown.end();
}

void DesktopNotifications::activation_token(std::uint32_t server_id, const std::string& token) {
  if (const auto it = find_server_id(server_id); it != m_shown.end()) it->second.activation_token = token;
}

void DesktopNotifications::action_invoked(std::uint32_t server_id, const std::string& action) {
  const auto it = find_server_id(server_id);
  if (it == m_shown.end() || action != DEFAULT_ACTION) return;
  const std::string label = it->second.label;
  if (!it->second.activation_token.empty()) m_app.set_activation_token(it->second.activation_token);
  // Keep it alive through the page's click handler, which may close it.
  const GObjectPtr<WebKitNotification> notification = it->second.notification;
  webkit_notification_clicked(notification.get());
  m_app.emit(NOTIFICATION_CLICKED_EVENT, nlohmann::json(label).dump());
}

void DesktopNotifications::server_closed(std::uint32_t server_id) {
  const auto it = find_server_id(server_id);
  if (it == m_shown.end()) return;
  const GObjectPtr<WebKitNotification> notification = it->second.notification;
  forget(it);
  // The page's close event.
  webkit_notification_close(notification.get());
}

void DesktopNotifications::page_closed(std::uint64_t key) {
  const auto it = m_shown.find(key);
  if (it == m_shown.end()) return;
  const std::uint32_t server_id = it->second.server_id;
  forget(it);
  if (server_id != 0 && m_bus)
    g_dbus_connection_call(m_bus.get(), SERVICE, PATH, INTERFACE, "CloseNotification",
                           g_variant_new("(u)", server_id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
}

void DesktopNotifications::forget(std::map<std::uint64_t, Shown>::iterator it) {
  if (it->second.closed_handler && it->second.notification)
    g_signal_handler_disconnect(it->second.notification.get(), it->second.closed_handler);
  m_shown.erase(it);
}

void DesktopNotifications::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  const std::string name = signal ? signal : "";
  try {
    if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const gchar* action = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &action);
      self->action_invoked(id, action ? action : "");
    } else if (name == "ActivationToken" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const gchar* token = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &token);
      self->activation_token(id, token ? token : "");
    } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      guint32 id = 0;
      guint32 reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      self->server_closed(id);
    }
  } catch (...) {
    // A failure inside a bus callback is dropped.
  }
}

}  // namespace velmoria::shell::gtk
