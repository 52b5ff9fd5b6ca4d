// The engine contract over one WebView2 controller: the controller, its web
// view and the optional ICoreWebView2_11, the settings object with
// Settings2/3/6 found by QueryInterface, and the permission, context-menu
// and navigation-completed events as the program's handlers see them. Every
// HRESULT the engine returns is passed through unchanged.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "shell/start_navigation.h"
#include "shell/win32/com_ptr.h"

namespace velmoria::shell::win32 {

class EngineSettings final : public engine::SettingsObject,
                             public engine::Settings2,
                             public engine::Settings3,
                             public engine::Settings6 {
 public:
  explicit EngineSettings(ComPtr<ICoreWebView2Settings> settings) : m_settings(std::move(settings)) {}

  engine::HResult put_IsStatusBarEnabled(bool enabled) override;
  engine::HResult query_Settings2(engine::Settings2** out) override;
  engine::HResult query_Settings3(engine::Settings3** out) override;
  engine::HResult query_Settings6(engine::Settings6** out) override;
  engine::HResult get_UserAgent(std::u16string* user_agent) override;
  engine::HResult put_UserAgent(std::u16string_view user_agent) override;
  engine::HResult put_AreBrowserAcceleratorKeysEnabled(bool enabled) override;
  engine::HResult put_IsSwipeNavigationEnabled(bool enabled) override;

 private:
  ComPtr<ICoreWebView2Settings> m_settings;
  ComPtr<ICoreWebView2Settings2> m_settings2;
  ComPtr<ICoreWebView2Settings3> m_settings3;
  ComPtr<ICoreWebView2Settings6> m_settings6;
};

class EngineView final : public engine::Controller, public engine::WebView, public engine::WebView11 {
 public:
  // `start`, the window's navigations that wait for its routines, outlives
  // this object (null: none wait).
  EngineView(ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> web_view,
             StartNavigation* start = nullptr)
      : m_controller(std::move(controller)), m_web_view(std::move(web_view)), m_start(start),
        m_self(std::make_shared<EngineView*>(this)) {}
  ~EngineView() { detach(); }
  EngineView(const EngineView&) = delete;
  EngineView& operator=(const EngineView&) = delete;

  // The web view is being closed: every later call fails.
  void detach() noexcept;

  // A load of the current page failed without the engine's saying so (its
  // process ended in a loop): the navigation-completed handlers hear of it
  // as of a failed navigation with `status`. True when there was a handler.
  bool report_failed_load(engine::WebErrorStatus status);

  // engine::Controller
  engine::HResult get_CoreWebView2(engine::WebView** web_view) override;
  // engine::WebView
  engine::HResult get_Settings(engine::SettingsObject** settings) override;
  engine::HResult add_PermissionRequested(engine::PermissionRequestedHandler handler,
                                          engine::EventRegistrationToken* token) override;
  engine::HResult add_NavigationCompleted(engine::NavigationCompletedHandler handler,
                                          engine::EventRegistrationToken* token) override;
  engine::HResult Navigate(std::u16string_view uri) override;
  engine::HResult get_Source(std::u16string* uri) override;
  engine::HResult query_WebView11(engine::WebView11** out) override;
  // engine::WebView11
  engine::HResult add_ContextMenuRequested(engine::ContextMenuRequestedHandler handler,
                                           engine::EventRegistrationToken* token) override;

 private:
  ComPtr<ICoreWebView2Controller> m_controller;
  ComPtr<ICoreWebView2> m_web_view;
  ComPtr<ICoreWebView2_11> m_web_view11;
  StartNavigation* m_start;
  std::unique_ptr<EngineSettings> m_settings;
  std::vector<engine::NavigationCompletedHandler> m_navigation_handlers;
  // What the engine's handler objects reach this object through: null once
  // it is detached, so an event raised after that finds no sender.
  std::shared_ptr<EngineView*> m_self;
};

// The argument objects as the contract has them, over the engine's own for
// the length of one event (tests drive these with objects of their own).
class PermissionArgs final : public engine::PermissionRequestedEventArgs {
 public:
  explicit PermissionArgs(ICoreWebView2PermissionRequestedEventArgs* args) : m_args(args) {}
  engine::HResult get_Uri(std::u16string* uri) override;
  engine::HResult put_State(engine::PermissionState state) override;

 private:
  ICoreWebView2PermissionRequestedEventArgs* m_args;
};

class ContextMenuTargetView final : public engine::ContextMenuTarget {
 public:
  explicit ContextMenuTargetView(ComPtr<ICoreWebView2ContextMenuTarget> target) : m_target(std::move(target)) {}
  engine::HResult get_IsEditable(bool* editable) override;
  engine::HResult get_HasSelection(bool* has_selection) override;

 private:
  ComPtr<ICoreWebView2ContextMenuTarget> m_target;
};

class ContextMenuArgs final : public engine::ContextMenuRequestedEventArgs {
 public:
  explicit ContextMenuArgs(ICoreWebView2ContextMenuRequestedEventArgs* args) : m_args(args) {}
  engine::HResult get_ContextMenuTarget(engine::ContextMenuTarget** target) override;
  engine::HResult put_Handled(bool handled) override;

 private:
  ICoreWebView2ContextMenuRequestedEventArgs* m_args;
  std::unique_ptr<ContextMenuTargetView> m_target;
};

class NavigationCompletedArgs final : public engine::NavigationCompletedEventArgs {
 public:
  explicit NavigationCompletedArgs(ICoreWebView2NavigationCompletedEventArgs* args) : m_args(args) {}
  engine::HResult get_IsSuccess(bool* success) override;
  engine::HResult get_WebErrorStatus(engine::WebErrorStatus* status) override;

 private:
  ICoreWebView2NavigationCompletedEventArgs* m_args;
};

}  // namespace velmoria::shell::win32
