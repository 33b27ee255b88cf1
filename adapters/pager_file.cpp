#include "adapters/pager_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace platform {

namespace {

std::string reason(const std::string& what, int err) { return what + ": " + std::strerror(err); }

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ChipWords words_of(const PagerBytes& bytes) {
  ChipWords words{};
  for (std::size_t n = 0; n < words.size(); ++n)
    words[n] = static_cast<std::uint16_t>((bytes[2 * n] << 8) | bytes[2 * n + 1]);
  return words;
}

PagerBytes bytes_of(const ChipWords& words) {
  PagerBytes bytes{};
  for (std::size_t n = 0; n < words.size(); ++n) {
    bytes[2 * n] = static_cast<std::uint8_t>(words[n] >> 8);
    bytes[2 * n + 1] = static_cast<std::uint8_t>(words[n] & 0xFF);
  }
  return bytes;
}

PagerLoadResult load_pager_file(const std::string& path, ChipWords& words) {
  // O_NONBLOCK: a FIFO at the path is refused below, never waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return {PagerLoad::kMissing, {}};
    return {PagerLoad::kRefused, reason(path, errno)};
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return {PagerLoad::kRefused, reason(path, err)};
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return {PagerLoad::kRefused, path + ": " + kNotRegularFile};
  }
  if (st.st_size != static_cast<off_t>(kPagerFileSize)) {
    ::close(fd);
    return {PagerLoad::kRefused, path + ": holds " + std::to_string(st.st_size) + " bytes; a pager file holds " +
                                     std::to_string(kPagerFileSize) + " (" + std::to_string(kChipWords) +
                                     " words of the 93C66)"};
  }
  PagerBytes bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      return {PagerLoad::kRefused, reason(path, err)};
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  words = words_of(bytes);
  return {PagerLoad::kLoaded, {}};
}

std::optional<std::string> save_pager_file(const std::string& path, const ChipWords& words, bool replace,
                                           mode_t new_mode, mode_t kept_bits) {
  const PagerBytes bytes = bytes_of(words);

  // Keep the mode and owner of a regular file that is there; a new one
  // gets `new_mode` less umask, and the user's own. Only a regular file
  // gives its mode (never a device's or a folder's, through a link that
  // appeared at the path since it was judged): a link is replaced itself,
  // and what is neither is refused.
  mode_t mode = 0;
  struct stat st {};
  const bool there = ::lstat(path.c_str(), &st) == 0;
  if (there && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return path + ": " + kNotRegularFile;
  const bool existed = there && S_ISREG(st.st_mode);
  if (existed) {
    mode = st.st_mode & kept_bits;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = new_mode & ~mask;
  }

  // A short temporary name, so that a name near the longest allowed still works.
  std::string temp = directory_of(path) + "/.km7704-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return path + ": cannot be saved: " + directory_of(path) + ": " + std::strerror(errno);
  const bool owner_kept = !existed || ::geteuid() != 0 || ::fchown(fd, st.st_uid, st.st_gid) == 0;
  const bool ok =
      owner_kept && write_all(fd, bytes.data(), bytes.size()) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  const int err = errno;
  // The temporary is the program's own business: what failed is named as
  // the file the user named, which is as it was.
  if (::close(fd) != 0 || !ok) {
    ::unlink(temp.c_str());
    return reason(path, ok ? errno : err);
  }
  if (replace ? ::rename(temp.c_str(), path.c_str()) != 0 : ::link(temp.c_str(), path.c_str()) != 0) {
    const int place_err = errno;
    ::unlink(temp.c_str());
    return reason(path, place_err);
  }
  if (!replace) ::unlink(temp.c_str());
  // The rename itself reaches the disk with the directory.
  const int dir = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return std::nullopt;
}

std::optional<std::string> pager_file_writable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return path + ": is read-only";
  std::string temp = directory_of(path) + "/.km7704-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return path + ": cannot be saved: " + directory_of(path) + ": " + std::strerror(errno);
  ::close(fd);
  ::unlink(temp.c_str());
  return std::nullopt;
}

std::optional<std::string> pager_file_refusal(const std::string& path) {
  ChipWords scratch{};
  const PagerLoadResult loaded = load_pager_file(path, scratch);
  if (loaded.outcome == PagerLoad::kRefused) return loaded.error;
  return pager_file_writable(path);
}

}  // namespace platform
