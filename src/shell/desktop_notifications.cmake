# Notifications through the desktop's notification service on the session
# bus (POSIX desktops): the program's identity, the default action and the
# activation token of a click. Linked by the Linux backends, which map their
# pages' notifications onto it.
if(UNIX AND VELMORIA_BUILD_SHELL)
  pkg_check_modules(SESSION_BUS REQUIRED IMPORTED_TARGET gio-2.0)
  add_library(velmoria_shell_desktop_notifications STATIC
    ${CMAKE_CURRENT_LIST_DIR}/posix/desktop_notifications.cpp)
  target_include_directories(velmoria_shell_desktop_notifications PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(velmoria_shell_desktop_notifications PUBLIC PkgConfig::SESSION_BUS)
endif()
