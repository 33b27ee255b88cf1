// Opening the files the program writes (traces, pager files, dumps) so that
// nothing else is hit by accident: only a regular file is written (a FIFO or
// a device is refused at once, never waited on), and a file is locked for
// the whole run, so that a second run refuses it rather than interleaving
// or losing updates.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// Why a FIFO, a device or a folder is refused where a file is wanted.
inline constexpr const char* kNotRegularFile = "not a regular file";
inline constexpr const char* kLinkLoop = "a loop of symbolic links, which leads to no file";
inline constexpr const char* kForeignLink =
    "a symbolic link of another user's in a folder others may write (sticky): not followed";
// The mode bits a replaced file that holds the password keeps: all but
// those of other users (the owner's and the group's are the owner's choice;
// 0644 is only what a plain umask made).
inline constexpr mode_t kPrivateModeBits = 07770;

// Whether the link at `path` (`link` its lstat) may be followed to replace
// what it leads to: not one another user made in a sticky folder that
// others may write (/tmp), unless that user owns the folder, as the
// kernel's protected_symlinks judges, whatever that setting is here.
bool link_may_be_followed(const std::string& path, const struct stat& link);

// The files that may hold the pager password word (traces, dumps, images)
// are made their owner's alone; a file that is there keeps its mode.
inline constexpr mode_t kPrivateFileMode = 0600;

// Opens `path` with `flags` (O_WRONLY or O_RDWR, O_APPEND, O_CREAT ...), a
// new file with `mode`. Fails, with the reason in `error`, when the path is
// not a regular file. Returns the descriptor (close-on-exec) or -1.
int open_regular(const std::string& path, int flags, mode_t mode, std::string* error);

// Opens the regular file at `path` as it is, or, where there is none, makes
// it (with `mode`, O_EXCL: a file that appears there meanwhile is opened as
// it is instead, never replaced); `created` says which. `name` is the path
// as the user gave it, for the reason in `error`. The descriptor or -1.
int open_or_make(const std::string& path, const std::string& name, int flags, mode_t mode, bool* created,
                 std::string* error);

// Whether `path` still names the open file `fd`.
bool names(const std::string& path, int fd);

// The file a path names in the end: its links followed, also to a file that
// is not there yet (a file about to be made through a link).
std::string resolved(const std::string& path);

// The lock file of a file replaced rather than written in place: its name
// and this.
inline constexpr const char* kLockSuffix = ".lock";

// Whether a run holds `path` (a trace, a log, a lock file) or the file it is
// locked by (`path` + kLockSuffix, a pager file's lock): the reason ("PATH:
// in use by process N") when one does, as a file that is replaced must
// never be while another run holds it.
std::optional<std::string> held_by_a_run(const std::string& path);

// Takes an exclusive lock on the open file, without waiting; the reason
// ("in use by process N") when another run holds it.
std::optional<std::string> lock_for_run(int fd, const std::string& path);

// A lock file of its own for a file that is replaced rather than written
// in place (the pager file, renamed over at each save): `lock_path`, made
// (never through a symbolic link: one at `lock_path` is refused, naming
// it) and locked as lock_for_run does (`name` in the reason), and removed again
// by drop_lock_file when the run ends, so that it stays only while a run
// holds it. A run that opened the file just before its holder removed it
// finds, once it holds the lock, that `lock_path` no longer names what it
// locked, and starts over: never two runs at once. The descriptor, or -1
// with the reason in `error`.
int take_lock_file(const std::string& lock_path, const std::string& name, std::string* error);
// Removes the lock file (when it is still empty, as a lock file is) while
// it is still held, then closes it.
void drop_lock_file(int fd, const std::string& lock_path);
// Why a file that is replaced rather than written in place cannot be
// locked by its name: it has more than one name (hard links), so a run on
// another name would lock another lock file; nullopt for one name, or no
// file.
std::optional<std::string> shared_by_links(const std::string& path);

// The process that holds a lock on the open file, as /proc/locks names it;
// 0 when none is named there.
long lock_holder(int fd);

// The one line of a file of one secret (a regular file, a pipe, or standard
// input for "-"), its line end (LF or CR LF) left out, into `line`; the
// reason when it is refused: none there, a folder or a device, empty, longer
// than `longest` bytes, more than one line. `others_read`: a regular file
// that users other than its owner may read. The line is never part of a
// reason.
std::optional<std::string> read_secret_line(const std::string& path, std::size_t longest, std::string& line,
                                            bool& others_read);

// Whether two paths name the same existing file (device and inode).
bool same_file(const std::string& a, const std::string& b);

}  // namespace platform
