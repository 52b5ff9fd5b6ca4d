// Notifications shown through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), under the program's
// own identity: its product name as the application, its desktop entry as
// the icon and the "desktop-entry" hint, and a default action, so that a
// click on the notification reaches the program with the activation token
// the service gave for it. No engine types: each backend maps its pages'
// notifications onto keys of this service and acts on its events.
//
// Only the owner of the service's name is heard: no other peer on the bus
// can click or close a notification. Without a session bus or a service a
// notification is not shown (its key reports `shown` false) and nothing
// else happens. Every handler runs on the thread whose default main context
// the program runs (the UI thread), never inside a call of this class.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace velmoria::shell::posix {

struct NotificationIdentity {
  std::string app_name;       // the product's name
  std::string desktop_entry;  // the desktop entry's name without ".desktop"
};

class DesktopNotifications {
 public:
  // A notification of this service; 0 is no notification.
  using Key = std::uint64_t;
  struct Handlers {
    // The service's answer to show(): shown (true), or refused or no
    // service (false: the key is forgotten).
    std::function<void(Key, bool shown)> answered;
    // The user clicked it (its default action); `activation_token` is the
    // one the service sent for the click, or empty.
    std::function<void(Key, const std::string& activation_token)> clicked;
    // The service closed it (expired or dismissed): the key is forgotten.
    std::function<void(Key)> closed;
  };

  DesktopNotifications(NotificationIdentity identity, Handlers handlers);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Asks the service to show a notification; its key, or 0 when there is
  // no session bus (then no handler runs for it).
  [[nodiscard]] Key show(const std::string& summary, const std::string& body);
  // Closes it at the service (the page closed it); no handler runs for it
  // any more. An unknown key does nothing.
  void close(Key key);
  [[nodiscard]] bool holds(Key key) const { return m_shown.count(key) != 0; }

 private:
  struct Shown {
    std::uint32_t server_id = 0;   // 0 while the service has not answered
    std::string activation_token;  // the last one the service sent for it
  };

  [[nodiscard]] GDBusConnection* bus();
  void notified(Key key, std::uint32_t server_id);
  void action_invoked(std::uint32_t server_id, const std::string& action);
  void activation_token(std::uint32_t server_id, const std::string& token);
  void server_closed(std::uint32_t server_id);
  void close_at_service(std::uint32_t server_id);
  [[nodiscard]] std::map<Key, Shown>::iterator find_server_id(std::uint32_t server_id);

  static void on_signal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                        const gchar* signal, GVariant* parameters, gpointer self);

  NotificationIdentity m_identity;
  Handlers m_handlers;
  GDBusConnection* m_bus = nullptr;
  bool m_bus_failed = false;
  guint m_subscription = 0;
  Key m_next_key = 1;
  std::map<Key, Shown> m_shown;
  // Keeps answers to calls still in flight from reaching a gone object.
  std::shared_ptr<DesktopNotifications*> m_alive = std::make_shared<DesktopNotifications*>(this);
};

}  // namespace velmoria::shell::posix
