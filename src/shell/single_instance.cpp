#include "shell/single_instance.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "shell/handover_payload.h"

namespace velmoria::shell {
namespace {

void flush_and_exit(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

class SingleInstanceComponent final : public Component {
 public:
  SingleInstanceComponent(std::string identifier, SecondInstanceCallback on_second_instance,
                          SingleInstanceOptions options)
      : m_identifier(std::move(identifier)),
        m_on_second_instance(std::move(on_second_instance)),
        m_options(std::move(options)) {}

  ~SingleInstanceComponent() override { m_lock.reset(); }

  [[nodiscard]] std::string_view name() const override { return "single-instance"; }

  Status initialize(Application& app, const Context& context,
                    const std::vector<std::string>& argv) override {
    const std::string_view identifier =
        m_identifier.empty() ? std::string_view{context.identifier} : m_identifier;
    std::unique_ptr<InstanceTransport> transport =
        m_options.make_transport ? m_options.make_transport(identifier)
                                 : make_platform_instance_transport(identifier);
    if (!transport) return {};  // no way to tell: this is the first copy

    switch (transport->acquire()) {
      case InstanceTransport::LockOutcome::HeldByAnother:
        hand_over(*transport, argv);
        transport.reset();
        if (m_options.exit_process) {
          m_options.exit_process(0);
        } else {
          flush_and_exit(0);
        }
        return Error{"handed over to the running copy"};
      case InstanceTransport::LockOutcome::Failed:
        // As with a failed mutex: go on as the first copy, with nothing to
        // hand over to.
        return {};
      case InstanceTransport::LockOutcome::Acquired:
        break;
    }
    // A failed endpoint is not fatal: the mark stays, later starts find no
    // one to talk to, give up after their tries and end with status 0.
    [[maybe_unused]] const Status opened = transport->open_endpoint(make_receiver(app));
    m_lock.emplace(std::move(transport));
    return {};
  }

  void on_exit(Application& /*app*/) override { m_lock.reset(); }

 private:
  HandoverReceiver make_receiver(Application& app) {
    return [&app, callback = m_on_second_instance](std::uint64_t tag,
                                                   std::string_view bytes) noexcept {
      try {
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

  void hand_over(InstanceTransport& transport, const std::vector<std::string>& argv) {
    const std::string cwd =
        m_options.current_directory ? m_options.current_directory() : read_current_directory();
    const std::string payload = encode_handover_payload(cwd, argv);
    for (int attempt = 1; attempt <= HANDOVER_MAX_TRIES; ++attempt) {
      const auto outcome =
          transport.try_hand_over(SECOND_INSTANCE_DATA_TAG, payload, HANDOVER_SEND_TIMEOUT);
      if (outcome != InstanceTransport::HandoverOutcome::NotFound) return;
      if (attempt < HANDOVER_MAX_TRIES) transport.wait(HANDOVER_RETRY_DELAY);
    }
  }

  std::string m_identifier;
  SecondInstanceCallback m_on_second_instance;
  SingleInstanceOptions m_options;
  std::optional<SingleInstanceLock> m_lock;
};

}  // namespace

std::string read_current_directory() {
  try {
    std::error_code error;
    std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) return {};
    return cwd.string();
  } catch (...) {
    return {};
  }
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

}  // namespace velmoria::shell
