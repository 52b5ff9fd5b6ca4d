// The stand-in engine on its own, through the loader's entry points and the
// SDK's interfaces as a backend uses them: it must count references right,
// answer queries as scripted, answer asynchronously, and carry out a load
// in the engine's order, or the backend's tests on it prove nothing.
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "callback.h"
#include "standin.h"

namespace velmoria::test::standin {
namespace {

using EnvironmentDone = ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using ControllerDone = ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;

// Tests share one process-wide engine, so SetUp resets it and takes an object-count baseline. The
// helpers then follow the order a backend must use: environment, controller, web view. Creation
// completes only when the thread's message loop runs, so the two make_ helpers pump before they
// return.
class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine().reset();
    // Counted after the reset and before the test makes anything, so later checks compare with
    // this baseline and not with zero.
    m_before = engine().live_objects();
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"standin-test-parent";
    // The result is not checked because, from the second test in the same process on, the class is
    // already registered and the call fails while the class stays usable. A real failure shows up
    // as a null window below.
    RegisterClassW(&window_class);
    // WS_OVERLAPPEDWINDOW does not include WS_VISIBLE, so the window exists as a parent for
    // controllers without appearing on screen.
    parent = CreateWindowExW(0, L"standin-test-parent", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no controller is created
    // with a null parent.
    ASSERT_NE(parent, nullptr);
  }
  void TearDown() override {
    // Runs whatever is still queued while the parent window exists; destroying the window first
    // would let that work meet a dead handle.
    pump();
    DestroyWindow(parent);
    // A test fails if it reached something the engine does not implement. The streamed front() is
    // evaluated only when the expectation fails, so it is not called on an empty list.
    EXPECT_TRUE(engine().unimplemented().empty()) << engine().unimplemented().front();
  }

  // An environment through the loader, as a backend makes it.
  Ref<ICoreWebView2Environment> make_environment() {
    // Filled in by the completion handler, which captures it by reference, so the loop has to run
    // before this function returns. If creation fails, the caller gets an empty Ref; the checks
    // here are EXPECT because ASSERT cannot be used in a function that returns a value.
    Ref<ICoreWebView2Environment> made;
    auto done = callback<EnvironmentDone, HRESULT, ICoreWebView2Environment*>(
        [&](HRESULT hr, ICoreWebView2Environment* environment) {
          EXPECT_EQ(hr, S_OK);
          // The pointer is only lent for the duration of the callback, so it has to be put in a
          // Ref to outlive it.
          made = Ref<ICoreWebView2Environment>(environment);
          return S_OK;
        });
    EXPECT_EQ(CreateCoreWebView2EnvironmentWithOptions(nullptr, L"C:\\data", nullptr, done.get()), S_OK);
    pump();
    return made;
  }

  // A controller in `environment` (made now, with the loop run).
  Ref<ICoreWebView2Controller> make_controller(ICoreWebView2Environment* environment) {
    // Same pattern as make_environment: the handler writes to this local, and the pump below has
    // to deliver the answer before the return. A failed creation leaves it empty.
    Ref<ICoreWebView2Controller> made;
    auto done = callback<ControllerDone, HRESULT, ICoreWebView2Controller*>(
        [&](HRESULT hr, ICoreWebView2Controller* controller) {
          EXPECT_EQ(hr, S_OK);
          made = Ref<ICoreWebView2Controller>(controller);
          return S_OK;
        });
    // S_OK here means only that the request was accepted; the result of the creation comes through
    // the handler's HRESULT.
    EXPECT_EQ(environment->CreateCoreWebView2Controller(parent, done.get()), S_OK);
    pump();
    return made;
  }

  // Returns a counted reference that the caller must let go before checking object counts. Once
  // the controller has been closed the getter still succeeds but gives null, so the Ref is then
  // empty.
  Ref<ICoreWebView2> webview_of(ICoreWebView2Controller* controller) {
    Ref<ICoreWebView2> webview;
    EXPECT_EQ(controller->get_CoreWebView2(webview.put()), S_OK);
    return webview;
  }

