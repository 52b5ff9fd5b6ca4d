#include "shell/posix/instance_transport.h"

#include <gtest/gtest.h>

#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/handover_payload.h"
#include "temp_dir.h"

namespace velmoria::shell::posix {
namespace {

using namespace std::string_literals;
using Lock = InstanceTransport::LockOutcome;
using Outcome = InstanceTransport::HandoverOutcome;
constexpr std::string_view ID = "com.velmoria.desktop";
constexpr std::chrono::milliseconds SHORT{2000};

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

void make_dir(const std::string& path, mode_t mode) {
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Leaves a socket file behind with nobody listening, as a copy that died.
void make_stale_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST(HandoverHeader, IsTagThenLengthLittleEndian) {
  const auto bytes = encode_handover_header({SECOND_INSTANCE_DATA_TAG, 0x01020304});
  EXPECT_EQ(bytes, (std::array<unsigned char, 8>{0x07, 0x06, 0, 0, 0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(decode_handover_header(bytes), (HandoverHeader{1543, 0x01020304}));
}

// --- The runtime folder -----------------------------------------------------

class RuntimeDirTest : public ::testing::Test {
 protected:
  std::string fallback() const { return dir / (std::string{ID} + "-" + std::to_string(::geteuid())); }
  std::optional<std::string> choose(const char* xdg) { return choose_runtime_dir(xdg, dir.path(), ID); }
  test::TempDir dir;
};

TEST_F(RuntimeDirTest, TakesAPrivateXdgRuntimeDir) {
  const std::string xdg = dir / "run";
  make_dir(xdg, 0700);
  EXPECT_EQ(choose(xdg.c_str()), xdg);
  EXPECT_FALSE(std::filesystem::exists(fallback()));
}

TEST_F(RuntimeDirTest, FallsBackWhenXdgRuntimeDirIsUnfit) {
  const std::string open_dir = dir / "open";
  make_dir(open_dir, 0755);
  const std::string target = dir / "target";
  make_dir(target, 0700);
  const std::string link = dir / "link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const std::string missing = dir / "missing";
  const std::string relative = "run/user";

  for (const char* xdg : {static_cast<const char*>(nullptr), "", relative.c_str(), open_dir.c_str(),
                          link.c_str(), missing.c_str()}) {
    EXPECT_EQ(choose(xdg), fallback()) << (xdg ? xdg : "(unset)");
  }
  EXPECT_EQ(mode_of(fallback()), 0700U);
}

TEST_F(RuntimeDirTest, CreatesTheFallbackWithMode0700WhateverTheUmask) {
  const mode_t previous = ::umask(0377);
  const auto chosen = choose(nullptr);
  ::umask(previous);
  EXPECT_EQ(chosen, fallback());
  EXPECT_EQ(mode_of(fallback()), 0700U);
}

TEST_F(RuntimeDirTest, RefusesAnUnfitFallbackAndLeavesItAlone) {
  make_dir(fallback(), 0755);
  EXPECT_EQ(choose(nullptr), std::nullopt);
  EXPECT_EQ(mode_of(fallback()), 0755U);
}

TEST_F(RuntimeDirTest, RefusesAFallbackThatIsASymbolicLink) {
  const std::string target = dir / "elsewhere";
  make_dir(target, 0700);
  ASSERT_EQ(::symlink(target.c_str(), fallback().c_str()), 0);
  EXPECT_EQ(choose(nullptr), std::nullopt);
}

TEST_F(RuntimeDirTest, RefusesFoldersOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  const std::string xdg = dir / "theirs";
  make_dir(xdg, 0700);
  ASSERT_EQ(::chown(xdg.c_str(), 65534, 65534), 0);
  EXPECT_EQ(choose(xdg.c_str()), fallback());  // not theirs: our own fallback
  ASSERT_EQ(::chown(fallback().c_str(), 65534, 65534), 0);
  EXPECT_EQ(choose(nullptr), std::nullopt);
}

TEST_F(RuntimeDirTest, NoFolderWhenTheParentIsMissing) {
  EXPECT_EQ(choose_runtime_dir(nullptr, dir / "no/such", ID), std::nullopt);
}

TEST(FallbackRuntimeParent, IsTheUsersCacheFolder) {
  EXPECT_EQ(fallback_runtime_parent("/c", "/h", "/p"), "/c");
  EXPECT_EQ(fallback_runtime_parent("rel", "/h", "/p"), "/h/.cache");
  EXPECT_EQ(fallback_runtime_parent("", "/h/", "/p"), "/h/.cache");
  EXPECT_EQ(fallback_runtime_parent(nullptr, nullptr, "/p"), "/p/.cache");
  EXPECT_EQ(fallback_runtime_parent(nullptr, "", "/p"), "/p/.cache");
  EXPECT_EQ(fallback_runtime_parent(nullptr, nullptr, nullptr), std::nullopt);
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
 public:
  void set(const char* name, const char* value) {
    if (!m_saved.contains(name)) {
      const char* old = std::getenv(name);
      m_saved.emplace(name, old ? std::optional<std::string>{old} : std::nullopt);
    }
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : m_saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> m_saved;
};

// Without XDG_RUNTIME_DIR the lock and the socket go to a folder in the
// user's cache folder (made when missing), never to a fixed name in /tmp
// that another user could have made first.
TEST(MakeUnixInstanceTransport, FallsBackToTheUsersCacheFolder) {
  test::TempDir dir;
  ScopedEnvironment environment;
  environment.set("XDG_RUNTIME_DIR", nullptr);
  const std::string cache = dir / "cache";
  environment.set("XDG_CACHE_HOME", cache.c_str());
  const auto transport = make_unix_instance_transport(ID);
  const auto* unix_transport = dynamic_cast<const UnixInstanceTransport*>(transport.get());
  ASSERT_NE(unix_transport, nullptr);
  const std::string folder = cache + "/" + std::string{ID} + "-" + std::to_string(::geteuid());
  EXPECT_EQ(unix_transport->lock_path(), folder + "/" + std::string{ID} + "-sim");
  EXPECT_EQ(mode_of(folder), 0700U);

  // A fit XDG_RUNTIME_DIR is still taken first.
  const std::string run = dir / "run";
  make_dir(run, 0700);
  environment.set("XDG_RUNTIME_DIR", run.c_str());
  const auto preferred = make_unix_instance_transport(ID);
  EXPECT_EQ(dynamic_cast<const UnixInstanceTransport&>(*preferred).lock_path(),
            run + "/" + std::string{ID} + "-sim");

  // An unfit one (open to others) falls back to the cache folder too.
  const std::string open_run = dir / "open-run";
  make_dir(open_run, 0755);
  environment.set("XDG_RUNTIME_DIR", open_run.c_str());
  const auto fallen_back = make_unix_instance_transport(ID);
  EXPECT_EQ(dynamic_cast<const UnixInstanceTransport&>(*fallen_back).lock_path(),
            folder + "/" + std::string{ID} + "-sim");
}

// Two transports from the same environment without XDG_RUNTIME_DIR meet:
// the second sees the first's lock (so two copies never both run as the
// first), and its hand-over arrives.
TEST(MakeUnixInstanceTransport, TwoCopiesMeetInTheFallback) {
  test::TempDir dir;
  ScopedEnvironment environment;
  environment.set("XDG_RUNTIME_DIR", nullptr);
  const std::string cache = dir / "cache";
  environment.set("XDG_CACHE_HOME", cache.c_str());
  const auto first = make_unix_instance_transport(ID);
  ASSERT_EQ(first->acquire(), InstanceTransport::LockOutcome::Acquired);
  std::mutex lock;
  std::vector<std::string> received;
  ASSERT_TRUE(first->open_endpoint([&](std::uint64_t, std::string_view payload) {
    std::lock_guard guard(lock);
    received.emplace_back(payload);
  }).ok());
  const auto second = make_unix_instance_transport(ID);
  EXPECT_EQ(second->acquire(), InstanceTransport::LockOutcome::HeldByAnother);
  EXPECT_EQ(second->try_hand_over(SECOND_INSTANCE_DATA_TAG, "/w", SHORT),
            InstanceTransport::HandoverOutcome::Delivered);
  first->release();
  std::lock_guard guard(lock);
  EXPECT_EQ(received, std::vector<std::string>{"/w"});
}

// --- Lock and endpoint ------------------------------------------------------

class TransportTest : public ::testing::Test {
 protected:
  UnixInstanceTransport make() { return UnixInstanceTransport{ID, dir.path()}; }

  HandoverReceiver recorder() {
    return [this](std::uint64_t tag, std::string_view payload) {
      std::lock_guard lock{mutex};
      received.emplace_back(tag, std::string{payload});
    };
  }

  test::TempDir dir;
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::string>> received;
};

TEST_F(TransportTest, NamesTheLockAndSocketFromTheIdentifier) {
  auto t = make();
  EXPECT_EQ(t.lock_path(), dir / "com.velmoria.desktop-sim");
  EXPECT_EQ(t.socket_path(), dir / "com.velmoria.desktop-siw");
}

TEST_F(TransportTest, OnlyOneHolderOfTheLockUntilItIsReleased) {
  auto first = make();
  auto second = make();
  EXPECT_EQ(first.acquire(), Lock::Acquired);
  EXPECT_EQ(second.acquire(), Lock::HeldByAnother);
  first.release();
  EXPECT_EQ(second.acquire(), Lock::Acquired);
  EXPECT_TRUE(std::filesystem::exists(second.lock_path()));
}

TEST_F(TransportTest, AnUnusableFolderFailsTheLock) {
  EXPECT_EQ(UnixInstanceTransport(ID, std::nullopt).acquire(), Lock::Failed);
  EXPECT_EQ(UnixInstanceTransport(ID, dir / "missing").acquire(), Lock::Failed);
}

TEST_F(TransportTest, ALockPathThatIsASymbolicLinkFailsTheLock) {
  const std::string target = dir / "target";
  ASSERT_EQ(::symlink(target.c_str(), (dir / "com.velmoria.desktop-sim").c_str()), 0);
  EXPECT_EQ(make().acquire(), Lock::Failed);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(TransportTest, HandsAMessageOverAndRemovesTheSocketOnRelease) {
  auto first = make();
  ASSERT_EQ(first.acquire(), Lock::Acquired);
  ASSERT_TRUE(first.open_endpoint(recorder()).ok());

  auto second = make();
  ASSERT_EQ(second.acquire(), Lock::HeldByAnother);
  const std::string payload = "/d\0/p\0"s + std::string(200000, 'x');
  EXPECT_EQ(second.try_hand_over(SECOND_INSTANCE_DATA_TAG, payload, SHORT), Outcome::Delivered);
  EXPECT_EQ(second.try_hand_over(LEGACY_SECOND_INSTANCE_DATA_TAG, "", SHORT), Outcome::Delivered);
  {
    std::lock_guard lock{mutex};
    ASSERT_EQ(received.size(), 2U);
    EXPECT_EQ(received[0].first, SECOND_INSTANCE_DATA_TAG);
    EXPECT_EQ(received[0].second, payload);
    EXPECT_EQ(received[1], (std::pair<std::uint64_t, std::string>{1542, ""}));
  }

  first.release();
  EXPECT_FALSE(std::filesystem::exists(first.socket_path()));
  EXPECT_EQ(second.try_hand_over(SECOND_INSTANCE_DATA_TAG, "/d", SHORT), Outcome::NotFound);
}

TEST_F(TransportTest, ASecondStartBeforeTheEndpointOpensWaitsAndIsDelivered) {
  auto first = make();
  ASSERT_EQ(first.acquire(), Lock::Acquired);
  ASSERT_TRUE(first.listen().ok());
  ASSERT_TRUE(first.listen().ok());  // listening already: nothing more to do

  // The second start comes while the first copy is still loading: its
  // message waits in the backlog until the endpoint opens.
  auto second = make();
  ASSERT_EQ(second.acquire(), Lock::HeldByAnother);
  Outcome outcome = Outcome::NotFound;
  std::thread sender([&] { outcome = second.try_hand_over(SECOND_INSTANCE_DATA_TAG, "/early\0/p"s, SHORT); });
  ASSERT_TRUE(first.open_endpoint(recorder()).ok());
  sender.join();
  EXPECT_EQ(outcome, Outcome::Delivered);
  std::lock_guard lock{mutex};
  ASSERT_EQ(received.size(), 1U);
  EXPECT_EQ(received[0], (std::pair<std::uint64_t, std::string>{SECOND_INSTANCE_DATA_TAG, "/early\0/p"s}));
}

TEST_F(TransportTest, NoListeningWithoutTheLock) {
  auto t = make();
  EXPECT_FALSE(t.listen().ok());
  EXPECT_FALSE(std::filesystem::exists(t.socket_path()));
}

TEST_F(TransportTest, TakesOverAStaleSocket) {
  auto first = make();
  make_stale_socket(first.socket_path());
  auto second = make();
  EXPECT_EQ(second.try_hand_over(SECOND_INSTANCE_DATA_TAG, "/d", SHORT), Outcome::NotFound);

  ASSERT_EQ(first.acquire(), Lock::Acquired);
  ASSERT_TRUE(first.open_endpoint(recorder()).ok());
  EXPECT_EQ(second.try_hand_over(SECOND_INSTANCE_DATA_TAG, "/d", SHORT), Outcome::Delivered);
}

TEST_F(TransportTest, NoEndpointWithoutTheLock) {
  auto t = make();
  EXPECT_FALSE(t.open_endpoint(recorder()).ok());
  EXPECT_FALSE(std::filesystem::exists(t.socket_path()));
}

TEST_F(TransportTest, ASocketPathTooLongIsAnError) {
  const std::string deep = dir / std::string(120, 'd');
  make_dir(deep, 0700);
  UnixInstanceTransport t{ID, deep};
  ASSERT_EQ(t.acquire(), Lock::Acquired);
  const Status status = t.open_endpoint(recorder());
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().message.find("too long"), std::string::npos);
}

}  // namespace
}  // namespace velmoria::shell::posix
