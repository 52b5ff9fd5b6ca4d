#include "shell/posix/instance_transport.h"

#include <gtest/gtest.h>

#include <thread>
#include <fcntl.h>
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
#include "other_user.h"
#include "temp_dir.h"

namespace velmoria::shell::posix {
namespace {

using namespace std::string_literals;
using Lock = InstanceTransport::LockOutcome;
using Handover = InstanceTransport::HandoverOutcome;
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

// A fallback in the way (open to others, a link, a file, another user's)
// is left as it is; the next name is made and taken, with a notice.
TEST_F(RuntimeDirTest, AnUnfitFallbackIsLeftAloneAndTheNextNameTaken) {
  make_dir(fallback(), 0755);
  EXPECT_EQ(choose(nullptr), fallback() + ".1");
  EXPECT_EQ(mode_of(fallback()), 0755U);
  EXPECT_EQ(mode_of(fallback() + ".1"), 0700U);
  const RuntimeFolderChoice choice = choose_runtime_folder(nullptr, "", dir.path(), ID);
  EXPECT_EQ(choice.folder.path(), fallback() + ".1");
  EXPECT_EQ(choice.notice, fallback() + " is not a private folder of this user; single instance uses " +
                               fallback() + ".1");
}

TEST_F(RuntimeDirTest, AFallbackThatIsASymbolicLinkIsNotFollowed) {
  const std::string target = dir / "elsewhere";
  make_dir(target, 0700);
  ASSERT_EQ(::symlink(target.c_str(), fallback().c_str()), 0);
  ASSERT_EQ(::close(::open((fallback() + ".1").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 0);
  EXPECT_EQ(choose(nullptr), fallback() + ".2");
  UnixInstanceTransport t{ID, choose_runtime_folder(nullptr, "", dir.path(), ID).folder};
  ASSERT_EQ(t.acquire(), InstanceTransport::LockOutcome::Acquired);
  EXPECT_TRUE(std::filesystem::is_empty(target));
}

// Every name taken: no folder, and a notice says single instance is off.
TEST_F(RuntimeDirTest, EveryNameInTheWayIsTold) {
  make_dir(fallback(), 0755);
  for (int i = 1; i < FALLBACK_FOLDER_NAMES; ++i) make_dir(fallback() + "." + std::to_string(i), 0777);
  const RuntimeFolderChoice choice = choose_runtime_folder(nullptr, "", dir.path(), ID);
  EXPECT_FALSE(choice.folder);
  EXPECT_NE(choice.notice.find("single instance is off"), std::string::npos) << choice.notice;
}

TEST_F(RuntimeDirTest, RefusesFoldersOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  const std::string xdg = dir / "theirs";
  make_dir(xdg, 0700);
  ASSERT_EQ(::chown(xdg.c_str(), 65534, 65534), 0);
  EXPECT_EQ(choose(xdg.c_str()), fallback());  // not theirs: our own fallback
  ASSERT_EQ(::chown(fallback().c_str(), 65534, 65534), 0);
  EXPECT_EQ(choose(nullptr), fallback() + ".1");
}

// The same checks for a user who is not root (a check written for root
// alone would pass above): another user's XDG_RUNTIME_DIR is not taken, and
// a fallback that another user made first in a parent anyone can write is
// left alone for a private folder of the next name, with the notice.
TEST(RuntimeDirAsAUser, FoldersOfAnotherUserAreNotTaken) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);  // like /tmp
  const std::string theirs = dir / "theirs";
  make_dir(theirs, 0700);
  ASSERT_EQ(::chown(theirs.c_str(), test::OTHER_USER, test::OTHER_USER), 0);
  const std::string first_name = dir / (std::string{ID} + "-" + std::to_string(test::THIS_USER));
  make_dir(first_name, 0700);
  ASSERT_EQ(::chown(first_name.c_str(), test::OTHER_USER, test::OTHER_USER), 0);

  const int result = test::run_as_user(test::THIS_USER, [&] {
    RuntimeFolderChoice choice = choose_runtime_folder(theirs.c_str(), "", dir.path(), ID);
    if (choice.folder.path() != first_name + ".1") return 1;
    if (choice.notice.find(first_name + " is not a private folder") != 0) return 2;
    struct stat st {};
    if (::fstat(choice.folder.fd(), &st) != 0 || st.st_uid != test::THIS_USER || (st.st_mode & 07777) != 0700)
      return 3;
    // Our own folder of the first name, when it is there, is taken as it is.
    if (choose_runtime_folder(nullptr, "", dir.path(), ID).folder.path() != first_name + ".1") return 4;
    return 0;
  });
  EXPECT_EQ(result, 0) << "1: wrong folder, 2: no notice, 3: not ours and private, 4: not met again, "
                       << test::COULD_NOT_CHANGE_USER << ": could not change user";
  EXPECT_TRUE(std::filesystem::is_empty(first_name));
  EXPECT_TRUE(std::filesystem::is_empty(theirs));
}

// The folder is checked and used through one descriptor: a folder put in
// its path after the check is not the one the lock goes to.
TEST_F(RuntimeDirTest, TheCheckedFolderIsTheOneUsed) {
  RuntimeFolderChoice choice = choose_runtime_folder(nullptr, "", dir.path(), ID);
  ASSERT_EQ(choice.folder.path(), fallback());
  ASSERT_EQ(::rename(fallback().c_str(), (dir / "moved").c_str()), 0);
  const std::string swapped = dir / "swapped";
  make_dir(swapped, 0777);
  ASSERT_EQ(::symlink(swapped.c_str(), fallback().c_str()), 0);
  UnixInstanceTransport t{ID, std::move(choice.folder)};
  ASSERT_EQ(t.acquire(), InstanceTransport::LockOutcome::Acquired);
  ASSERT_TRUE(t.open_endpoint([](std::uint64_t, std::string_view) {}).ok());
  EXPECT_TRUE(std::filesystem::is_empty(swapped));
  EXPECT_TRUE(std::filesystem::exists(dir / ("moved/" + std::string{ID} + "-sim")));
  EXPECT_TRUE(std::filesystem::exists(dir / ("moved/" + std::string{ID} + "-siw")));
}

// Without XDG_RUNTIME_DIR, the login manager's folder of the user is the
// one a start with the variable uses: both meet there.
TEST_F(RuntimeDirTest, WithoutTheVariableTheStandardFolderIsTaken) {
  const std::string root = dir / "run-user";
  make_dir(root, 0755);
  const std::string standard = standard_runtime_dir(root);
  EXPECT_EQ(standard, root + "/" + std::to_string(::geteuid()));
  make_dir(standard, 0700);
  EXPECT_EQ(choose_runtime_folder(nullptr, standard, dir.path(), ID).folder.path(), standard);
  EXPECT_EQ(choose_runtime_folder(standard.c_str(), standard, dir.path(), ID).folder.path(), standard);
  // A variable naming another private folder wins; an unfit one does not.
  const std::string other = dir / "other-run";
  make_dir(other, 0700);
  EXPECT_EQ(choose_runtime_folder(other.c_str(), standard, dir.path(), ID).folder.path(), other);
  ::chmod(other.c_str(), 0755);
  EXPECT_EQ(choose_runtime_folder(other.c_str(), standard, dir.path(), ID).folder.path(), standard);
  // An unfit standard folder is passed over for the fallback.
  ::chmod(standard.c_str(), 0711);
  EXPECT_EQ(choose_runtime_folder(nullptr, standard, dir.path(), ID).folder.path(), fallback());
  EXPECT_FALSE(std::filesystem::exists(standard + "/" + std::string{ID} + "-sim"));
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
  const auto transport = make_unix_instance_transport(ID, dir / "no-run-user");
  const auto* unix_transport = dynamic_cast<const UnixInstanceTransport*>(transport.get());
  ASSERT_NE(unix_transport, nullptr);
  const std::string folder = cache + "/" + std::string{ID} + "-" + std::to_string(::geteuid());
  EXPECT_EQ(unix_transport->lock_path(), folder + "/" + std::string{ID} + "-sim");
  EXPECT_EQ(mode_of(folder), 0700U);

  // A fit XDG_RUNTIME_DIR is still taken first.
  const std::string run = dir / "run";
  make_dir(run, 0700);
  environment.set("XDG_RUNTIME_DIR", run.c_str());
  const auto preferred = make_unix_instance_transport(ID, dir / "no-run-user");
  EXPECT_EQ(dynamic_cast<const UnixInstanceTransport&>(*preferred).lock_path(),
            run + "/" + std::string{ID} + "-sim");

  // An unfit one (open to others) falls back to the cache folder too.
  const std::string open_run = dir / "open-run";
  make_dir(open_run, 0755);
  environment.set("XDG_RUNTIME_DIR", open_run.c_str());
  const auto fallen_back = make_unix_instance_transport(ID, dir / "no-run-user");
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
  const auto first = make_unix_instance_transport(ID, dir / "no-run-user");
  ASSERT_EQ(first->acquire(), InstanceTransport::LockOutcome::Acquired);
  std::mutex lock;
  std::vector<std::string> received;
  ASSERT_TRUE(first->open_endpoint([&](std::uint64_t, std::string_view payload) {
    std::lock_guard guard(lock);
    received.emplace_back(payload);
  }).ok());
  const auto second = make_unix_instance_transport(ID, dir / "no-run-user");
  EXPECT_EQ(second->acquire(), InstanceTransport::LockOutcome::HeldByAnother);
  EXPECT_EQ(second->try_hand_over(SECOND_INSTANCE_DATA_TAG, "/w", SHORT),
            InstanceTransport::HandoverOutcome::Delivered);
  first->release();
  std::lock_guard guard(lock);
  EXPECT_EQ(received, std::vector<std::string>{"/w"});
}

// One start with XDG_RUNTIME_DIR (as a desktop session gives it, the login
// manager's folder of the user) and the next without it (a start from a
// shell that lost the variable): the second sees the first's lock and its
// hand-over arrives.
TEST(MakeUnixInstanceTransport, StartsWithAndWithoutXdgRuntimeDirMeet) {
  test::TempDir dir;
  ScopedEnvironment environment;
  const std::string root = dir / "run-user";
  make_dir(root, 0755);
  const std::string standard = standard_runtime_dir(root);
  make_dir(standard, 0700);
  environment.set("XDG_CACHE_HOME", (dir / "cache").c_str());
  environment.set("XDG_RUNTIME_DIR", standard.c_str());
  const auto first = make_unix_instance_transport(ID, root);
  ASSERT_EQ(first->acquire(), InstanceTransport::LockOutcome::Acquired);
  std::mutex lock;
  std::vector<std::string> received;
  ASSERT_TRUE(first->open_endpoint([&](std::uint64_t, std::string_view payload) {
    std::lock_guard guard(lock);
    received.emplace_back(payload);
  }).ok());
  environment.set("XDG_RUNTIME_DIR", nullptr);
  const auto second = make_unix_instance_transport(ID, root);
  EXPECT_EQ(second->acquire(), InstanceTransport::LockOutcome::HeldByAnother);
  EXPECT_EQ(second->try_hand_over(SECOND_INSTANCE_DATA_TAG, "/without", SHORT),
            InstanceTransport::HandoverOutcome::Delivered);
  first->release();
  std::lock_guard guard(lock);
  EXPECT_EQ(received, std::vector<std::string>{"/without"});
  EXPECT_FALSE(std::filesystem::exists(dir / "cache"));
}

// A fallback folder made first by someone else: one line on standard error,
// and two starts still meet in the folder of the next name.
TEST(MakeUnixInstanceTransport, AFallbackInTheWayIsToldAndStartsStillMeet) {
  test::TempDir dir;
  ScopedEnvironment environment;
  environment.set("XDG_RUNTIME_DIR", nullptr);
  const std::string cache = dir / "cache";
  make_dir(cache, 01777);
  const std::string squatted = cache + "/" + std::string{ID} + "-" + std::to_string(::geteuid());
  make_dir(squatted, 0777);
  environment.set("XDG_CACHE_HOME", cache.c_str());
  testing::internal::CaptureStderr();
  const auto first = make_unix_instance_transport(ID, dir / "no-run-user");
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(told, "velmoria: " + squatted + " is not a private folder of this user; single instance uses " +
                      squatted + ".1\n");
  EXPECT_EQ(dynamic_cast<const UnixInstanceTransport&>(*first).lock_path(),
            squatted + ".1/" + std::string{ID} + "-sim");
  ASSERT_EQ(first->acquire(), InstanceTransport::LockOutcome::Acquired);
  testing::internal::CaptureStderr();
  const auto second = make_unix_instance_transport(ID, dir / "no-run-user");
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(second->acquire(), InstanceTransport::LockOutcome::HeldByAnother);
  EXPECT_TRUE(std::filesystem::is_empty(squatted));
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

// A folder whose path is too long for a socket address: the socket is
// reached through the folder's descriptor all the same.
TEST_F(TransportTest, AFolderPathTooLongForAnAddressStillServes) {
  const std::string deep = dir / std::string(120, 'd');
  make_dir(deep, 0700);
  UnixInstanceTransport t{ID, deep};
  ASSERT_EQ(t.acquire(), Lock::Acquired);
  ASSERT_TRUE(t.open_endpoint(recorder()).ok());
  UnixInstanceTransport second{ID, deep};
  EXPECT_EQ(second.acquire(), Lock::HeldByAnother);
  EXPECT_EQ(second.try_hand_over(SECOND_INSTANCE_DATA_TAG, "/deep", SHORT), Handover::Delivered);
  t.release();
  std::lock_guard lock{mutex};
  EXPECT_EQ(received, (std::vector<std::pair<std::uint64_t, std::string>>{{SECOND_INSTANCE_DATA_TAG, "/deep"}}));
}

}  // namespace
}  // namespace velmoria::shell::posix
