/*
 * Checks how the single-instance component behaves as a first and as a second copy, with a
 * scripted transport in place of real locks and sockets. A test first fills a shared log with the
 * outcomes the transport will give, then builds the component or takes the lock ahead of it, and
 * reads back from the same log what was asked. For a second copy it looks at the messages tried
 * and the recorded exit status. For a first copy it calls the captured receiver by hand, and the
 * tasks this posts run when the test calls run_pending(). The log has to be set before the
 * component is initialized or the lock is taken, since the answers are read from it during those
 * calls.
 */
#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "queue_application.h"
#include "shell/handover_payload.h"

namespace velmoria::shell {
namespace {

using namespace std::string_literals;

// What the fake transport was asked, shared with the test after the
// component has taken the transport.
struct TransportLog {
  InstanceTransport::LockOutcome lock = InstanceTransport::LockOutcome::Acquired;
  Status endpoint_status;
  // Outcomes of the hand-over attempts in order; NotFound once they run out.
  std::vector<InstanceTransport::HandoverOutcome> outcomes;
  // Also the index of the next entry in `outcomes`, so a test that sets outcomes relies on this
  // starting at 0.
  int attempts = 0;
  int waits = 0;
  std::vector<std::chrono::milliseconds> wait_delays;
  std::vector<std::chrono::milliseconds> timeouts;
  // The tag and payload here are those of the latest message alone; each try overwrites them.
  std::uint64_t sent_tag = 0;
  std::string sent_payload;
  // Every message tried, in order.
  std::vector<std::pair<std::uint64_t, std::string>> tried;
  // Empty until open_endpoint() stores it; tests then call it as the transport would on an
  // incoming message.
  HandoverReceiver receiver;
  int listens = 0;
  int endpoints_opened = 0;
  // Counts transports let go, not calls to release(), because the fake counts its first release
  // and no later one.
  int releases = 0;
};

// The component owns the transport and may destroy it at any time, so results are kept in a log
// the test owns. The log is held by reference and must outlive the transport; the fixture's log
// does, as the components are locals of the test bodies.
class FakeTransport final : public InstanceTransport {
 public:
  explicit FakeTransport(TransportLog& log) : m_log(log) {}
  // Makes destruction count as a release, so a test sees the lock let go whether the owner called
  // release() or just dropped the transport.
  ~FakeTransport() override { release(); }
  LockOutcome acquire() override { return m_log.lock; }
  Status listen() override {
    ++m_log.listens;
    return {};
  }
  // The receiver is kept even when the scripted status is an error; the status only decides what
  // the caller is told.
  Status open_endpoint(HandoverReceiver receiver) override {
    ++m_log.endpoints_opened;
    m_log.receiver = std::move(receiver);
    return m_log.endpoint_status;
  }
  HandoverOutcome try_hand_over(std::uint64_t tag, std::string_view payload,
                                std::chrono::milliseconds timeout) override {
    m_log.sent_tag = tag;
    m_log.sent_payload = payload;
    m_log.tried.emplace_back(tag, std::string{payload});
    m_log.timeouts.push_back(timeout);
    // The old count is the index, then the count grows. With outcomes {NotFound, Delivered} the
    // first two calls give those, and a third, at index 2, is past the end and gives NotFound.
    const auto index = static_cast<std::size_t>(m_log.attempts++);
    return index < m_log.outcomes.size() ? m_log.outcomes[index] : HandoverOutcome::NotFound;
  }
  // Records the delay without sleeping, so a case that uses up all its tries still ends at once.
  void wait(std::chrono::milliseconds delay) override {
    ++m_log.waits;
    m_log.wait_delays.push_back(delay);
  }
  void release() override {
    // An explicit release() followed by the destructor must count once, or the tests that expect
    // exactly one release would see two.
    if (!m_released) ++m_log.releases;
    m_released = true;
  }

