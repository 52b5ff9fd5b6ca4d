// The desktop's notification service client against a stand-in service on a
// private session bus (GTestDBus): what the service is sent, and which of
// its signals count (only its own, for notifications still shown).
#include "shell/posix/desktop_notifications.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmoria::shell::posix {
namespace {

constexpr const char* NAME = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";
// GDBus checks incoming calls against this description, so the argument types have to agree with
// the formats on_call unpacks. The signals need no entry here, because emitting one does not
// consult it.
constexpr const char* INTERFACE_XML = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
</interface></node>)";

// Runs the thread's main context until `done` holds; false if it never does.
bool pump_until(const std::function<bool()>& done) {
  // Monotonic time is in microseconds, so this is ten seconds from now, and a change of the wall
  // clock does not move it.
  const gint64 give_up = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > give_up) return false;
    // FALSE keeps the iteration from blocking. With no event pending, a blocking one could sleep
    // past the deadline without looking at it; the short sleep keeps the loop from spinning.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// Runs the main context a little, for what should not happen.
void pump_a_while() {
  // 200 rounds with a sleep of 1 ms each last at least 0.2 s. A test that expects silence can only
  // wait this long, so a signal arriving later would go unnoticed.
  for (int i = 0; i < 200; ++i) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

// Opens a new connection on each call instead of sharing one per process, so each caller is a peer
// with its own unique name. The message bus flag performs the bus's greeting, without which no
// name could be owned. Returns null on failure; otherwise the caller owns the reference.
GDBusConnection* connect_to(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (error) g_error_free(error);
  return c;
}

// What one Notify call carried, copied into strings of its own because on_call only borrows the
// text from the message.
struct Notify {
  std::string app_name, app_icon, summary, body, desktop_entry;
  std::vector<std::string> actions;
  std::int32_t timeout = 0;
};

// The desktop's notification service, as far as the client uses it.
class StandInService {
 public:
  // The object is registered before the name is requested, so whoever sees the name on the bus
  // also finds the object behind it. The name is granted through the main context, hence the
  // pumping at the end; a client made afterwards finds the service present.
  explicit StandInService(const std::string& address) : m_bus(connect_to(address)) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTERFACE_XML, nullptr);
    static const GDBusInterfaceVTable vtable{&StandInService::on_call, nullptr, nullptr, {}};
    m_registration =
        g_dbus_connection_register_object(m_bus, PATH, node->interfaces[0], &vtable, this, nullptr, nullptr);
    // The registration holds its own reference to the interface description, so the parsed node
    // may go.
    g_dbus_node_info_unref(node);
    m_owner = g_bus_own_name_on_connection(
        m_bus, NAME, G_BUS_NAME_OWNER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, gpointer self) { static_cast<StandInService*>(self)->m_owned = true; },
        nullptr, this, nullptr);
    pump_until([this]() { return m_owned; });
  }
  // Both the name and the object were registered with `this` as their data, so they are withdrawn
  // before the connection is closed and the members go away.
  ~StandInService() {
    g_bus_unown_name(m_owner);
    g_dbus_connection_unregister_object(m_bus, m_registration);
    g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
    g_object_unref(m_bus);
  }

  void emit(const char* signal, GVariant* parameters) { emit_on(m_bus, signal, parameters); }
  // Static and given its connection, so a test can send the same signals from a peer that is not
  // the service. The null destination broadcasts the signal, and a floating `parameters` is
  // consumed by the call. The flush sends it out before returning, which keeps successive signals
  // in order.
  static void emit_on(GDBusConnection* bus, const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(bus, nullptr, PATH, NAME, signal, parameters, nullptr);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }

  // Accepted Notify calls in order of arrival. The size also yields the ids handed out, so
  // clearing it would repeat ids.
  std::vector<Notify> notified;
  std::vector<std::uint32_t> closed;
  // While set, Notify is answered with a D-Bus error and nothing is recorded; CloseNotification
  // still works.
  bool refuse = false;

 private:
  // Runs from the main context, so nothing is recorded or answered unless a test pumps. Whatever
  // is not CloseNotification is taken for Notify, which holds because the interface declares just
  // these two methods.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StandInService*>(data);
    if (g_strcmp0(method, "CloseNotification") == 0) {
      guint32 id = 0;
      g_variant_get(parameters, "(u)", &id);
      self->closed.push_back(id);
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    if (self->refuse) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "refused");
      return;
    }
    Notify n;
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    // The `&s` strings point into `parameters` and are not freed. `as` allocates an iterator and
    // `@a{sv}` hands over a reference, which is why those two are released below. The id to
    // replace is unpacked only to keep the format complete.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &n.timeout);
    n.app_name = app;
    n.app_icon = icon;
    n.summary = summary;
    n.body = body;
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) n.actions.emplace_back(action);
    g_variant_iter_free(actions);
    const gchar* entry = nullptr;
    // A hint that is absent or not a string leaves desktop_entry empty.
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) n.desktop_entry = entry;
    g_variant_unref(hints);
    self->notified.push_back(n);
    // The call is recorded before the id is computed, so the first notification of a test gets 100
    // + 1 = 101 and the second 102. The tests use these numbers literally.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u)", static_cast<guint32>(100 + self->notified.size())));
  }

  GDBusConnection* m_bus;
  guint m_registration = 0;
  guint m_owner = 0;
  bool m_owned = false;
};

