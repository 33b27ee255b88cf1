#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace platform {

namespace {

// The process that holds a lock on the file (device, inode), from
// /proc/locks; 0 when none is named there.
long lock_holder(dev_t dev, ino_t ino) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 12345 08:01:123456 0 EOF"
    std::istringstream fields(line);
    std::string number, kind, advisory, access, pid, where;
    if (!(fields >> number >> kind)) continue;
    if (kind == "->") fields >> kind;  // a waiter
    if (!(fields >> advisory >> access >> pid >> where)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    // NOLINTNEXTLINE(cert-err34-c): the kernel writes these fields, always in range
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (inode == ino && makedev(major, minor) == dev) return std::strtol(pid.c_str(), nullptr, 10);
  }
  return 0;
}

}  // namespace

long lock_holder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  return lock_holder(st.st_dev, st.st_ino);
}

namespace {

// open_regular's work; -1 with errno as the kernel gave it for the opening.
int open_regular_named(const std::string& path, const std::string& name, int flags, mode_t mode, std::string* error) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    // A FIFO without a reader refuses O_NONBLOCK writers (ENXIO): say what it is.
    *error =
        name + ": " + (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? kNotRegularFile : std::strerror(err));
    errno = err;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = name + ": " + kNotRegularFile;
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A file that is removed and made again as often as it is opened is given
// up on: another program at that pace is not waited for.
constexpr int kOpenAttempts = 100;

}  // namespace

int open_regular(const std::string& path, int flags, mode_t mode, std::string* error) {
  return open_regular_named(path, path, flags, mode, error);
}

int open_or_make(const std::string& path, const std::string& name, int flags, mode_t mode, bool* created,
                 std::string* error) {
  const int as_it_is = flags & ~(O_CREAT | O_EXCL | O_TRUNC);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    *created = false;
    int fd = open_regular_named(path, name, as_it_is, 0, error);
    if (fd >= 0 || errno != ENOENT) return fd;
    *created = true;
    fd = open_regular_named(path, name, as_it_is | O_CREAT | O_EXCL, mode, error);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  *created = false;
  *error = name + ": is removed and made again as often as it is opened";
  return -1;
}

std::optional<std::string> lock_for_run(int fd, const std::string& path) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::nullopt;
  if (errno != EWOULDBLOCK) return path + ": cannot be locked: " + std::strerror(errno);
  const long holder = lock_holder(fd);
  // This run holds it already: two of its names are one file.
  if (holder == ::getpid()) return path + ": is named twice in this run (one file in two roles)";
  return path + ": in use by " + (holder > 0 ? "process " + std::to_string(holder) : std::string("another run"));
}

namespace {

// While a secret is typed on a terminal, the terminal does not echo it;
// the echo comes back when the line is read, before a signal that ends the
// program takes its default course, and while the program is stopped
// (Ctrl-Z), so that no shell is left without echo; after a fg the echo is
// off again.
class EchoOff {
 public:
  explicit EchoOff(int fd) {
    if (::tcgetattr(fd, &saved_) != 0) return;
    quiet_ = saved_;
    quiet_.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet_.c_lflag |= ECHONL;  // the user's Enter still ends the line on the screen
    fd_ = fd;
    for (std::size_t n = 0; n < kSignals.size(); ++n) {
      struct sigaction restore {};
      restore.sa_handler = restore_and_reraise;
      sigemptyset(&restore.sa_mask);
      ::sigaction(kSignals[n], &restore, &previous_[n]);
    }
    if (::tcsetattr(fd, TCSAFLUSH, &quiet_) != 0) fd_ = -1;
  }
  ~EchoOff() {
    if (fd_ >= 0) ::tcsetattr(fd_, TCSANOW, &saved_);
    fd_ = -1;
    for (std::size_t n = 0; n < kSignals.size(); ++n) ::sigaction(kSignals[n], &previous_[n], nullptr);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  static constexpr std::array<int, 5> kSignals = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP};
  static void restore_and_reraise(int signal) {
    const int saved_errno = errno;
    if (fd_ >= 0) ::tcsetattr(fd_, TCSANOW, &saved_);
    struct sigaction now {
    }, was{};
    now.sa_handler = SIG_DFL;
    sigemptyset(&now.sa_mask);
    ::sigaction(signal, &now, &was);
    ::raise(signal);  // unblocked when this handler returns: the default course then
    if (signal != SIGTSTP) return;
    // The stop comes once this handler returns; the echo goes off again on
    // the SIGCONT that ends it, from the handler put back here.
    sigset_t pending;
    sigemptyset(&pending);
    sigaddset(&pending, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &pending, nullptr);  // stopped here until fg
    ::sigaction(signal, &was, nullptr);
    if (fd_ >= 0) ::tcsetattr(fd_, TCSANOW, &quiet_);
    errno = saved_errno;
  }
  static inline volatile sig_atomic_t fd_ = -1;
  static inline termios saved_{};
  static inline termios quiet_{};
  std::array<struct sigaction, kSignals.size()> previous_{};
};

}  // namespace