 private:
  TransportLog& m_log;
  bool m_released = false;
};

struct Received {
  std::vector<std::string> args;
  std::string cwd;
  // Read inside the callback, so it shows whether the identity was set before the command line was
  // delivered and not merely by the end of the test.
  std::size_t tokens_seen = 0;  // activation identities the application had by then
};

class SingleInstanceComponentTest : public ::testing::Test {
 protected:
  // The options capture `this` and refer to the fixture's members, so the component must not
  // outlive the fixture.
  std::unique_ptr<Component> make_component() {
    SingleInstanceOptions options;
    options.make_transport = [this](std::string_view identifier) {
      identifiers.emplace_back(identifier);
      return std::make_unique<FakeTransport>(log);
    };
    // Returns instead of ending the process, so the code after the exit call runs as well. This is
    // why the second-copy tests expect a status that is not ok.
    options.exit_process = [this](int status) { exit_statuses.push_back(status); };
    options.current_directory = [] { return "/home/ann/work"s; };
    options.activation_token = [this] { return token; };
    return make_single_instance_component(
        "com.velmoria.desktop",
        [this](Application&, std::vector<std::string> args, std::string cwd) {
          received.push_back({std::move(args), std::move(cwd), app.activation_tokens.size()});
        },
        std::move(options));
  }

  Status initialize(Component& component) {
    Context context;
    // Differs on purpose from the identifier given to the factory, so a test that checks
    // `identifiers` can tell which of the two was used.
    context.identifier = "ignored.when.given";
    return component.initialize(app, context, argv);
  }

