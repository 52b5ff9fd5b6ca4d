// Web notifications of the program's own pages, shown through the desktop's
// notification service (org.freedesktop.Notifications on the session bus).
// A click on one ("default" action) reaches the page as the notification's
// click event and raises the shell event NOTIFICATION_CLICKED_EVENT, with
// the activation token the service gave for it, so that the program brings
// its window forward by the launcher's rules. Without a session bus or a
// service, a notification is not shown and nothing else happens.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "shell/gtk/compat.h"
#include "shell/gtk/gobject_ptr.h"

namespace velmoria::shell::gtk {

class ShellApp;

class DesktopNotifications {
 public:
  explicit DesktopNotifications(ShellApp& app) : m_app(app) {}
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Shows `notification` of the window labelled `label`.
  void show(const std::string& label, WebKitNotification* notification);

 private:
  struct Shown {
    GObjectPtr<WebKitNotification> notification;
    std::string label;
    gulong closed_handler = 0;
    std::uint32_t server_id = 0;      // 0 while the service has not answered
    std::string activation_token;     // the last one the service sent for it
  };

  [[nodiscard]] GDBusConnection* bus();
  void notified(std::uint64_t key, std::uint32_t server_id);
  void action_invoked(std::uint32_t server_id, const std::string& action);
  void activation_token(std::uint32_t server_id, const std::string& token);
  void server_closed(std::uint32_t server_id);
  void page_closed(std::uint64_t key);
  void forget(std::map<std::uint64_t, Shown>::iterator it);
  [[nodiscard]] std::map<std::uint64_t, Shown>::iterator find_server_id(std::uint32_t server_id);

  static void on_signal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                        const gchar* signal, GVariant* parameters, gpointer self);

  ShellApp& m_app;
  GObjectPtr<GDBusConnection> m_bus;
  bool m_bus_failed = false;
  guint m_subscription = 0;
  std::uint64_t m_next_key = 1;
  std::map<std::uint64_t, Shown> m_shown;
  // Keeps answers to calls still in flight from reaching a gone object.
  std::shared_ptr<DesktopNotifications*> m_alive = std::make_shared<DesktopNotifications*>(this);
};

}  // namespace velmoria::shell::gtk
