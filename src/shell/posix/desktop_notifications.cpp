/*
 * Shows notifications over the session bus and maps this class's own keys to the ids the service
 * gives. The first show() connects; each one stores its key and sends an asynchronous Notify,
 * whose reply reaches notified() to record the id or drop the entry. Signals enter through
 * on_signal, which checks their argument types before the entry is looked up by id. Whether an
 * entry is still in the map decides if a handler runs, and handlers are called last, once the map
 * is up to date.
 */
#include "shell/posix/desktop_notifications.h"

#include <utility>

namespace velmoria::shell::posix {

namespace {

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";
constexpr const char* INTERFACE = "org.freedesktop.Notifications";
// The action a click on the notification's body invokes.
constexpr const char* DEFAULT_ACTION = "default";

// Travels with one Notify call until its reply; the weak pointer lets the reply find out whether
// the object still exists.
struct NotifyCall {
  std::weak_ptr<DesktopNotifications*> owner;
  DesktopNotifications::Key key;
};

}  // namespace

DesktopNotifications::DesktopNotifications(NotificationIdentity identity, Handlers handlers)
    : m_identity(std::move(identity)), m_handlers(std::move(handlers)) {}

DesktopNotifications::~DesktopNotifications() {
  *m_alive = nullptr;
  // The subscription holds a raw `this`, so it must end before the object does, and while the
  // connection is still referenced.
  if (m_bus && m_subscription) g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
  if (m_bus) g_object_unref(m_bus);
}

GDBusConnection* DesktopNotifications::bus() {
  // A failed attempt is remembered, so later calls return null at once instead of blocking on the
  // bus again.
  if (m_bus || m_bus_failed) return m_bus;
  GError* error = nullptr;
  m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  if (!m_bus) {
    m_bus_failed = true;
    return nullptr;
  }
  // The sender filter is the service's name; the member is left null, so every signal of the
  // interface arrives and on_signal sorts them by name.
  m_subscription = g_dbus_connection_signal_subscribe(m_bus, SERVICE, INTERFACE, nullptr, PATH, nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
  return m_bus;
}

DesktopNotifications::Key DesktopNotifications::show(const std::string& summary, const std::string& body) {
  GDBusConnection* connection = bus();
  if (!connection) return 0;
  const Key key = m_next_key++;
  // Stored before the call goes out, with server id 0, so that close() can already remove it while
  // the reply is pending.
  m_shown.emplace(key, Shown{});

  GVariantBuilder actions;
  // Actions are a flat list of pairs: the identifier sent back on a click, then its label.
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", DEFAULT_ACTION);
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!m_identity.desktop_entry.empty())
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(m_identity.desktop_entry.c_str()));
  // Texts that are not UTF-8 would make the message invalid: replaced.
  gchar* summary_text = g_utf8_make_valid(summary.c_str(), static_cast<gssize>(summary.size()));
  gchar* body_text = g_utf8_make_valid(body.c_str(), static_cast<gssize>(body.size()));
  // g_variant_new copies the strings and consumes both builders, so the two texts can be freed
  // right after it. The 0 replaces no earlier notification, and -1 leaves the expiry to the
  // service.
  GVariant* parameters =
      g_variant_new("(susssasa{sv}i)", m_identity.app_name.c_str(), guint32{0}, m_identity.desktop_entry.c_str(),
                    summary_text, body_text, &actions, &hints, gint32{-1});
  g_free(summary_text);
  g_free(body_text);
  g_dbus_connection_call(
      connection, SERVICE, PATH, INTERFACE, "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // Frees the call data on every path, also when the owner is gone.
        std::unique_ptr<NotifyCall> call{static_cast<NotifyCall*>(data)};
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error) g_error_free(error);
        // Stays 0 when the call fails, which notified() takes as not shown.
        std::uint32_t id = 0;
        if (reply) {
          g_variant_get(reply, "(u)", &id);
          g_variant_unref(reply);
        }
        if (auto owner = call->owner.lock(); owner && *owner) (*owner)->notified(call->key, id);
      },
      new NotifyCall{m_alive, key});
  return key;
}

void DesktopNotifications::notified(Key key, std::uint32_t server_id) {
  const auto it = m_shown.find(key);
  if (it == m_shown.end()) {
    // Closed while the service was still answering.
    close_at_service(server_id);
    return;
  }
  if (server_id == 0) {
    // No service, or it refused: not shown.
    m_shown.erase(it);
    if (m_handlers.answered) m_handlers.answered(key, false);
    return;
  }
  it->second.server_id = server_id;
  if (m_handlers.answered) m_handlers.answered(key, true);
}

void DesktopNotifications::close(Key key) {
  const auto it = m_shown.find(key);
  if (it == m_shown.end()) return;
  // Read before the erase, which invalidates the iterator. If it is still 0, nothing is sent now;
  // the late reply finds no entry and notified() closes the notification then.
  const std::uint32_t server_id = it->second.server_id;
  m_shown.erase(it);
  close_at_service(server_id);
}

void DesktopNotifications::close_at_service(std::uint32_t server_id) {
  if (server_id == 0 || !m_bus) return;
  g_dbus_connection_call(m_bus, SERVICE, PATH, INTERFACE, "CloseNotification", g_variant_new("(u)", server_id),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

std::map<DesktopNotifications::Key, DesktopNotifications::Shown>::iterator DesktopNotifications::find_server_id(
    std::uint32_t server_id) {
  // Entries still waiting for their reply all hold 0, so an id of 0 would match one of those.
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
  // Copied out because the handler may call close(), which would invalidate the iterator.
  const Key key = it->first;
  // A token is handed out once: a second click without a new token passes an empty one. The entry
  // itself stays until it is closed.
  const std::string token = std::exchange(it->second.activation_token, {});
  if (m_handlers.clicked) m_handlers.clicked(key, token);
}

void DesktopNotifications::server_closed(std::uint32_t server_id) {
  const auto it = find_server_id(server_id);
  if (it == m_shown.end()) return;
  const Key key = it->first;
  m_shown.erase(it);
  if (m_handlers.closed) m_handlers.closed(key);
}

void DesktopNotifications::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  const std::string name = signal ? signal : "";
  try {
    // The type check comes first because g_variant_get requires a format that matches the value.
    if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const gchar* action = nullptr;
      // "&s" borrows the text from `parameters`; it is copied into a std::string for the call.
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

}  // namespace velmoria::shell::posix
