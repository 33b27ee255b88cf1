// The pager file: the pager's 256 words kept on disk, loaded at start and
// saved by the bench before the next key read, only when something changed.
#include "adapters/pager_file.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench/virtual_bench.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "tests/unit/file_size_limit.h"
#include "tests/unit/pager_wires.h"

namespace {

using bench::BenchConfig;
using bench::VirtualBench;
using testing_support::FileSizeLimit;
using testing_support::send;

class PagerFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("km7704-pager-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    path = (dir / "pager.bin").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::vector<unsigned char> bytes() {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::size_t files_in_dir() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
  }
  std::filesystem::path dir;
  std::string path;
};

TEST_F(PagerFileTest, WordNIsStoredHighByteFirstAtByte2N) {
  bench::Eeprom93C66::Words words{};
  for (int n = 0; n < 256; ++n) words[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(0x0100 * n + 0xA0);
  ASSERT_FALSE(platform::save_pager_file(path, words));
  const auto b = bytes();
  ASSERT_EQ(b.size(), 512u);
  EXPECT_EQ(b[0], 0x00);
  EXPECT_EQ(b[1], 0xA0);
  EXPECT_EQ(b[2 * 12], 0x0C);
  EXPECT_EQ(b[2 * 12 + 1], 0xA0);
  EXPECT_EQ(b[511], 0xA0);
  bench::Eeprom93C66::Words back{};
  EXPECT_EQ(platform::load_pager_file(path, back).outcome, platform::PagerLoad::kLoaded);
  EXPECT_EQ(back, words);
  EXPECT_EQ(files_in_dir(), 1u);  // no temporary file left behind
}

// A save that does not fit (a full disk; here the file size limit, with
// none of the file's bytes or part of them written) names the file the
// user named, never the temporary beside it, and leaves no temporary: a
// file that was there is as it was, a new one is not made.
TEST_F(PagerFileTest, ASaveThatDoesNotFitNamesTheFileAndLeavesItAsItWas) {
  bench::Eeprom93C66::Words old_words{};
  old_words.fill(0x1234);
  bench::Eeprom93C66::Words new_words{};
  new_words.fill(0xABCD);
  for (const bool there : {true, false})
    for (const rlim_t room : {0, 300}) {
      SCOPED_TRACE(std::string(there ? "over a file, " : "a new file, ") + std::to_string(room) + " bytes of room");
      std::filesystem::remove(path);
      if (there) {
        ASSERT_FALSE(platform::save_pager_file(path, old_words));
      }
      std::optional<std::string> error;
      {
        const FileSizeLimit full(room);
        error = platform::save_pager_file(path, new_words);
      }
      ASSERT_TRUE(error);
      EXPECT_EQ(*error, path + ": " + std::strerror(EFBIG));
      EXPECT_EQ(files_in_dir(), there ? 1u : 0u);  // no temporary left behind
      bench::Eeprom93C66::Words back{};
      EXPECT_EQ(platform::load_pager_file(path, back).outcome,
                there ? platform::PagerLoad::kLoaded : platform::PagerLoad::kMissing);
      if (there) {
        EXPECT_EQ(back, old_words);
      }
    }
}

// A run's signal set-up leaves a file size limit to the writes: one past
// it fails (EFBIG, reported as a full disk is) instead of SIGXFSZ ending
// the run with the temporary left behind.
TEST_F(PagerFileTest, AFileSizeLimitFailsTheSaveInsteadOfEndingTheRun) {
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_DFL);  // as a shell leaves it
        platform::catch_termination_signals();
        rlimit none{};
        if (::getrlimit(RLIMIT_FSIZE, &none) != 0) std::_Exit(2);
        none.rlim_cur = 0;
        if (::setrlimit(RLIMIT_FSIZE, &none) != 0) std::_Exit(2);
        bench::Eeprom93C66::Words words{};
        const auto error = platform::save_pager_file(path, words);
        std::_Exit(error && *error == path + ": " + std::strerror(EFBIG) && files_in_dir() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PagerFileTest, WrongSizeOrUnreadableIsRefusedAndLeftAlone) {
  {
    std::ofstream out(path, std::ios::binary);
    out << "short";
  }
  bench::Eeprom93C66::Words words{};
  auto r = platform::load_pager_file(path, words);
  EXPECT_EQ(r.outcome, platform::PagerLoad::kRefused);
  EXPECT_NE(r.error.find("512"), std::string::npos) << r.error;
  EXPECT_EQ(bytes().size(), 5u);

  r = platform::load_pager_file(dir.string(), words);  // a directory
  EXPECT_EQ(r.outcome, platform::PagerLoad::kRefused);

  EXPECT_EQ(platform::load_pager_file((dir / "none.bin").string(), words).outcome, platform::PagerLoad::kMissing);
}

TEST_F(PagerFileTest, BenchSavesBeforeTheNextKeyOnlyWhatChanged) {
  VirtualBench bench;
  bench.keep_pager_in(path);
  bench.sync();
  EXPECT_FALSE(std::filesystem::exists(path));  // nothing changed: nothing written

  // EWEN and WRITE 0x1234 to word 1, through the adapter's data register.
  bench.out(0x378, 0x04);
  send(bench, 0b10011000000, 11);
  bench.out(0x378, 0x00);
  bench.out(0x378, 0x04);
  send(bench, 0b10100000001, 11);
  send(bench, 0x1234, 16);
  bench.out(0x378, 0x00);
  EXPECT_FALSE(std::filesystem::exists(path));  // no disk access during the transfer
  bench.sync();
  const auto b = bytes();
  ASSERT_EQ(b.size(), 512u);
  EXPECT_EQ(b[2], 0x12);
  EXPECT_EQ(b[3], 0x34);
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_FALSE(bench.save_error());
}

// The pager file holds the password word: a new one is the user's alone
// whatever the umask; one that is there keeps its mode.
TEST_F(PagerFileTest, ANewPagerFileIsPrivateAndAnOldOneKeepsItsMode) {
  const mode_t saved = ::umask(022);
  for (const bool there : {false, true}) {
    SCOPED_TRACE(there ? "existing 0644" : "new");
    std::filesystem::remove(path);
    if (there) {
      std::ofstream(path, std::ios::binary) << std::string(512, '\xFF');
      ::chmod(path.c_str(), 0644);
    }
    VirtualBench bench;
    bench.keep_pager_in(path);
    bench.out(0x378, 0x04);
    send(bench, 0b10011000000, 11);  // EWEN
    bench.out(0x378, 0x00);
    bench.out(0x378, 0x04);
    send(bench, 0b10100000001, 11);  // WRITE word 1
    send(bench, 0x1234, 16);
    bench.out(0x378, 0x00);
    bench.sync();
    ASSERT_FALSE(bench.save_error());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, there ? 0644u : 0600u);
    EXPECT_EQ(bytes()[2], 0x12);
  }
  ::umask(saved);
}