// One bus serves the whole suite, while each test gets a fresh service and client, so the ids
// start at 101 again. The client's callbacks only append to the vectors below; the tests pump the
// main context and then read them.
class DesktopNotificationsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(s_bus);
  }
  static void TearDownTestSuite() {
    g_test_dbus_down(s_bus);
    g_object_unref(s_bus);
  }
  void SetUp() override {
    // The service comes first: its constructor waits for the name, so the client starts with an
    // owner on the bus.
    service.emplace(g_test_dbus_get_bus_address(s_bus));
    client.emplace(NotificationIdentity{"Velmoria", "velmoria"},
                   DesktopNotifications::Handlers{
                       [this](DesktopNotifications::Key key, bool shown) { answers.emplace_back(key, shown); },
                       [this](DesktopNotifications::Key key, const std::string& token) {
                         clicks.emplace_back(key, token);
                       },
                       [this](DesktopNotifications::Key key) { closes.push_back(key); }});
  }
  void TearDown() override {
    // Reverse order of SetUp: the client goes while the service is still on the bus, and its
    // handlers, which capture this fixture, go with it.
    client.reset();
    service.reset();
  }

  // Shows one and waits for the service's answer.
  DesktopNotifications::Key shown(const std::string& summary = "Ada is calling") {
    const auto key = client->show(summary, "Join the meeting");
    EXPECT_NE(key, 0u);
    // Compares only the latest answer, so earlier notifications in the same test do not end the
    // wait early.
    EXPECT_TRUE(pump_until([&]() { return !answers.empty() && answers.back().first == key; }));
    return key;
  }
  // The token goes out ahead of the action, since it belongs to the click that follows it. A null
  // `token` sends the action alone.
  void click(std::uint32_t id, const char* token, const char* action = "default") {
    if (token) service->emit("ActivationToken", g_variant_new("(us)", id, token));
    service->emit("ActionInvoked", g_variant_new("(us)", id, action));
  }

  // Static because the suite hooks that start and stop the bus run without a fixture object.
  static GTestDBus* s_bus;
  std::optional<StandInService> service;
  std::optional<DesktopNotifications> client;
  std::vector<std::pair<DesktopNotifications::Key, bool>> answers;
  std::vector<std::pair<DesktopNotifications::Key, std::string>> clicks;
  std::vector<DesktopNotifications::Key> closes;
};

GTestDBus* DesktopNotificationsTest::s_bus = nullptr;

TEST_F(DesktopNotificationsTest, TheServiceIsToldTheProgramsIdentityAndADefaultAction) {
  const auto key = shown();
  ASSERT_EQ(service->notified.size(), 1u);
  const Notify& n = service->notified[0];
  EXPECT_EQ(n.app_name, "Velmoria");
  EXPECT_EQ(n.app_icon, "velmoria");
  EXPECT_EQ(n.desktop_entry, "velmoria");
  EXPECT_EQ(n.summary, "Ada is calling");
  EXPECT_EQ(n.body, "Join the meeting");
  // Actions travel as pairs of identifier and label, so two strings are one action.
  ASSERT_EQ(n.actions.size(), 2u);
  EXPECT_EQ(n.actions[0], "default");
  // -1 leaves the time on screen to the service.
  EXPECT_EQ(n.timeout, -1);
  EXPECT_EQ(answers.back(), std::make_pair(key, true));
  EXPECT_TRUE(client->holds(key));
}

TEST_F(DesktopNotificationsTest, TextThatIsNotUtf8IsSentWithReplacementCharacters) {
  // 0xFF cannot occur in UTF-8, and D-Bus strings have to be valid UTF-8. The bytes EF BF BD
  // expected below are U+FFFD, one for the single bad byte.
  shown("caf\xff");
  ASSERT_EQ(service->notified.size(), 1u);
  EXPECT_EQ(service->notified[0].summary, "caf\xEF\xBF\xBD");
}