  HWND parent = nullptr;
  // Live engine objects at the start of the test; a test that released everything must get back to
  // this number.
  std::size_t m_before = 0;
};

TEST_F(StandinTest, TheLoaderAnswersLaterOnTheThreadsLoopAndKeepsWhatItWasGiven) {
  bool called = false;
  Ref<ICoreWebView2Environment> kept;
  // Written out here and not taken from make_environment, because the test has to look at the
  // state between the call and the pump.
  auto done = callback<EnvironmentDone, HRESULT, ICoreWebView2Environment*>(
      [&](HRESULT hr, ICoreWebView2Environment* environment) {
        called = true;
        EXPECT_EQ(hr, S_OK);
        kept = Ref<ICoreWebView2Environment>(environment);
        return S_OK;
      });
  ASSERT_EQ(CreateCoreWebView2EnvironmentWithOptions(nullptr, L"C:\\users\\ann\\data", nullptr, done.get()), S_OK);
  EXPECT_FALSE(called);  // never from inside the call
  pump();
  EXPECT_TRUE(called);
  ASSERT_EQ(engine().environments().size(), 1u);
  EXPECT_EQ(engine().environments()[0]->creation().user_data_folder, L"C:\\users\\ann\\data");
  EXPECT_FALSE(engine().environments()[0]->creation().had_options);
  // The cast turns the engine's own object into the interface pointer the handler received, so the
  // two addresses can be compared.
  EXPECT_EQ(static_cast<ICoreWebView2Environment*>(engine().environments()[0]), kept.get());
  // Once nobody holds it, it is gone.
  kept.reset();
  // The handler in `done` is still alive at this point, so the equality holds only because
  // handlers made with callback() are not part of the count.
  EXPECT_EQ(engine().live_objects(), m_before);
  EXPECT_TRUE(engine().environments().empty());
}

TEST_F(StandinTest, WithoutARuntimeBothEntryPointsSayFileNotFound) {
  engine().set_runtime_installed(false);
  // Starts as a non-null junk value so that the null check below proves the failing call wrote to
  // the out parameter.
  LPWSTR version = reinterpret_cast<LPWSTR>(1);
  EXPECT_EQ(GetAvailableCoreWebView2BrowserVersionString(nullptr, &version), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(version, nullptr);
  bool called = false;
  auto done = callback<EnvironmentDone, HRESULT, ICoreWebView2Environment*>([&](HRESULT, ICoreWebView2Environment*) {
    called = true;
    return S_OK;
  });
  // With no runtime the failure is returned at once, and the pump afterwards shows that the
  // handler is not called as well. A caller has to handle both ways of failing: this return value
  // and the HRESULT given to the handler.
  EXPECT_EQ(CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, done.get()),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  pump();
  EXPECT_FALSE(called);

  engine().set_runtime_installed(true);
  ASSERT_EQ(GetAvailableCoreWebView2BrowserVersionString(nullptr, &version), S_OK);
  EXPECT_EQ(std::wstring(version), L"120.0.2210.91");
  // The string is allocated for the caller, who frees it with the COM task allocator; this holds
  // for the other LPWSTR getters used below too.
  CoTaskMemFree(version);
}

TEST_F(StandinTest, EveryObjectGoesWhenItsLastReferenceDoes) {
  {
    // The inner scope makes the Refs go away before the counts are checked; they are released in
    // reverse order, settings first and the environment last.
    auto environment = make_environment();
    auto controller = make_controller(environment.get());
    ASSERT_TRUE(controller);
    auto webview = webview_of(controller.get());
    Ref<ICoreWebView2Settings> settings;
    ASSERT_EQ(webview->get_Settings(settings.put()), S_OK);
    Ref<ICoreWebView2Settings6> settings6;
    ASSERT_EQ(settings->QueryInterface(iid_of<ICoreWebView2Settings6>(), reinterpret_cast<void**>(settings6.put())),
              S_OK);
    // The Settings interfaces derive from one another in a single chain, so the newer pointer
    // converts to the base one, and equal addresses mean the query returned the same object and
    // not a copy.
    EXPECT_EQ(static_cast<ICoreWebView2Settings*>(settings6.get()), settings.get());  // one object
    // Four objects are held here: environment, controller, web view and settings. settings6 is a
    // second reference to the settings object and adds none. The check is a lower bound, so the
    // engine may keep further objects of its own.
    EXPECT_GE(engine().live_objects(), m_before + 4);
    EXPECT_EQ(engine().webviews().size(), 1u);
  }
  // The name of a leaked kind is looked up only if the check fails, so begin() is not dereferenced
  // when it passes.
  EXPECT_EQ(engine().live_objects(), m_before) << engine().live_by_kind().begin()->first;
  EXPECT_TRUE(engine().webviews().empty());
  EXPECT_TRUE(engine().controllers().empty());
}

TEST_F(StandinTest, AQueryIsAnsweredAsScripted) {
  auto environment = make_environment();
  auto controller = make_controller(environment.get());
  auto webview = webview_of(controller.get());
  Ref<ICoreWebView2Settings> settings;
  ASSERT_EQ(webview->get_Settings(settings.put()), S_OK);
  auto query = [&](REFIID iid, void** out) { return settings->QueryInterface(iid, out); };

  // Three different scripts on one object: the interface is absent, the query succeeds but gives
  // null, and the query fails with a chosen code. A backend has to cope with the second one, since
  // checking the HRESULT alone does not catch it.
  engine().remove_interface("ICoreWebView2Settings6");
  engine().query_gives_null("ICoreWebView2Settings2");
  engine().fail_query("ICoreWebView2Settings3", E_ACCESSDENIED);
  // Junk again, so that the null check after the refused query proves the out pointer was cleared.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(query(iid_of<ICoreWebView2Settings6>(), &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // The later interfaces of the chain go with it; the earlier ones stay.
  EXPECT_EQ(query(iid_of<ICoreWebView2Settings9>(), &object), E_NOINTERFACE);
  // Settings5 comes before the removed Settings6 in the chain, so it is still found, even though
  // the scripts for 2 and 3 are in force: a script for one of those applies to a query for that
  // interface itself.
  ASSERT_EQ(query(iid_of<ICoreWebView2Settings5>(), &object), S_OK);
  // A successful query hands over a reference, and `object` is a raw pointer, so it has to be
  // released by hand or the settings object would leak.
  static_cast<IUnknown*>(object)->Release();
  // After the release the pointer is stale and non-null; setting it again makes it plain that the
  // null below is written by the query that returns S_OK.
  object = reinterpret_cast<void*>(1);
  EXPECT_EQ(query(iid_of<ICoreWebView2Settings2>(), &object), S_OK);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(query(iid_of<ICoreWebView2Settings3>(), &object), E_ACCESSDENIED);
  // No script is involved here: a settings object simply does not offer the controller's
  // interface.
  EXPECT_EQ(query(iid_of<ICoreWebView2Controller>(), &object), E_NOINTERFACE);
  // The closing parenthesis is part of the prefix, so only the query for Settings6 itself matches;
  // the one for Settings9 is logged under its own name.
  EXPECT_EQ(engine().calls_starting("QueryInterface(ICoreWebView2Settings6) -> absent").size(), 1u);
}

TEST_F(StandinTest, AMadeUpFailureReturnsItsCodeAndChangesNothing) {
  auto environment = make_environment();
  auto controller = make_controller(environment.get());
  auto webview = webview_of(controller.get());
  Ref<ICoreWebView2Settings> settings;
  ASSERT_EQ(webview->get_Settings(settings.put()), S_OK);
  // Failures are scripted by the "Interface::method" name that also appears in the call log, so
  // the string has to match exactly.
  engine().fail("ICoreWebView2Settings::put_IsStatusBarEnabled", E_UNEXPECTED);
  EXPECT_EQ(settings->put_IsStatusBarEnabled(FALSE), E_UNEXPECTED);
  // The setting was TRUE before and the refused call asked for FALSE, so TRUE here proves that
  // nothing was stored. The put_IsScriptEnabled call below is the counterpart: it has no script
  // and its value does change.
  EXPECT_EQ(engine().webviews()[0]->settings().value("IsStatusBarEnabled"), TRUE);
  EXPECT_EQ(settings->put_IsScriptEnabled(FALSE), S_OK);
  EXPECT_EQ(engine().webviews()[0]->settings().value("IsScriptEnabled"), FALSE);
  // A log entry holds the call, its argument and its result; 0x8000FFFF is E_UNEXPECTED. Failed
  // calls are logged as well.
  EXPECT_EQ(engine().calls_starting("ICoreWebView2Settings::put_IsStatusBarEnabled"),
            std::vector<std::string>{"ICoreWebView2Settings::put_IsStatusBarEnabled(FALSE) -> 0x8000FFFF"});

  // From a given call on: the first passes, the second fails.
  engine().fail("ICoreWebView2Settings::put_AreDevToolsEnabled", E_ACCESSDENIED, 1);
  // The last argument of fail() above is the number of calls let through first, here 1. This call
  // stores FALSE; the next asks for TRUE and is refused, so the value stays FALSE. Opposite
  // arguments are needed to tell the two calls apart.
  EXPECT_EQ(settings->put_AreDevToolsEnabled(FALSE), S_OK);
  EXPECT_EQ(settings->put_AreDevToolsEnabled(TRUE), E_ACCESSDENIED);
  EXPECT_EQ(engine().webviews()[0]->settings().value("AreDevToolsEnabled"), FALSE);

  engine().fail("controller creation", E_ABORT);
  // Starts as S_OK so that a handler that is not called cannot pass for the expected E_ABORT.
  HRESULT completed = S_OK;
  auto done = callback<ControllerDone, HRESULT, ICoreWebView2Controller*>([&](HRESULT hr, ICoreWebView2Controller* c) {
    completed = hr;
    EXPECT_EQ(c, nullptr);
    return S_OK;
  });
  // This scripted failure arrives late: the call itself still returns S_OK, and the error reaches
  // the handler from the loop together with a null controller.
  EXPECT_EQ(environment->CreateCoreWebView2Controller(parent, done.get()), S_OK);
  pump();
  EXPECT_EQ(completed, E_ABORT);
}

TEST_F(StandinTest, HandlersAreHeldUntilRemovedOrTheControllerCloses) {
  auto environment = make_environment();
  auto controller = make_controller(environment.get());
  auto webview = webview_of(controller.get());
  std::vector<std::wstring> seen;
  auto handler = callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                          ICoreWebView2NavigationStartingEventArgs*>(
      [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        seen.emplace_back(uri);
        CoTaskMemFree(uri);
        return args->put_Cancel(TRUE);
      });
  EventRegistrationToken first{}, second{};
  ASSERT_EQ(webview->add_NavigationStarting(handler.get(), &first), S_OK);
  // The same handler is registered twice on purpose: each registration gets its own token and its
  // own reference, and each is called.
  ASSERT_EQ(webview->add_NavigationStarting(handler.get(), &second), S_OK);
  EXPECT_NE(first.value, second.value);
  // One reference is held by the test's Ref and one by each of the two registrations: 1 + 2 = 3.
  // Removing the first gives 2, and Close drops the other, leaving 1.
  EXPECT_EQ(handler->references(), 3u);
  WebView& view = *engine().webviews()[0];
  // raise_ calls the handlers before it returns, so no pump is needed. Both run although the first
  // has already cancelled, which is why `seen` has two entries.
  EXPECT_TRUE(view.raise_navigation_starting(L"https://a.example/")->cancelled());
  EXPECT_EQ(seen.size(), 2u);
  ASSERT_EQ(webview->remove_NavigationStarting(first), S_OK);
  EXPECT_EQ(handler->references(), 2u);
  ASSERT_EQ(controller->Close(), S_OK);
  EXPECT_EQ(handler->references(), 1u);
  Ref<ICoreWebView2> after;
  // After Close the getter still returns S_OK but gives no web view, so a caller must check the
  // pointer and not only the result.
  EXPECT_EQ(controller->get_CoreWebView2(after.put()), S_OK);
  EXPECT_FALSE(after);
}

// The order of a load as the engine raises it, with the resource filter
// answering the document.
TEST_F(StandinTest, ALoadGoesStepByStepAndACancelledOneEndsWithStatusFourteen) {
  auto environment = make_environment();
  auto controller = make_controller(environment.get());
  auto webview = webview_of(controller.get());
  std::vector<std::string> order;
  bool cancel = false;
  // One variable takes the token of every registration below and is overwritten each time; that
  // works because none of them is removed singly, and Close at the end drops them.
  EventRegistrationToken token{};
  auto starting = callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                           ICoreWebView2NavigationStartingEventArgs*>(
      [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        order.push_back("starting");
        return cancel ? args->put_Cancel(TRUE) : S_OK;
      });
  webview->add_NavigationStarting(starting.get(), &token);
  auto resource = callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                           ICoreWebView2WebResourceRequestedEventArgs*>(
      [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        order.push_back("resource");
        // SHCreateMemStream returns a reference that already belongs to the caller, so it is
        // adopted; taking another would leak the stream. The length 5 covers "<p>hi" without its
        // terminating zero.
        Ref<IStream> body = Ref<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>("<p>hi"), 5));
        Ref<ICoreWebView2WebResourceResponse> response;
        EXPECT_EQ(environment->CreateWebResourceResponse(body.get(), 200, L"OK", L"Content-Type: text/html",
                                                         response.put()),
                  S_OK);
        return args->put_Response(response.get());
      });
  webview->add_WebResourceRequested(resource.get(), &token);
  auto loading = callback<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>(
      [&](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
        order.push_back("loading");
        return S_OK;
      });
  webview->add_ContentLoading(loading.get(), &token);
  auto completed = callback<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                            ICoreWebView2NavigationCompletedEventArgs*>(
      [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        BOOL success = FALSE;
        COREWEBVIEW2_WEB_ERROR_STATUS status{};
        args->get_IsSuccess(&success);
        args->get_WebErrorStatus(&status);
        // Gives "completed" on success and "failed " plus the status number otherwise, such as
        // "failed 14", so one list can check both the order and the outcome.
        order.push_back(std::string(success ? "completed" : "failed ") + (success ? "" : std::to_string(status)));
        return S_OK;
      });
  webview->add_NavigationCompleted(completed.get(), &token);
  // Registering the handler is not enough: the resource event is raised only for addresses that
  // match a filter. The later load of velmoria.com falls outside this one, so it gives no
  // "resource" step.
  ASSERT_EQ(webview->AddWebResourceRequestedFilter(L"http://velmoria.localhost/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
            S_OK);

  ASSERT_EQ(webview->Navigate(L"http://velmoria.localhost/index.html"), S_OK);
  EXPECT_TRUE(order.empty());  // later, from the loop
  pump();
  EXPECT_EQ(order, (std::vector<std::string>{"starting", "resource", "loading", "completed"}));
  WebView& view = *engine().webviews()[0];
  EXPECT_EQ(view.source(), L"http://velmoria.localhost/index.html");
  ASSERT_EQ(view.served().size(), 1u);
  EXPECT_EQ(view.served()[0]->response()->body(), "<p>hi");
  // The response was made with "Content-Type", so finding it in lower case shows that header names
  // are matched without regard to case.
  EXPECT_EQ(view.served()[0]->response()->header(L"content-type"), L"text/html");

  order.clear();
  cancel = true;
  ASSERT_EQ(webview->Navigate(L"https://elsewhere.example/"), S_OK);
  pump();
  EXPECT_EQ(order, (std::vector<std::string>{"starting", "failed 14"}));
  // A cancelled navigation leaves the previous document in place, so the source is still that of
  // the first load.
  EXPECT_EQ(view.source(), L"http://velmoria.localhost/index.html");

  order.clear();
  cancel = false;
  engine().set_online(false);
  ASSERT_EQ(webview->Navigate(L"https://velmoria.com/"), S_OK);
  pump();
  // Unlike the cancelled load, the offline one gets past "starting" and still raises "loading"
  // before it ends with a failure status.
  EXPECT_EQ(order, (std::vector<std::string>{"starting", "loading", "failed 13"}));
  // A malformed address is refused by the call itself; nothing is queued, so there is no pump
  // here.
  EXPECT_EQ(webview->Navigate(L"not a uri"), E_INVALIDARG);
  // Closing now drops the handlers while the locals they capture by reference still exist.
  controller->Close();
}

TEST_F(StandinTest, ANewWindowMustComeFromTheRequestersEnvironmentAndADeferralHoldsTheEngineBack) {
  // Two environments are needed so that `same` and `foreign` differ only in the one that made
  // them.
  auto environment = make_environment();
  auto other_environment = make_environment();
  auto controller = make_controller(environment.get());
  auto webview = webview_of(controller.get());
  auto same = make_controller(environment.get());
  auto foreign = make_controller(other_environment.get());
  Ref<ICoreWebView2Deferral> deferral;
  HRESULT foreign_answer = S_OK;
  EventRegistrationToken token{};
  auto handler = callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                          ICoreWebView2NewWindowRequestedEventArgs*>(
      [&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        // The refusal is stored and checked after the raise. The handler goes on to take a
        // deferral, so the request stays open once it returns.
        foreign_answer = args->put_NewWindow(webview_of(foreign.get()).get());
        return args->GetDeferral(deferral.put());
      });
  webview->add_NewWindowRequested(handler.get(), &token);

  // The first web view made, which belongs to `controller`; the handler above is registered on it,
  // so the raise has to go through this one.
  WebView& view = *engine().webviews()[0];
  auto args = view.raise_new_window_requested(L"about:blank");
  EXPECT_EQ(foreign_answer, E_INVALIDARG);
  EXPECT_TRUE(args->deferral_taken());
  EXPECT_FALSE(args->deferral_completed());
  EXPECT_EQ(args->new_window(), nullptr);
  // The window is supplied after the handler has returned, which counts only because the deferral
  // is still open. The refused attempt left new_window() null, so this is the first one stored.
  ASSERT_EQ(args->put_NewWindow(webview_of(same.get()).get()), S_OK);
  ASSERT_EQ(deferral->Complete(), S_OK);
  EXPECT_TRUE(args->deferral_completed());
  ASSERT_NE(args->new_window(), nullptr);
  // The load into the supplied window is queued, so its source can be checked only after the loop
  // has run.
  pump();
  EXPECT_EQ(args->new_window()->source(), L"about:blank");  // the engine loaded it
  EXPECT_EQ(view.windows_of_its_own(), 0);

  // Neither a window nor handled: the engine opens one of its own.
  webview->remove_NewWindowRequested(token);
  view.raise_new_window_requested(L"https://x.example/");
  // The count goes from 0 to 1 here: with the handler removed, nobody supplies a window or marks
  // the request handled.
  EXPECT_EQ(view.windows_of_its_own(), 1);
  for (auto* c : {controller.get(), same.get(), foreign.get()}) c->Close();
}

TEST_F(StandinTest, FramesReportTheirOwnDocumentAndPermissionsReachTheWebViewUnlessHandled) {
  auto environment = make_environment();
  auto controller = make_controller(environment.get());
  auto webview = webview_of(controller.get());
  Ref<ICoreWebView2_4> webview4;
  ASSERT_EQ(webview->QueryInterface(iid_of<ICoreWebView2_4>(), reinterpret_cast<void**>(webview4.put())), S_OK);
  Ref<ICoreWebView2Frame> created;
  EventRegistrationToken token{};
  auto frame_created = callback<ICoreWebView2FrameCreatedEventHandler, ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs*>(
      [&](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) { return args->get_Frame(created.put()); });
  webview4->add_FrameCreated(frame_created.get(), &token);
  std::wstring message_source, message_json, message_string;
  int webview_permissions = 0;
  auto on_permission = callback<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                ICoreWebView2PermissionRequestedEventArgs*>(
      [&](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*) {
        ++webview_permissions;
        return S_OK;
      });
  webview->add_PermissionRequested(on_permission.get(), &token);

  WebView& view = *engine().webviews()[0];
  // FrameCreated is raised inside add_frame, so the handler has to be registered before this call,
  // and `created` can be checked straight after it without a pump.
  auto frame = view.add_frame(L"ads", L"https://ads.example/frame");
  ASSERT_TRUE(created);
  Ref<ICoreWebView2Frame3> frame3;
  ASSERT_EQ(created->QueryInterface(iid_of<ICoreWebView2Frame3>(), reinterpret_cast<void**>(frame3.put())), S_OK);
  auto on_message = callback<ICoreWebView2FrameWebMessageReceivedEventHandler, ICoreWebView2Frame*,
                             ICoreWebView2WebMessageReceivedEventArgs*>(
      [&](ICoreWebView2Frame*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR source = nullptr;
        args->get_Source(&source);
        message_source = source;
        CoTaskMemFree(source);
        LPWSTR json = nullptr;
        args->get_WebMessageAsJson(&json);
        message_json = json;
        CoTaskMemFree(json);
        LPWSTR text = nullptr;
        message_string = SUCCEEDED(args->TryGetWebMessageAsString(&text)) ? text : L"<none>";
        CoTaskMemFree(text);
        return S_OK;
      });
  frame3->add_WebMessageReceived(on_message.get(), &token);
  bool deny = true;
  auto on_frame_permission = callback<ICoreWebView2FramePermissionRequestedEventHandler, ICoreWebView2Frame*,
                                      ICoreWebView2PermissionRequestedEventArgs2*>(
      [&](ICoreWebView2Frame*, ICoreWebView2PermissionRequestedEventArgs2* args) {
        // Returning without setting Handled is what passes the request on to the web view's own
        // handler.
        if (!deny) return S_OK;
        args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
        return args->put_Handled(TRUE);
      });
  frame3->add_PermissionRequested(on_frame_permission.get(), &token);

  frame->post_message(L"{\"x\":1}");
  EXPECT_EQ(message_source, L"https://ads.example/frame");
  EXPECT_EQ(message_string, L"<none>");
  frame->post_string(L"say \"hi\"\n");
  EXPECT_EQ(message_string, L"say \"hi\"\n");
  EXPECT_EQ(message_json, L"\"say \\\"hi\\\"\\u000a\"");
  EXPECT_EQ(frame->request_permission(COREWEBVIEW2_PERMISSION_KIND_CAMERA)->state(), COREWEBVIEW2_PERMISSION_STATE_DENY);
  // The frame's handler set Handled, so the web view's was not called; the next request leaves it
  // unset and the count becomes 1.
  EXPECT_EQ(webview_permissions, 0);
  deny = false;
  frame->request_permission(COREWEBVIEW2_PERMISSION_KIND_MICROPHONE);
  EXPECT_EQ(webview_permissions, 1);
  controller->Close();
}

TEST_F(StandinTest, AChallengeGetsTheDialogUnlessCancelledOrAnsweredAndADeferralHoldsItBack) {
  auto environment = make_environment();
  auto controller = make_controller(environment.get());
  auto webview = webview_of(controller.get());
  Ref<ICoreWebView2_10> webview10;
  ASSERT_EQ(webview->QueryInterface(iid_of<ICoreWebView2_10>(), reinterpret_cast<void**>(webview10.put())), S_OK);
  // Chooses what the one registered handler does; the test changes it before a raise, and the
  // handler reads it by reference.
  enum class Answer { Nothing, Cancel, CancelWithCredentials, Credentials, Defer } answer = Answer::Nothing;
  std::wstring seen_uri, seen_challenge;
  Ref<ICoreWebView2Deferral> deferral;
  auto handler = callback<ICoreWebView2BasicAuthenticationRequestedEventHandler, ICoreWebView2*,
                          ICoreWebView2BasicAuthenticationRequestedEventArgs*>(
      [&](ICoreWebView2*, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
        LPWSTR text = nullptr;
        args->get_Uri(&text);
        seen_uri = text;
        CoTaskMemFree(text);
        args->get_Challenge(&text);
        seen_challenge = text;
        CoTaskMemFree(text);
        // Starts as TRUE so that the check below proves the getter wrote FALSE.
        BOOL cancel = TRUE;
        EXPECT_EQ(args->get_Cancel(&cancel), S_OK);
        EXPECT_FALSE(cancel);  // false until a handler sets it
        Ref<ICoreWebView2BasicAuthenticationResponse> response;
        if (HRESULT hr = args->get_Response(response.put()); FAILED(hr) || !response) return E_POINTER;
        switch (answer) {
          case Answer::Nothing:
            return S_OK;
          case Answer::CancelWithCredentials:
            // Fills in a user name first and then falls through to the cancel, so the request
            // carries both and shows which one counts.
            response->put_UserName(L"me");
            [[fallthrough]];
          case Answer::Cancel:
            return args->put_Cancel(TRUE);
          case Answer::Credentials:
            // A password alone, with no user name, is enough for the request to count as answered
            // with credentials.
            return response->put_Password(L"secret");
          case Answer::Defer:
            return args->GetDeferral(deferral.put());
        }
        return S_OK;
      });
  EventRegistrationToken token{};
  ASSERT_EQ(webview10->add_BasicAuthenticationRequested(handler.get(), &token), S_OK);
  WebView& view = *engine().webviews()[0];

  EXPECT_EQ(view.raise_basic_authentication_requested(L"https://velmoria.com/a", L"Digest realm=\"r\"")->outcome(),
            AuthOutcome::Dialog);
  EXPECT_EQ(seen_uri, L"https://velmoria.com/a");
  EXPECT_EQ(seen_challenge, L"Digest realm=\"r\"");
  answer = Answer::Cancel;
  EXPECT_EQ(view.raise_basic_authentication_requested(L"https://velmoria.com/b")->outcome(), AuthOutcome::Cancelled);
  // Cancel wins: the response is ignored.
  answer = Answer::CancelWithCredentials;
  EXPECT_EQ(view.raise_basic_authentication_requested(L"https://velmoria.com/c")->outcome(), AuthOutcome::Cancelled);
  answer = Answer::Credentials;
  EXPECT_EQ(view.raise_basic_authentication_requested(L"https://velmoria.com/d")->outcome(), AuthOutcome::Credentials);
  answer = Answer::Defer;
  auto held = view.raise_basic_authentication_requested(L"http://proxy.corp:3128/");
  EXPECT_EQ(held->outcome(), AuthOutcome::Pending);
  // The decision is made after the handler has returned; the outcome stays Pending until the
  // deferral completes and only then becomes Cancelled.
  ASSERT_EQ(held->put_Cancel(TRUE), S_OK);
  ASSERT_EQ(deferral->Complete(), S_OK);
  EXPECT_EQ(held->outcome(), AuthOutcome::Cancelled);
  // Five challenges so far and one dialog: the first was left alone, two were cancelled, one was
  // answered and the deferred one was cancelled.
  EXPECT_EQ(view.authentication_dialogs(), 1);

  // No handler: the engine asks the person.
  webview10->remove_BasicAuthenticationRequested(token);
  EXPECT_EQ(view.raise_basic_authentication_requested(L"https://other.example/")->outcome(), AuthOutcome::Dialog);
  EXPECT_EQ(view.authentication_dialogs(), 2);
  controller->Close();
}

TEST_F(StandinTest, AScreenCaptureIsTheFramesFirstAndCancelledMeansNoPicker) {
  auto environment = make_environment();
  auto controller = make_controller(environment.get());
  auto webview = webview_of(controller.get());
  Ref<ICoreWebView2_27> webview27;
  ASSERT_EQ(webview->QueryInterface(iid_of<ICoreWebView2_27>(), reinterpret_cast<void**>(webview27.put())), S_OK);
  std::vector<std::wstring> seen;  // "frame:" or "view:" and the asking document
  // Gives the address of the document that asked, or an empty string if a step fails, so a failure
  // shows as a bare "view:" or "frame:" in the list. The frame info is checked for null besides
  // the HRESULT.
  auto source_of = [](ICoreWebView2ScreenCaptureStartingEventArgs* args) {
    Ref<ICoreWebView2FrameInfo> info;
    LPWSTR text = nullptr;
    if (FAILED(args->get_OriginalSourceFrameInfo(info.put())) || !info || FAILED(info->get_Source(&text))) return std::wstring();
    std::wstring source = text;
    CoTaskMemFree(text);
    return source;
  };
  bool frame_handles = false, view_cancels = false;
  auto on_view = callback<ICoreWebView2ScreenCaptureStartingEventHandler, ICoreWebView2*,
                          ICoreWebView2ScreenCaptureStartingEventArgs*>(
      [&](ICoreWebView2*, ICoreWebView2ScreenCaptureStartingEventArgs* args) {
        seen.push_back(L"view:" + source_of(args));
        return view_cancels ? args->put_Cancel(TRUE) : S_OK;
      });
  EventRegistrationToken token{};
  ASSERT_EQ(webview27->add_ScreenCaptureStarting(on_view.get(), &token), S_OK);
  WebView& view = *engine().webviews()[0];
  auto frame = view.add_frame(L"ads", L"https://ads.example/frame");
  auto on_frame = callback<ICoreWebView2FrameScreenCaptureStartingEventHandler, ICoreWebView2Frame*,
                           ICoreWebView2ScreenCaptureStartingEventArgs*>(
      [&](ICoreWebView2Frame*, ICoreWebView2ScreenCaptureStartingEventArgs* args) {
        seen.push_back(L"frame:" + source_of(args));
        return frame_handles ? args->put_Handled(TRUE) : S_OK;
      });
  ASSERT_EQ(frame->add_ScreenCaptureStarting(on_frame.get(), &token), S_OK);

  // Neither handler sets anything, so both are asked, the frame's first, and the picker opens. The
  // source is the frame's document in both entries, even when the web view's handler is the one
  // asked.
  EXPECT_EQ(frame->request_screen_capture()->outcome(), CaptureOutcome::Picker);
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"frame:https://ads.example/frame", L"view:https://ads.example/frame"}));
  // Handled in the frame's handler: the web view's is not asked, and
  // Handled alone refuses nothing.
  seen.clear();
  frame_handles = true;
  // Set together with frame_handles so that a call to the web view's handler would turn the
  // outcome into Refused; Picker shows that it was skipped.
  view_cancels = true;
  EXPECT_EQ(frame->request_screen_capture()->outcome(), CaptureOutcome::Picker);
  EXPECT_EQ(seen, std::vector<std::wstring>{L"frame:https://ads.example/frame"});
  // Cancelled: no picker.
  frame_handles = false;
  EXPECT_EQ(frame->request_screen_capture()->outcome(), CaptureOutcome::Refused);
  // Asked for by the web view's own document, so only the web view's handler is involved, and it
  // still cancels.
  EXPECT_EQ(view.request_screen_capture()->outcome(), CaptureOutcome::Refused);
  // Four requests, two pickers: the first two opened one and the last two were refused.
  EXPECT_EQ(view.capture_pickers(), 2);
  controller->Close();
}

