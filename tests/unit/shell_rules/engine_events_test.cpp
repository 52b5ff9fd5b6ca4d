/*
 * Checks how registered handlers are called for permission, context menu and navigation events,
 * and what is handed back to the backend. Each test adds handlers to one EngineEvents object and
 * then raises events on it directly; the handlers run during that call, so results can be read
 * straight afterwards. Handlers answer through the argument object they are given, and what they
 * put there decides the return value. Only the sender pointer comes from the fake engine.
 */
#include "shell/engine_events.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fake/fake_engine.h"

namespace velmoria::shell {
namespace {

using engine::HR_E_FAIL;
using engine::HR_E_INVALIDARG;
using engine::HR_E_POINTER;
using engine::HR_S_OK;
using engine::HResult;
using engine::PermissionState;

// Members are initialized in the order declared: the sender is taken from the engine, and the
// events object is built with that sender, so the three must stay in this order.
class EngineEventsTest : public ::testing::Test {
 protected:
  fake::FakeEngine m_engine;
  engine::WebView* m_sender = &m_engine.web_view();
  EngineEvents m_events{m_sender};
};

// Builds a handler that notes the address it was given and then puts `state`. `seen` is optional;
// when given, it must outlive the handler, which keeps only the pointer.
engine::PermissionRequestedHandler put_state(PermissionState state, std::vector<std::string>* seen = nullptr) {
  return [state, seen](engine::WebView*, engine::PermissionRequestedEventArgs* args) {
    std::u16string uri;
    if (args->get_Uri(&uri) != HR_S_OK) return HR_E_FAIL;
    if (seen) seen->push_back(engine::to_utf8(uri));
    return args->put_State(state);
  };
}

TEST_F(EngineEventsTest, PermissionIsDefaultWithoutHandlers) {
  EXPECT_FALSE(m_events.has_permission_handlers());
  // No handler means no state is put, so the result is the default and not a refusal.
  EXPECT_EQ(m_events.permission_requested("https://meet.velmoria.net/"), PermissionState::Default);
}

// The handlers run in order with the sender and the page's address; the
// last state put wins, and one that throws neither stops the others nor
// escapes.
TEST_F(EngineEventsTest, PermissionHandlersRunInOrderAndTheLastStateWins) {
  std::vector<std::string> seen;
  std::vector<engine::WebView*> senders;
  m_events.add(put_state(PermissionState::Allow, &seen), nullptr);
  m_events.add([](engine::WebView*, engine::PermissionRequestedEventArgs*) -> HResult {
    throw std::runtime_error("handler fault");
  }, nullptr);
  m_events.add([&senders](engine::WebView* sender, engine::PermissionRequestedEventArgs*) {
    senders.push_back(sender);
    return HR_S_OK;
  }, nullptr);
  // The first handler puts Allow, the second throws and the third puts nothing, so Allow stands.
  // The Deny handler added next runs last and overrides it for the second event.
  EXPECT_EQ(m_events.permission_requested("https://meet.velmoria.net/room"), PermissionState::Allow);
  m_events.add(put_state(PermissionState::Deny, &seen), nullptr);
  EXPECT_EQ(m_events.permission_requested("https://velmoria.com/"), PermissionState::Deny);
  // One entry from the first event, when only the Allow handler recorded, and two from the second,
  // when the Deny handler did so as well.
  EXPECT_EQ(seen, (std::vector<std::string>{"https://meet.velmoria.net/room", "https://velmoria.com/",
                                            "https://velmoria.com/"}));
  // Two entries, one per event, show that the handler after the throwing one ran both times.
  EXPECT_EQ(senders, (std::vector<engine::WebView*>{m_sender, m_sender}));
}

TEST_F(EngineEventsTest, PermissionArgsRejectAStateOutsideTheContract) {
  PermissionArgs args{"https://velmoria.com/"};
  EXPECT_EQ(args.put_State(PermissionState::Deny), HR_S_OK);
  // 7 lies outside the permission states. The call is refused and the earlier Deny stays in place,
  // so a bad value cannot change an answer already given.
  EXPECT_EQ(args.put_State(static_cast<PermissionState>(7)), HR_E_INVALIDARG);
  EXPECT_EQ(args.state(), PermissionState::Deny);
  // A null output pointer gives an error code instead of a write through it.
  EXPECT_EQ(args.get_Uri(nullptr), HR_E_POINTER);
}

TEST_F(EngineEventsTest, ContextMenuHandlersSeeTheTargetAndDecideWhetherTheEngineShowsOne) {
  struct Case {
    bool editable;
    bool selection;
  };
  // The handler takes over every menu but the one over editable text.
  m_events.add([](engine::WebView*, engine::ContextMenuRequestedEventArgs* args) {
    engine::ContextMenuTarget* target = nullptr;
    bool editable = false;
    if (args->get_ContextMenuTarget(&target) != HR_S_OK || !target) return HR_E_FAIL;
    if (target->get_IsEditable(&editable) != HR_S_OK) return HR_E_FAIL;
    return args->put_Handled(!editable);
  }, nullptr);
  std::vector<std::pair<bool, bool>> seen;
  // Runs after the first handler has already put its answer, and must still see the same target.
  // It puts nothing itself, so the first handler's answer stands.
  m_events.add([&seen](engine::WebView*, engine::ContextMenuRequestedEventArgs* args) {
    engine::ContextMenuTarget* target = nullptr;
    bool editable = false;
    bool selection = false;
    (void)args->get_ContextMenuTarget(&target);
    (void)target->get_IsEditable(&editable);
    (void)target->get_HasSelection(&selection);
    seen.emplace_back(editable, selection);
    return HR_S_OK;
  }, nullptr);
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    // The result is true when a handler took the menu over. It follows `editable` alone here; the
    // selection varies only to show that it is passed on.
    EXPECT_EQ(m_events.context_menu_handled(c.editable, c.selection), !c.editable)
        << c.editable << c.selection;
  }
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{false, false}, {true, false}, {false, true}, {true, true}}));
}