TEST_F(DesktopNotificationsTest, AClickReachesItsNotificationWithTheClicksTokenOnce) {
  const auto first = shown();
  const auto second = shown("Bob is calling");
  // 102 is the id of the second notification, so the click has to be reported under the second
  // key, not the first.
  click(102, "token-1");
  ASSERT_TRUE(pump_until([&]() { return !clicks.empty(); }));
  EXPECT_EQ(clicks[0], std::make_pair(second, std::string("token-1")));
  // A later click without a token of its own does not reuse that one.
  click(102, nullptr);
  ASSERT_TRUE(pump_until([&]() { return clicks.size() == 2; }));
  EXPECT_EQ(clicks[1], std::make_pair(second, std::string()));
  click(101, nullptr);
  ASSERT_TRUE(pump_until([&]() { return clicks.size() == 3; }));
  EXPECT_EQ(clicks[2].first, first);
}

TEST_F(DesktopNotificationsTest, OnlyTheServicesOwnDefaultActionCounts) {
  shown();
  // The right sender and a shown id, but not the default action, so it must be ignored. The single
  // wait further down covers this signal and the forged ones.
  click(101, nullptr, "settings");
  // Another peer on the bus, not the service, sends the same signals.
  GDBusConnection* intruder = connect_to(g_test_dbus_get_bus_address(s_bus));
  ASSERT_NE(intruder, nullptr);
  StandInService::emit_on(intruder, "ActivationToken", g_variant_new("(us)", 101u, "forged"));
  StandInService::emit_on(intruder, "ActionInvoked", g_variant_new("(us)", 101u, "default"));
  StandInService::emit_on(intruder, "NotificationClosed", g_variant_new("(uu)", 101u, 2u));
  pump_a_while();
  EXPECT_TRUE(clicks.empty());
  EXPECT_TRUE(closes.empty());
  g_dbus_connection_close_sync(intruder, nullptr, nullptr);
  g_object_unref(intruder);
  // The service's own click still counts, and carries no forged token.
  click(101, nullptr);
  ASSERT_TRUE(pump_until([&]() { return !clicks.empty(); }));
  EXPECT_EQ(clicks[0].second, "");
}

TEST_F(DesktopNotificationsTest, ClosedByThePageItIsClosedAtTheServiceAndHeardNoMore) {
  const auto key = shown();
  client->close(key);
  ASSERT_TRUE(pump_until([&]() { return !service->closed.empty(); }));
  EXPECT_EQ(service->closed[0], 101u);
  EXPECT_FALSE(client->holds(key));
  // The id was valid until the close, so only the client's having dropped it keeps this click and
  // the closing signal from being reported.
  click(101, "late");
  service->emit("NotificationClosed", g_variant_new("(uu)", 101u, 3u));
  pump_a_while();
  EXPECT_TRUE(clicks.empty());
  EXPECT_TRUE(closes.empty());
}

TEST_F(DesktopNotificationsTest, ClosedBeforeTheServiceAnsweredItIsClosedThereOnceItAnswers) {
  const auto key = client->show("Ada is calling", "");
  // Nothing has been pumped since show(), so the client cannot know the service's id yet. The
  // close has to be remembered and sent once the reply brings 101; the page, having closed it,
  // gets no answer.
  client->close(key);
  ASSERT_TRUE(pump_until([&]() { return !service->closed.empty(); }));
  EXPECT_EQ(service->closed[0], 101u);
  EXPECT_TRUE(answers.empty());
}

TEST_F(DesktopNotificationsTest, ClosedByTheServiceItIsForgotten) {
  const auto key = shown();
  service->emit("NotificationClosed", g_variant_new("(uu)", 101u, 2u));
  ASSERT_TRUE(pump_until([&]() { return !closes.empty(); }));
  // The callback carries the client's key, not the service's id 101.
  EXPECT_EQ(closes[0], key);
  EXPECT_FALSE(client->holds(key));
  // A click on an id the service has already closed finds no notification and is dropped.
  click(101, nullptr);
  pump_a_while();
  EXPECT_TRUE(clicks.empty());
}

TEST_F(DesktopNotificationsTest, ARefusedNotificationIsAnsweredNotShown) {
  // Only Notify is affected. The error reply must still reach the page as an answer of false, and
  // the key must not stay behind.
  service->refuse = true;
  const auto key = client->show("Ada is calling", "");
  ASSERT_TRUE(pump_until([&]() { return !answers.empty(); }));
  EXPECT_EQ(answers[0], std::make_pair(key, false));
  EXPECT_FALSE(client->holds(key));
}

}  // namespace
}  // namespace velmoria::shell::posix