// A saved file takes the mode of the regular file it replaces only: a link
// found at the path (to a device readable by all, to a folder) is replaced
// by a file of the new mode, the link's target untouched; a FIFO or a
// folder at the path is refused and stays.
TEST_F(PagerFileTest, OnlyARegularFileGivesItsModeToTheSavedFile) {
  const mode_t saved = ::umask(022);
  const std::string folder = (dir / "folder").string();
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  const bench::Eeprom93C66::Words words{};
  for (const std::string& target : {std::string("/dev/null"), folder}) {
    SCOPED_TRACE("a link to " + target);
    std::filesystem::remove(path);
    std::filesystem::create_symlink(target, path);
    ASSERT_FALSE(platform::save_pager_file(path, words, true, platform::kPrivateFileMode));
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  std::filesystem::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
  const auto refused = platform::save_pager_file(path, words, true, platform::kPrivateFileMode);
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, path + ": " + platform::kNotRegularFile);
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(files_in_dir(), 2u);  // the FIFO and the folder: no temporary left
  ::umask(saved);
}

// A missing pager file is made at the first sync after a port access, even
// if nothing changed: a run that ends before its first access makes none.
TEST_F(PagerFileTest, AMissingPagerFileIsMadeOnlyAfterAPortAccess) {
  VirtualBench bench;
  bench.keep_pager_in(path, true);
  bench.sync();
  EXPECT_FALSE(std::filesystem::exists(path));
  bench.in(0x379);
  bench.sync();
  EXPECT_EQ(bytes().size(), 512u);
}

TEST_F(PagerFileTest, AFailedSaveIsReportedAndTriedAgainAtTheNextKey) {
  const std::string later = (dir / "later" / "pager.bin").string();  // its folder is not there yet
  VirtualBench bench;
  bench.keep_pager_in(later);
  bench.pager().words()[0] = 0;
  // A change that the chip itself made marks the file for saving: ERAL.
  bench.out(0x378, 0x04);
  send(bench, 0b10011000000, 11);  // EWEN
  bench.out(0x378, 0x00);
  bench.out(0x378, 0x04);
  send(bench, 0b10010000000, 11);  // ERAL
  bench.out(0x378, 0x00);
  bench.sync();
  ASSERT_TRUE(bench.save_error());
  std::filesystem::create_directories(dir / "later");
  bench.sync();
  EXPECT_FALSE(bench.save_error());
  EXPECT_EQ(std::filesystem::file_size(later), 512u);
}

}  // namespace