TEST_F(StandinTest, AScriptDialogReachesTheHostOnlyWhileTheEnginesOwnAreOff) {
  auto environment = make_environment();
  auto controller = make_controller(environment.get());
  auto webview = webview_of(controller.get());
  Ref<ICoreWebView2Deferral> deferral;
  bool defer = false;
  auto handler = callback<ICoreWebView2ScriptDialogOpeningEventHandler, ICoreWebView2*,
                          ICoreWebView2ScriptDialogOpeningEventArgs*>(
      [&](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
        // Tested before the kind, so a deferred dialog gets no answer from the handler and stays
        // open until the test completes it.
        if (defer) return args->GetDeferral(deferral.put());
        COREWEBVIEW2_SCRIPT_DIALOG_KIND kind{};
        args->get_Kind(&kind);
        // Only prompts are accepted; returning without Accept is how a confirm is declined.
        if (kind != COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT) return S_OK;
        LPWSTR text = nullptr;
        args->get_DefaultText(&text);
        const std::wstring answer = std::wstring(text) + L"!";
        CoTaskMemFree(text);
        // The answer is copied into a local first because the default text has to be freed; it is
        // set before Accept, which settles the dialog.
        args->put_ResultText(answer.c_str());
        return args->Accept();
      });
  EventRegistrationToken token{};
  ASSERT_EQ(webview->add_ScriptDialogOpening(handler.get(), &token), S_OK);
  WebView& view = *engine().webviews()[0];
  // The engine's own dialogs are on by default: the host is not asked.
  auto own = view.raise_script_dialog(L"https://velmoria.com/", COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, L"?", L"x");
  EXPECT_EQ(own->outcome(), DialogOutcome::EngineDialog);
  EXPECT_EQ(view.engine_dialogs(), 1);
  // Goes straight to the web view's settings object; from here on dialogs are sent to the handler.
  ASSERT_EQ(view.settings().put_AreDefaultScriptDialogsEnabled(FALSE), S_OK);
  auto prompt = view.raise_script_dialog(L"https://velmoria.com/", COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, L"?", L"x");
  EXPECT_EQ(prompt->outcome(), DialogOutcome::Answered);
  // The default text "x" with the handler's "!" added gives "x!".
  EXPECT_EQ(prompt->prompt_result(), std::optional<std::wstring>(L"x!"));
  // Not accepted: confirm false, prompt null.
  auto confirm = view.raise_script_dialog(L"https://velmoria.com/", COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, L"?");
  // Answered means only that the page's script may go on; whether the person said yes is in
  // accepted(), which is false here.
  EXPECT_EQ(confirm->outcome(), DialogOutcome::Answered);
  EXPECT_FALSE(confirm->accepted());
  // A deferral holds the page's script until it completes.
  defer = true;
  auto held = view.raise_script_dialog(L"https://velmoria.com/", COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, L"!");
  EXPECT_EQ(held->outcome(), DialogOutcome::Pending);
  ASSERT_EQ(deferral->Complete(), S_OK);
  EXPECT_EQ(held->outcome(), DialogOutcome::Answered);
  // Still 1, from the first prompt: the three dialogs raised after the setting was turned off all
  // went to the host.
  EXPECT_EQ(view.engine_dialogs(), 1);
  controller->Close();
}

}  // namespace
}  // namespace velmoria::test::standin
