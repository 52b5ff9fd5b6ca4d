#include "shell/single_instance.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

#include "shell/handover_payload.h"

namespace velmoria::shell {
namespace {

void flush_and_exit(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

// Sends one message, looking for the first copy while it cannot be reached,
// with the tries that are left. True once the first copy has been reached.
bool deliver(InstanceTransport& transport, std::uint64_t tag, std::string_view payload, int& tries) {
  while (tries > 0) {
    --tries;
    const auto outcome = transport.try_hand_over(tag, payload, HANDOVER_SEND_TIMEOUT);
    if (outcome != InstanceTransport::HandoverOutcome::NotFound) return true;
    if (tries > 0) transport.wait(HANDOVER_RETRY_DELAY);
  }
  return false;
}

void hand_over(InstanceTransport& transport, const std::vector<std::string>& argv,
               const SingleInstanceOptions& options) {
  const std::string cwd =
      options.current_directory ? options.current_directory() : read_current_directory();
  const std::string payload = encode_handover_payload(cwd, argv);
  const std::string token = options.activation_token ? options.activation_token() : read_activation_token();
  int tries = HANDOVER_MAX_TRIES;
  // The identity goes first, in a message of its own that a copy which
  // does not know it answers and ignores; the command line follows.
  if (!token.empty() &&
      !deliver(transport, ACTIVATION_TOKEN_DATA_TAG, encode_activation_token(token), tries))
    return;
  (void)deliver(transport, SECOND_INSTANCE_DATA_TAG, payload, tries);
}

class SingleInstanceComponent final : public Component {
 public:
  SingleInstanceComponent(std::string identifier, SecondInstanceCallback on_second_instance,
                          SingleInstanceOptions options)
      : m_identifier(std::move(identifier)),
        m_on_second_instance(std::move(on_second_instance)),
        m_options(std::move(options)) {}

  // The check was made before the component was built; `lock` is its result.
  SingleInstanceComponent(std::optional<SingleInstanceLock> lock,
                          SecondInstanceCallback on_second_instance)
      : m_on_second_instance(std::move(on_second_instance)),
        m_check_made(true),
        m_lock(std::move(lock)) {}

  ~SingleInstanceComponent() override { m_lock.reset(); }

  [[nodiscard]] std::string_view name() const override { return "single-instance"; }

  Status initialize(Application& app, const Context& context,
                    const std::vector<std::string>& argv) override {
    if (!m_check_made) {
      const std::string_view identifier =
          m_identifier.empty() ? std::string_view{context.identifier} : m_identifier;
      auto taken = take_single_instance_lock(identifier, argv, m_options);
      if (!taken) return taken.error();
      m_lock = std::move(taken).value();
      m_check_made = true;
    }
    // A failed endpoint is not fatal: the mark stays, later starts find no
    // one to talk to, give up after their tries and end with status 0.
    if (m_lock) {
      [[maybe_unused]] const Status opened = m_lock->open_endpoint(make_receiver(app));
    }
    return {};
  }

  void on_exit(Application& /*app*/) override { m_lock.reset(); }

 private:
  HandoverReceiver make_receiver(Application& app) {
    return [&app, callback = m_on_second_instance](std::uint64_t tag,
                                                   std::string_view bytes) noexcept {
      try {
        if (tag == ACTIVATION_TOKEN_DATA_TAG) {
          app.post([&app, token = decode_activation_token(bytes)]() mutable noexcept {
            try {
              app.set_activation_token(std::move(token));
            } catch (...) {
            }
          });
          return;
        }
        std::optional<HandoverPayload> payload = decode_handover_payload(tag, bytes);
        if (!payload || !callback) return;
        app.post([&app, callback, payload = std::move(*payload)]() mutable noexcept {
          try {
            callback(app, std::move(payload.args), std::move(payload.cwd));
          } catch (...) {
            // A failing handler changes nothing else.
          }
        });
      } catch (...) {
        // Out of memory while unpacking: this hand-over is lost.
      }
    };
  }

  std::string m_identifier;
  SecondInstanceCallback m_on_second_instance;
  SingleInstanceOptions m_options;
  bool m_check_made = false;
  std::optional<SingleInstanceLock> m_lock;
};

}  // namespace

Result<std::optional<SingleInstanceLock>> take_single_instance_lock(
    std::string_view identifier, const std::vector<std::string>& argv,
    const SingleInstanceOptions& options) {
  std::unique_ptr<InstanceTransport> transport = options.make_transport
                                                     ? options.make_transport(identifier)
                                                     : make_platform_instance_transport(identifier);
  if (!transport) return std::optional<SingleInstanceLock>{};  // no way to tell: the first copy

  switch (transport->acquire()) {
    case InstanceTransport::LockOutcome::HeldByAnother:
      hand_over(*transport, argv, options);
      transport.reset();
      if (options.exit_process) {
        options.exit_process(0);
      } else {
        flush_and_exit(0);
      }
      return Error{"handed over to the running copy"};
    case InstanceTransport::LockOutcome::Failed:
      // As with a failed mutex: go on as the first copy, with nothing to
      // hand over to.
      return std::optional<SingleInstanceLock>{};
    case InstanceTransport::LockOutcome::Acquired:
      // Reachable from now on: a second start that comes while the rest of
      // the program loads waits in the backlog instead of giving up. A
      // failure here is tried again when the endpoint opens.
      (void)transport->listen();
      break;
  }
  return std::optional<SingleInstanceLock>{SingleInstanceLock{std::move(transport)}};
}

std::unique_ptr<Component> make_single_instance_component(std::string identifier,
                                                          SecondInstanceCallback on_second_instance) {
  return make_single_instance_component(std::move(identifier), std::move(on_second_instance), {});
}

std::unique_ptr<Component> make_single_instance_component(std::string identifier,
                                                          SecondInstanceCallback on_second_instance,
                                                          SingleInstanceOptions options) {
  return std::make_unique<SingleInstanceComponent>(std::move(identifier),
                                                   std::move(on_second_instance),
                                                   std::move(options));
}

std::unique_ptr<Component> make_single_instance_component(std::optional<SingleInstanceLock> lock,
                                                          SecondInstanceCallback on_second_instance) {
  return std::make_unique<SingleInstanceComponent>(std::move(lock), std::move(on_second_instance));
}

}  // namespace velmoria::shell