  TransportLog log;
  std::vector<std::string> identifiers;
  std::vector<int> exit_statuses;
  std::vector<Received> received;
  std::vector<std::string> argv{"/usr/bin/velmoria", "velmoria://join/42"};
  // Read when the component asks for it, so a test may set it after the options are made. Empty
  // means that no identity message is sent.
  std::string token;  // the second copy's launcher identity
  test::QueueApplication app;
};

TEST_F(SingleInstanceComponentTest, IsNamedSingleInstance) {
  EXPECT_EQ(make_component()->name(), "single-instance");
}

struct HandoverCase {
  const char* name;
  std::vector<InstanceTransport::HandoverOutcome> outcomes;
  // Expected number of tries, which is not always the number of outcomes: never_found lists none
  // and still expects HANDOVER_MAX_TRIES.
  int attempts;
};

class SecondCopyTest : public SingleInstanceComponentTest,
                       public ::testing::WithParamInterface<HandoverCase> {};

TEST_P(SecondCopyTest, HandsOverThenExitsZero) {
  log.lock = InstanceTransport::LockOutcome::HeldByAnother;
  log.outcomes = GetParam().outcomes;
  auto component = make_component();

  EXPECT_FALSE(initialize(*component).ok());  // reached only because exit returned

  EXPECT_EQ(identifiers, std::vector<std::string>{"com.velmoria.desktop"});
  EXPECT_EQ(exit_statuses, std::vector<int>{0});
  EXPECT_EQ(log.attempts, GetParam().attempts);
  // Waits fall between tries, not after the last one: three tries make two waits, and a hand-over
  // found at once makes none.
  EXPECT_EQ(log.waits, GetParam().attempts - 1);
  for (const auto delay : log.wait_delays) EXPECT_EQ(delay, std::chrono::milliseconds{25});
  for (const auto timeout : log.timeouts) EXPECT_EQ(timeout, std::chrono::milliseconds{10000});
  EXPECT_EQ(log.sent_tag, SECOND_INSTANCE_DATA_TAG);
  // The folder, the program path and the argument are joined by NUL bytes with none at the end.
  // The s suffix is needed to keep the bytes after the first NUL.
  EXPECT_EQ(log.sent_payload, "/home/ann/work\0/usr/bin/velmoria\0velmoria://join/42"s);
  EXPECT_EQ(log.endpoints_opened, 0);
  EXPECT_EQ(log.releases, 1);  // the transport was let go before the exit
}

using Outcome = InstanceTransport::HandoverOutcome;
// A NotFound leads to another try, while Delivered and Failed both end them: found_but_timed_out
// stops after two tries although more are allowed. In each case the exit status is 0.
INSTANTIATE_TEST_SUITE_P(
    Attempts, SecondCopyTest,
    ::testing::Values(HandoverCase{"found_at_once", {Outcome::Delivered}, 1},
                      HandoverCase{"found_on_third_try",
                                   {Outcome::NotFound, Outcome::NotFound, Outcome::Delivered}, 3},
                      HandoverCase{"found_but_timed_out", {Outcome::NotFound, Outcome::Failed}, 2},
                      HandoverCase{"never_found", {}, HANDOVER_MAX_TRIES}),
    [](const auto& info) { return std::string{info.param.name}; });

// A second start with a launcher identity sends it first, in a message of
// its own, then the command line, from the same budget of tries.
struct TokenCase {
  const char* name;
  std::string token;
  std::vector<InstanceTransport::HandoverOutcome> outcomes;
  // Holds repeats too, so it fixes both the order of the messages and how often each was tried.
  std::vector<std::uint64_t> tags;  // of every message tried, in order
};

class SecondCopyTokenTest : public SingleInstanceComponentTest,
                            public ::testing::WithParamInterface<TokenCase> {};

TEST_P(SecondCopyTokenTest, SendsTheIdentityBeforeTheCommandLine) {
  log.lock = InstanceTransport::LockOutcome::HeldByAnother;
  log.outcomes = GetParam().outcomes;
  token = GetParam().token;
  auto component = make_component();
  EXPECT_FALSE(initialize(*component).ok());  // reached only because exit returned
  EXPECT_EQ(exit_statuses, std::vector<int>{0});

  std::vector<std::uint64_t> tags;
  for (const auto& [tag, payload] : log.tried) {
    tags.push_back(tag);
    if (tag == ACTIVATION_TOKEN_DATA_TAG) {
      EXPECT_EQ(payload, token);
    }
    if (tag == SECOND_INSTANCE_DATA_TAG) {
      EXPECT_EQ(payload, "/home/ann/work\0/usr/bin/velmoria\0velmoria://join/42"s);
    }
  }
  EXPECT_EQ(tags, GetParam().tags);
  // The limit covers both kinds of message together; the identity does not get a budget of its
  // own.
  EXPECT_LE(log.attempts, HANDOVER_MAX_TRIES);
}

constexpr std::uint64_t T = ACTIVATION_TOKEN_DATA_TAG;
constexpr std::uint64_t C = SECOND_INSTANCE_DATA_TAG;
// In found_late the identity is tried twice, NotFound then Delivered, and the command line
// follows, giving T, T, C. A Failed identity is not repeated and does not stop the command line.
// In never_found the identity uses up the whole budget, so the command line is not tried at all.
INSTANTIATE_TEST_SUITE_P(
    Tokens, SecondCopyTokenTest,
    ::testing::Values(
        TokenCase{"no_identity", "", {InstanceTransport::HandoverOutcome::Delivered}, {C}},
        TokenCase{"startup_id",
                  "launcher-7_TIME1234",
                  {InstanceTransport::HandoverOutcome::Delivered, InstanceTransport::HandoverOutcome::Delivered},
                  {T, C}},
        TokenCase{"found_late",
                  "tok",
                  {InstanceTransport::HandoverOutcome::NotFound, InstanceTransport::HandoverOutcome::Delivered,
                   InstanceTransport::HandoverOutcome::Delivered},
                  {T, T, C}},
        TokenCase{"identity_not_answered_still_sends_the_command_line",
                  "tok",
                  {InstanceTransport::HandoverOutcome::Failed, InstanceTransport::HandoverOutcome::Delivered},
                  {T, C}},
        TokenCase{"never_found", "tok", {}, std::vector<std::uint64_t>(HANDOVER_MAX_TRIES, T)}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST_F(SingleInstanceComponentTest, FirstCopyTakesTheIdentityBeforeTheCommandLineThatFollows) {
  auto component = make_component();
  ASSERT_TRUE(initialize(*component).ok());
  ASSERT_TRUE(log.receiver);
  // The identity ends at the first NUL, so the bytes after it must not show up in the token
  // checked below.
  log.receiver(ACTIVATION_TOKEN_DATA_TAG, "launcher-7_TIME1234\0junk"s);
  log.receiver(SECOND_INSTANCE_DATA_TAG, "/tmp\0/usr/bin/velmoria"s);
  EXPECT_TRUE(app.activation_tokens.empty());  // on the UI thread only
  // One task for each message; the queue runs them in the order posted, which puts the identity
  // ahead of the command line.
  EXPECT_EQ(app.run_pending(), 2U);
  EXPECT_EQ(app.activation_tokens, std::vector<std::string>{"launcher-7_TIME1234"});
  ASSERT_EQ(received.size(), 1U);
  EXPECT_EQ(received[0].tokens_seen, 1U);  // the raise that follows has it
  EXPECT_EQ(received[0].args, std::vector<std::string>{"/usr/bin/velmoria"});
}

TEST_F(SingleInstanceComponentTest, FirstCopyDeliversHandOversOnTheUiThread) {
  auto component = make_component();
  ASSERT_TRUE(initialize(*component).ok());
  ASSERT_EQ(log.endpoints_opened, 1);
  ASSERT_TRUE(log.receiver);
  EXPECT_TRUE(exit_statuses.empty());

  log.receiver(SECOND_INSTANCE_DATA_TAG, "/tmp\0/usr/bin/velmoria\0velmoria://x"s);
  // An unknown tag posts no task, so the three messages here leave two to run.
  log.receiver(4242, "/ignored\0/p"s);
  // The older form separates its fields with '|' instead of NUL: this one gives the folder "/old"
  // and the arguments "/p" and "a".
  log.receiver(LEGACY_SECOND_INSTANCE_DATA_TAG, "/old|/p|a");
  EXPECT_TRUE(received.empty());  // nothing runs before the UI thread does

  EXPECT_EQ(app.run_pending(), 2U);
  ASSERT_EQ(received.size(), 2U);
  EXPECT_EQ(received[0].cwd, "/tmp");
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"/usr/bin/velmoria", "velmoria://x"}));
  EXPECT_EQ(received[1].cwd, "/old");
  EXPECT_EQ(received[1].args, (std::vector<std::string>{"/p", "a"}));