namespace {

// The pager file's lock file is there while a run holds it and gone when
// it ends; a second run meanwhile is refused; one that holds something is
// a user's file, kept.
TEST_F(PagerFileTest, TheLockFileIsRemovedWhenTheRunEnds) {
  const std::string lock = path + ".lock";
  std::string error;
  const int held = platform::take_lock_file(lock, path, &error);
  ASSERT_GE(held, 0) << error;
  EXPECT_TRUE(std::filesystem::exists(lock));
  EXPECT_EQ(platform::take_lock_file(lock, path, &error), -1);
  EXPECT_EQ(error, path + ": is named twice in this run (one file in two roles)");  // this process holds it
  platform::drop_lock_file(held, lock);
  EXPECT_FALSE(std::filesystem::exists(lock));
  const int again = platform::take_lock_file(lock, path, &error);
  ASSERT_GE(again, 0) << error;
  std::ofstream(lock) << "a trace\n";
  platform::drop_lock_file(again, lock);
  EXPECT_TRUE(std::filesystem::exists(lock));
}

// A symbolic link planted at the lock file's name (by another user, in a
// shared folder) is never followed: neither a link to a file not there
// (which would be made, anywhere) nor one to a file that holds something
// (which would be used as the lock, or be the pager file's own lock file).
TEST_F(PagerFileTest, ALockFileThatIsASymbolicLinkIsRefusedNotFollowed) {
  const std::string lock = path + ".lock";
  std::ofstream((dir / "kept").string()) << "a user's file\n";
  struct Case {
    const char* target;  // in `dir`
    bool exists;
  };
  for (const Case& c : {Case{"made-by-the-run", false}, Case{"kept", true}, Case{"pager.bin", true}}) {
    SCOPED_TRACE(c.target);
    if (c.target == std::string("pager.bin")) std::ofstream(path) << std::string(512, '\xFF');
    std::filesystem::create_symlink(dir / c.target, lock);
    std::string error;
    const int fd = platform::take_lock_file(lock, path, &error);
    EXPECT_EQ(fd, -1);
    if (fd >= 0) platform::drop_lock_file(fd, lock);
    EXPECT_EQ(error, lock + ": a symbolic link, which a lock file never is: not followed (remove it)");
    EXPECT_EQ(std::filesystem::exists(dir / c.target), c.exists);
    EXPECT_TRUE(std::filesystem::is_symlink(lock));  // the user's link stays as it was
    std::filesystem::remove(lock);
  }
  std::ifstream kept((dir / "kept").string());
  std::string line;
  std::getline(kept, line);
  EXPECT_EQ(line, "a user's file");
}

// A pager file with two names (hard links) would have a lock file for each
// name, and a save that renames a new file over one name splits them: it
// is refused, saying why; with one name again it is not.
TEST_F(PagerFileTest, APagerFileWithMoreThanOneNameIsRefused) {
  const std::string other = (dir / "other.bin").string();
  EXPECT_FALSE(platform::shared_by_links(path));  // no file yet
  std::ofstream(path) << std::string(512, '\xFF');
  EXPECT_FALSE(platform::shared_by_links(path));
  std::filesystem::create_hard_link(path, other);
  const auto refused = platform::shared_by_links(other);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->rfind(other + ": has 2 names (hard links): each save is a new file renamed over this name", 0), 0u)
      << *refused;
  std::filesystem::remove(path);
  EXPECT_FALSE(platform::shared_by_links(other));
}

// Runs that start and end at once on one pager file, each removing the
// lock file as it ends: never two inside at the same time, though one may
// open the lock file just before its holder removes it.
TEST_F(PagerFileTest, RunsThatRaceOnTheLockFileNeverHoldItTogether) {
  const std::string lock = path + ".lock";
  auto* shared =
      static_cast<int*>(::mmap(nullptr, 2 * sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(shared, MAP_FAILED);
  int& inside = shared[0];
  int& both = shared[1];
  inside = both = 0;
  constexpr int kRuns = 4, kTurns = 400;
  std::vector<pid_t> runs;
  for (int r = 0; r < kRuns; ++r) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid > 0) {
      runs.push_back(pid);
      continue;
    }
    int held_turns = 0;
    for (int turn = 0; turn < kTurns || held_turns == 0; ++turn) {
      std::string error;
      const int fd = platform::take_lock_file(lock, path, &error);
      if (fd < 0) continue;
      ++held_turns;
      if (__atomic_add_fetch(&inside, 1, __ATOMIC_SEQ_CST) != 1) __atomic_add_fetch(&both, 1, __ATOMIC_SEQ_CST);
      ::sched_yield();
      __atomic_sub_fetch(&inside, 1, __ATOMIC_SEQ_CST);
      platform::drop_lock_file(fd, lock);
    }
    ::_exit(0);
  }
  for (const pid_t pid : runs) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(both, 0);
  EXPECT_FALSE(std::filesystem::exists(lock));
  ::munmap(shared, 2 * sizeof(int));
}

}  // namespace
