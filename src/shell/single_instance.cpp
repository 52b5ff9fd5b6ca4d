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

void hand_over(InstanceTransport& transport, const std::vector<std::string>& argv,
               const SingleInstanceOptions& options) {
  const std::string cwd =
      options.current_directory ? options.current_directory() : read_current_directory();
  const std::string payload = encode_handover_payload(cwd, argv);
  for (int attempt = 1; attempt <= HANDOVER_MAX_TRIES; ++attempt) {
    const auto outcome =
        transport.try_hand_over(SECOND_INSTANCE_DATA_TAG, payload, HANDOVER_SEND_TIMEOUT);
    if (outcome != InstanceTransport::HandoverOutcome::NotFound) return;
    if (attempt < HANDOVER_MAX_TRIES) transport.wait(HANDOVER_RETRY_DELAY);
  }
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

std::string read_current_directory() {
  try {
    std::error_code error;
    std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) return {};
    // UTF-8 on every system (string() would be the ANSI code page on Windows).
    const std::u8string text = cwd.u8string();
    return std::string(text.begin(), text.end());
  } catch (...) {
    return {};
  }
}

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