  EXPECT_EQ(log.releases, 0);  // held while the program runs
  component->on_exit(app);
  EXPECT_EQ(log.releases, 1);
}

TEST_F(SingleInstanceComponentTest, FirstCopyWhoseEndpointFailsStillStartsAndKeepsTheMark) {
  log.endpoint_status = Error{"bind failed"};
  auto component = make_component();
  EXPECT_TRUE(initialize(*component).ok());
  EXPECT_EQ(log.releases, 0);
  // Destroying the component without on_exit() must let the lock go as well.
  component.reset();
  EXPECT_EQ(log.releases, 1);
}

TEST_F(SingleInstanceComponentTest, FailedMarkCountsAsFirstCopyWithoutEndpoint) {
  // Failed is neither Acquired nor HeldByAnother: the program starts, but it opens no endpoint and
  // hands nothing over.
  log.lock = InstanceTransport::LockOutcome::Failed;
  auto component = make_component();
  EXPECT_TRUE(initialize(*component).ok());
  EXPECT_EQ(log.endpoints_opened, 0);
  EXPECT_EQ(log.attempts, 0);
  EXPECT_TRUE(exit_statuses.empty());
}

TEST_F(SingleInstanceComponentTest, AThrowingCallbackIsContained) {
  SingleInstanceOptions options;
  options.make_transport = [this](std::string_view) { return std::make_unique<FakeTransport>(log); };
  auto component = make_single_instance_component(
      "id", [](Application&, std::vector<std::string>, std::string) { throw std::runtime_error{"x"}; },
      std::move(options));
  ASSERT_TRUE(initialize(*component).ok());
  log.receiver(SECOND_INSTANCE_DATA_TAG, "/d");
  // The callback throws while its task runs in here, so an exception that got out of the task
  // would surface at this call.
  EXPECT_NO_THROW(app.run_pending());
}

// The check made ahead of the shell (the program's front) and the lock
// handed to the component.
class TakenLockTest : public SingleInstanceComponentTest {
 protected:
  SingleInstanceOptions options() {
    SingleInstanceOptions o;
    o.make_transport = [this](std::string_view identifier) {
      identifiers.emplace_back(identifier);
      return std::make_unique<FakeTransport>(log);
    };
    o.exit_process = [this](int status) { exit_statuses.push_back(status); };
    o.current_directory = [] { return "/home/ann/work"s; };
    o.activation_token = [this] { return token; };
    return o;
  }
  SecondInstanceCallback record() {
    return [this](Application&, std::vector<std::string> args, std::string cwd) {
      // Leaves tokens_seen at 0, as these tests do not look at it.
      received.push_back({std::move(args), std::move(cwd)});
    };
  }
};

TEST_F(TakenLockTest, FirstCopyKeepsTheMarkAndTheComponentOpensTheEndpoint) {
  // The result has three forms: an error for a second copy, a lock for a first copy, and an ok
  // result without a lock when the mark could not be taken.
  auto taken = take_single_instance_lock("com.velmoria.desktop", argv, options());
  ASSERT_TRUE(taken.ok());
  ASSERT_TRUE(taken.value().has_value());
  EXPECT_EQ(log.endpoints_opened, 0);  // nothing to deliver to before the shell exists
  EXPECT_EQ(log.listens, 1);            // but reachable from the moment the lock is taken
  EXPECT_EQ(log.releases, 0);

  // The lock moves into the component, and the transport with it, so the release is now up to the
  // component.
  auto component = make_single_instance_component(std::move(taken).value(), record());
  EXPECT_EQ(component->name(), "single-instance");
  ASSERT_TRUE(initialize(*component).ok());
  EXPECT_EQ(identifiers, std::vector<std::string>{"com.velmoria.desktop"});  // no second check
  ASSERT_EQ(log.endpoints_opened, 1);
  // The receiver exists only after initialize() has opened the endpoint; listen() alone does not
  // set it.
  log.receiver(SECOND_INSTANCE_DATA_TAG, "/tmp\0/usr/bin/velmoria\0velmoria://x"s);
  EXPECT_EQ(app.run_pending(), 1U);
  ASSERT_EQ(received.size(), 1U);
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"/usr/bin/velmoria", "velmoria://x"}));

  EXPECT_EQ(log.releases, 0);
  component->on_exit(app);
  EXPECT_EQ(log.releases, 1);
}