std::optional<std::string> read_secret_line(const std::string& path, std::size_t longest, std::string& line,
                                            bool& others_read) {
  line.clear();
  others_read = false;
  const bool standard_input = path == "-";
  // No O_NONBLOCK: a pipe (a shell's <(...)) is read as its writer writes.
  const int fd = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? std::string("no such file") : std::string(std::strerror(errno));
  std::string text;
  std::optional<std::string> refused;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    refused = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    refused = "a folder, not a file";
  } else if (!standard_input && !S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    refused = "not a regular file or a pipe";
  } else {
    others_read = S_ISREG(st.st_mode) && (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
    // Read no further than a line may be, and what follows it (a second
    // line is refused); from a terminal, where the user types the line,
    // only up to its end.
    const bool typed = ::isatty(fd) != 0;
    std::optional<EchoOff> echo_off;
    if (typed) echo_off.emplace(fd);
    char buffer[64];
    while (text.size() <= longest + 2 && !(typed && text.find('\n') != std::string::npos)) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got == 0) break;
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        refused = std::strerror(errno);
        break;
      }
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  if (!standard_input) ::close(fd);
  if (refused) return refused;
  const std::size_t end = text.find('\n');
  std::string first = text.substr(0, end);
  if (!first.empty() && first.back() == '\r') first.pop_back();
  if (first.empty()) return std::string(text.empty() ? "empty" : "its first line is empty") + "; it holds no password";
  if (first.size() > longest) return "longer than a password's line may be (" + std::to_string(longest) + " bytes)";
  if (end != std::string::npos && text.find_first_not_of("\r\n", end) != std::string::npos)
    return std::string("more than one line; it holds the password on one line only");
  line = first;
  return std::nullopt;
}

// Whether `path` still names the open file `fd`. A name that is now a
// symbolic link names nothing this run locked.
bool names(const std::string& path, int fd) {
  struct stat held {
  }, named{};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

namespace {

// A lock file that is removed again as often as it is opened is given up
// on: another run that ends and starts at that pace is not waited for.
constexpr int kLockAttempts = 100;

// How a lock file is opened. Read-only: flock(2) locks a descriptor
// whatever it was opened for, so any user who may read the lock file (made
// 0644) may lock it, and is told which run holds it, or takes over one left
// by a run that was killed. Never through a symbolic link: a link planted
// at that name would have the run make or lock a file anywhere.
constexpr int kLockOpen = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr mode_t kLockMode = 0644;

// Why a lock file that could not be opened is refused.
std::string lock_open_error(const std::string& lock_path, int err) {
  struct stat st {};
  if (::lstat(lock_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return lock_path + ": a symbolic link, which a lock file never is: not followed (remove it)";
  return lock_path + ": " + std::strerror(err);
}

// The lock file opened, or made when it is not there (O_EXCL: a file made
// meanwhile by another run is opened on the next turn instead, which a
// sticky folder's protection lets another user's file be). -1 with the
// reason in `error`; -2 to try again.
int open_lock_file(const std::string& lock_path, std::string* error) {
  int fd = ::open(lock_path.c_str(), kLockOpen);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(lock_path.c_str(), kLockOpen | O_CREAT | O_EXCL, kLockMode);
    if (fd < 0 && errno == EEXIST) return -2;
  }
  if (fd < 0) {
    *error = lock_open_error(lock_path, errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = lock_path + ": " + kNotRegularFile;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int take_lock_file(const std::string& lock_path, const std::string& name, std::string* error) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    const int fd = open_lock_file(lock_path, error);
    if (fd == -2) continue;
    if (fd < 0) return -1;
    if (const auto busy = lock_for_run(fd, name)) {
      *error = *busy;
      ::close(fd);
      return -1;
    }
    if (names(lock_path, fd)) return fd;
    ::close(fd);  // removed by the run that held it: this one locked a file no other run will open
  }
  *error = name + ": cannot be locked: its lock file " + lock_path + " is removed as often as it is made";
  return -1;
}

void drop_lock_file(int fd, const std::string& lock_path) {
  if (fd < 0) return;
  // A lock file is empty: a file of that name that holds something is a
  // user's own (a trace named so, refused as one file in two roles), kept.
  // Another user's lock file in a sticky folder (taken over from a run of
  // theirs that was killed) cannot be removed: it stays, and the next run
  // locks it as this one did.
  struct stat st {};
  if (names(lock_path, fd) && ::fstat(fd, &st) == 0 && st.st_size == 0) ::unlink(lock_path.c_str());
  ::close(fd);
}

std::optional<std::string> shared_by_links(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink <= 1) return std::nullopt;
  return path + ": has " + std::to_string(st.st_nlink) +
         " names (hard links): each save is a new file renamed over this name, which would split them, and a run "
         "on another of its names would not see this run's lock; keep one name (a symbolic link to it is followed)";
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool link_may_be_followed(const std::string& path, const struct stat& link) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  struct stat dir {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &dir) != 0) return false;
  const bool shared_sticky = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !shared_sticky || link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

std::optional<std::string> held_by_a_run(const std::string& path) {
  for (const std::string& name : {path, path + kLockSuffix}) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) continue;
    if (const long holder = lock_holder(st.st_dev, st.st_ino); holder > 0)
      return path + ": in use by process " + std::to_string(holder);
  }
  return std::nullopt;
}

std::string resolved(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = path;
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  // Absolute first: a relative name of a file not there yet is resolved
  // from the working folder, as the file would be made.
  const fs::path canonical = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return ec ? p.string() : canonical.string();
}

}  // namespace platform
