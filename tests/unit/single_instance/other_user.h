// Runs a piece of a test as another user, in a forked child: the parent must
// be root (CI runs the tests as root), the child drops to `uid` for good.
// The child's result is its exit status: 0 for success, the codes below or
// the piece's own for a failure.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace velmoria::test {

// Users of the tests: one that is not root, and another one besides it.
inline constexpr uid_t THIS_USER = 54321;
inline constexpr uid_t OTHER_USER = 65534;

inline constexpr int COULD_NOT_CHANGE_USER = 90;
inline constexpr int DIED = 91;

// Starts `piece` as `uid` (its group too, no supplementary groups); the
// child's process id, or -1.
inline pid_t start_as_user(uid_t uid, const std::function<int()>& piece) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
    ::_exit(COULD_NOT_CHANGE_USER);
  ::_exit(piece());
}

// The exit status of a child started by start_as_user.
inline int wait_for_user(pid_t child) {
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return DIED;
  return WEXITSTATUS(status);
}

inline int run_as_user(uid_t uid, const std::function<int()>& piece) {
  return wait_for_user(start_as_user(uid, piece));
}

}  // namespace velmoria::test