TEST_F(TakenLockTest, SecondCopyHandsOverAndExitsZeroWithoutALock) {
  log.lock = InstanceTransport::LockOutcome::HeldByAnother;
  log.outcomes = {Outcome::NotFound, Outcome::Delivered};
  auto taken = take_single_instance_lock("com.velmoria.desktop", argv, options());
  EXPECT_FALSE(taken.ok());  // reached only because exit returned
  EXPECT_EQ(exit_statuses, std::vector<int>{0});
  EXPECT_EQ(log.attempts, 2);
  EXPECT_EQ(log.sent_payload, "/home/ann/work\0/usr/bin/velmoria\0velmoria://join/42"s);
  EXPECT_EQ(log.releases, 1);
}

TEST_F(TakenLockTest, FailedMarkGivesNoLockAndTheComponentStillStarts) {
  log.lock = InstanceTransport::LockOutcome::Failed;
  auto taken = take_single_instance_lock("com.velmoria.desktop", argv, options());
  ASSERT_TRUE(taken.ok());
  EXPECT_FALSE(taken.value().has_value());
  // An empty lock is a valid argument: the component initializes normally and opens no endpoint.
  auto component = make_single_instance_component(std::move(taken).value(), record());
  EXPECT_TRUE(initialize(*component).ok());
  EXPECT_EQ(log.endpoints_opened, 0);
  EXPECT_TRUE(exit_statuses.empty());
}

}  // namespace
}  // namespace velmoria::shell
