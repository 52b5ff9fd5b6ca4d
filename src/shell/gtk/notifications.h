// Web notifications of the program's own pages, shown through the desktop's
// notification service (shell/posix/desktop_notifications.h). A click on
// one reaches the page as the notification's click event and raises the
// shell event NOTIFICATION_CLICKED_EVENT, with the activation token the
// service gave for it, so that the program brings its window forward by the
// launcher's rules. Without a session bus or a service, a notification is
// not shown and nothing else happens.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "shell/gtk/compat.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/posix/desktop_notifications.h"

namespace velmoria::shell::gtk {

class ShellApp;

class DesktopNotifications {
 public:
  explicit DesktopNotifications(ShellApp& app);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Shows `notification` of the window labelled `label`.
  void show(const std::string& label, WebKitNotification* notification);

 private:
  using Key = posix::DesktopNotifications::Key;
  struct Shown {
    GObjectPtr<WebKitNotification> notification;
    std::string label;
    gulong closed_handler = 0;
  };

  void clicked(Key key, const std::string& activation_token);
  void server_closed(Key key);
  void page_closed(Key key);
  void forget(std::map<Key, Shown>::iterator it);

  ShellApp& m_app;
  std::map<Key, Shown> m_shown;
  // Keeps the page's close signal from reaching a gone object.
  std::shared_ptr<DesktopNotifications*> m_alive = std::make_shared<DesktopNotifications*>(this);
  posix::DesktopNotifications m_service;
};

}  // namespace velmoria::shell::gtk