TEST_F(EngineEventsTest, AHandlerAddedWhileAnEventIsRaisedIsAskedFromTheNextEventOn) {
  int late_calls = 0;
  m_events.add([&](engine::WebView*, engine::NavigationCompletedEventArgs*) {
    // Adds to the handler list while that list is being run, which must neither disturb the round
    // in progress nor extend it.
    m_events.add([&late_calls](engine::WebView*, engine::NavigationCompletedEventArgs*) {
      ++late_calls;
      return HR_S_OK;
    }, nullptr);
    return HR_S_OK;
  }, nullptr);
  m_events.navigation_succeeded();
  EXPECT_EQ(late_calls, 0);
  m_events.navigation_succeeded();
  // The second event runs the handler added during the first. It also adds another one, which is
  // not yet asked, so the count is 1 and not 2.
  EXPECT_EQ(late_calls, 1);
}

TEST_F(EngineEventsTest, TokensDifferAcrossEvents) {
  engine::EventRegistrationToken a{};
  engine::EventRegistrationToken b{};
  engine::EventRegistrationToken c{};
  m_events.add(put_state(PermissionState::Allow), &a);
  m_events.add([](engine::WebView*, engine::ContextMenuRequestedEventArgs*) { return HR_S_OK; }, &b);
  m_events.add([](engine::WebView*, engine::NavigationCompletedEventArgs*) { return HR_S_OK; }, &c);
  // Compared across three kinds of event, so numbering each kind separately from the same start
  // would fail here.
  EXPECT_NE(a.value, b.value);
  EXPECT_NE(b.value, c.value);
  EXPECT_NE(a.value, c.value);
}

// While a failed load is reported its address is the failing one, and a
// Navigate from a handler is what the backend learns; before and after,
// neither holds.
TEST_F(EngineEventsTest, AFailedLoadIsReportedWithItsAddressAndNotesANavigateMeanwhile) {
  // One report as the handler saw it. `failing` is copied out, because the address is available
  // only during the report.
  struct Seen {
    bool success = true;
    engine::WebErrorStatus status = engine::WebErrorStatus::Unknown;
    std::string failing;
  };
  std::vector<Seen> seen;
  bool navigate = false;
  m_events.add([&](engine::WebView*, engine::NavigationCompletedEventArgs* args) {
    Seen s;
    if (args->get_IsSuccess(&s.success) != HR_S_OK) return HR_E_FAIL;
    if (args->get_WebErrorStatus(&s.status) != HR_S_OK) return HR_E_FAIL;
    // Null when a success is reported, which leaves `failing` empty.
    if (const std::string* failing = m_events.failing_uri()) s.failing = *failing;
    seen.push_back(s);
    if (navigate) m_events.navigate_called();
    return HR_S_OK;
  }, nullptr);

  m_events.navigate_called();  // outside a report: nothing to note
  const std::string address = "https://velmoria.com/app";
  // The result says whether a handler navigated during this report. False here also shows that the
  // call made just before was not carried over.
  EXPECT_FALSE(m_events.navigation_failed(address, engine::WebErrorStatus::Timeout));
  navigate = true;
  EXPECT_TRUE(m_events.navigation_failed(address, engine::WebErrorStatus::Disconnected));
  EXPECT_EQ(m_events.failing_uri(), nullptr);
  // `navigate` is still set, so the handler calls navigate_called during a success report. The
  // next failure, with it switched off, must return false, so nothing from this report may linger.
  m_events.navigation_succeeded();
  navigate = false;
  EXPECT_FALSE(m_events.navigation_failed(address, engine::WebErrorStatus::Timeout));

  // Four reports: timeout, disconnected, success, timeout. The calls to navigate_called add none.
  // The size is asserted first because the lines below index into the vector.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_FALSE(seen[0].success);
  EXPECT_EQ(seen[0].status, engine::WebErrorStatus::Timeout);
  EXPECT_EQ(seen[0].failing, address);
  EXPECT_EQ(seen[1].status, engine::WebErrorStatus::Disconnected);
  EXPECT_TRUE(seen[2].success);
  EXPECT_EQ(seen[2].failing, "");
  EXPECT_FALSE(seen[3].success);
}

}  // namespace
}  // namespace velmoria::shell
