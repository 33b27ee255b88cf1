#include "cli/commands.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>

#include "app/startup.h"
#include "app/value_display.h"
#include "bench/eeprom_93c66.h"
#include "bench/pager_file.h"
#include "cli/image_report.h"
#include "cli/session.h"
#include "edit/editing.h"
#include "link/lines.h"
#include "link/transfer.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "record/read_write.h"
#include "record/working_record.h"

namespace cli {

namespace {

constexpr int kWholeChip = bench::Eeprom93C66::kWords;
using Words = bench::Eeprom93C66::Words;

struct Failure {
  int status;
  std::string message;
};

[[noreturn]] void fail(int status, const std::string& message) { throw Failure{status, message}; }

std::string hex(std::uint32_t v) {
  char s[8];
  std::snprintf(s, sizeof s, "0x%04X", v & 0xFFFF);
  return s;
}

// The screen's message without its leading blanks and "ERROR !".
std::string reason(const char* screen_message) {
  std::string s = screen_message;
  const auto at = s.find("ERROR !");
  if (at != std::string::npos) s = s.substr(at + 7);
  return s.substr(s.find_first_not_of(' '));
}

void find_the_adapter() {
  if (!find_adapter()) fail(1, "no adapter answers on the parallel ports at 0x378, 0x278 and 0x3BC");
  prepare_port();
}

// How a command speaks: progress on a terminal, result lines and prompts on
// standard error (standard output carries only data), fewer with -q, more
// with -v. A line is printed only after the progress is erased.
struct Voice {
  std::FILE* err = stderr;
  bool quiet = false;
  bool verbose = false;
};
Voice voice;

void clear_progress() {
  if (platform::Frontend* f = platform::installed().frontend) f->clear();
}

void say(const std::string& line) {
  if (voice.quiet) return;
  clear_progress();
  std::fprintf(voice.err, "km7704: %s\n", line.c_str());
  std::fflush(voice.err);
}

void detail(const std::string& line) {
  if (voice.verbose) say(line);
}

// A stop request (SIGINT, SIGTERM, SIGHUP) between phases ends the command
// with 128 + the signal and says what became of the work.
void check_stop(const std::string& what_then) {
  if (const int sig = platform::pending_signal())
    fail(128 + sig, std::string("stopped by SIG") + sigabbrev_np(sig) + "; " + what_then);
}

// After a write phase that a stop request reached: a write that stopped
// early names what it wrote; one that finished says so instead of success.
void report_stopped_write(const std::string& done, const std::string& put_back) {
  const int sig = platform::pending_signal();
  if (!sig) return;
  const std::string name = std::string("SIG") + sigabbrev_np(sig);
  if (write_stopped)
    fail(128 + sig, "stopped by " + name + " during the write, after sending EWDS, before word " +
                        std::to_string(stopped_before) + ": " + std::to_string(words_sent) +
                        " words were written, the words from " + std::to_string(stopped_before) + " on not; " +
                        put_back);
  fail(128 + sig, done + ", then stopped by " + name);
}

// Before a success line: what the pager now holds must be on the disk (the
// bench's pager file).
void save_before_success() {
  if (const auto error = platform::save_ports()) fail(1, "the pager file was not saved: " + *error);
}

// A port that failed during the transfer: its name and the reason.
void check_port() {
  if (const auto failure = platform::port_failure()) fail(1, "the port failed: " + *failure);
}

// After adapter enable: a pager must answer before anything is read or written.
void require_pager() {
  const bool present = pager_answers();
  if (present) return;
  adapter_release();
  check_port();
  fail(1, "no pager in the adapter, or it is not seated");
}

// Reads the whole chip twice; the two reads must agree.
Words read_whole_chip() {
  find_the_adapter();
  Words words{};
  std::uint16_t again[kWholeChip];
  adapter_enable();
  require_pager();
  read_words(words.data(), kWholeChip);
  const int differing = verify_words(words.data(), kWholeChip, again);
  adapter_release();
  check_port();
  if (differing != 0)
    fail(1, "the pager did not read the same twice (" + std::to_string(differing) + " words differ); check the cable");
  return words;
}

// Standard input as a pager file: 512 bytes.
Words load_standard_input() {
  std::array<std::uint8_t, bench::kPagerFileSize + 1> bytes{};
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), stdin);
  if (got != bench::kPagerFileSize)
    fail(2, "standard input: holds " + std::to_string(got) + (got > bench::kPagerFileSize ? " or more" : "") +
                " bytes; a pager file holds " + std::to_string(bench::kPagerFileSize));
  Words words{};
  for (int n = 0; n < kWholeChip; ++n)
    words[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>((bytes[2 * n] << 8) | bytes[2 * n + 1]);
  return words;
}

// Words as a pager file on standard output, which must not be a terminal.
void write_standard_output(const Words& words) {
  if (::isatty(STDOUT_FILENO)) fail(2, "standard output is a terminal; send the image to a file or a pipe");
  for (const std::uint16_t w : words) {
    std::fputc(w >> 8, stdout);
    std::fputc(w & 0xFF, stdout);
  }
}

Words load_file(const std::string& path) {
  if (path == "-") return load_standard_input();
  Words words{};
  const bench::PagerLoadResult loaded = bench::load_pager_file(path, words);
  if (loaded.outcome == bench::PagerLoad::kMissing) fail(2, path + ": no such file");
  if (loaded.outcome == bench::PagerLoad::kRefused) fail(2, loaded.error);
  return words;
}

int dump(const Options& o) {
  if (*o.file == "-") {
    if (::isatty(STDOUT_FILENO)) fail(2, "standard output is a terminal; send the dump to a file or a pipe");
    const Words words = read_whole_chip();
    check_stop("nothing was written");
    write_standard_output(words);
    return 0;
  }
  struct stat st {};
  const bool exists = ::lstat(o.file->c_str(), &st) == 0;
  if (!o.force && exists) fail(2, *o.file + ": exists; --force replaces it");
  // Only a regular file is replaced (a link at the path is replaced itself,
  // never followed): never a FIFO, a device or a directory.
  if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) fail(2, *o.file + ": not a regular file");
  const Words words = read_whole_chip();
  check_stop(*o.file + (o.force ? " is as it was" : " was not written"));
  if (auto error = bench::save_pager_file(*o.file, words, o.force)) fail(1, "cannot write the dump: " + *error);
  if (const int sig = platform::pending_signal())
    fail(128 + sig, *o.file + ": " + std::to_string(kWholeChip) + " words read from the pager, then stopped by SIG" +
                        sigabbrev_np(sig));
  say(*o.file + ": " + std::to_string(kWholeChip) + " words read from the pager");
  return 0;
}

int restore(const Options& o, std::FILE* err) {
  const Words words = load_file(*o.file);
  find_the_adapter();
  std::uint16_t got[kWholeChip];
  adapter_enable();
  require_pager();
  // What the pager holds already need not be written again.
  std::uint16_t held[kWholeChip];
  if (!o.all_words) read_words(held, kWholeChip);
  if (platform::pending_signal()) adapter_release();
  check_stop("nothing was written to the pager");
  stop_after_signals = 2;  // the first stop request lets the write finish
  const bool all_ready = write_words(words.data(), kWholeChip, o.all_words ? nullptr : held);
  const int differing = verify_words(words.data(), kWholeChip, got);
  adapter_release();
  check_port();
  report_stopped_write(*o.file + ": " + std::to_string(kWholeChip) + " words written and verified",
                       "run the restore again");
  for (int n = 0; n < kWholeChip; ++n)
    if (got[n] != words[static_cast<std::size_t>(n)])
      std::fprintf(err, "km7704: word %d: wrote %s, reads %s\n", n, hex(words[static_cast<std::size_t>(n)]).c_str(),
                   hex(got[n]).c_str());
  if (!all_ready) fail(1, "the pager did not finish a write cycle in time");
  if (differing != 0) fail(1, std::to_string(differing) + " words read back differently");
  save_before_success();
  say(*o.file + ": " + std::to_string(words_sent) + " of " + std::to_string(kWholeChip) +
      " words written (the others held them already), all verified");
  return 0;
}

// verify --settings: the pager's settings as show decodes them against
// those a settings file names; lines of what differs.
std::vector<std::string> differing_settings(const nlohmann::json& wanted, const nlohmann::ordered_json& held) {
  static const char* const kCompared[] = {"baud_rate",   "antenna_set", "polarity",         "language",
                                          "date_format", "realert_s",   "frequency_digits", "frequency_mhz"};
  const auto same = [](const nlohmann::json& a, const nlohmann::ordered_json& b) {
    if (a.is_string() && b.is_string())
      return strcasecmp(a.get<std::string>().c_str(), b.get<std::string>().c_str()) == 0;
    return a.dump() == b.dump();
  };
  std::vector<std::string> lines;
  if (wanted.contains("addresses") && wanted["addresses"].is_object())
    for (const auto& [letter, a] : wanted["addresses"].items()) {
      const nlohmann::json value = a.is_object() ? a.value("value", nlohmann::json()) : a;
      if (!held["addresses"].contains(letter)) continue;
      const auto& has = held["addresses"][letter]["value"];
      if (!value.is_null() && !same(value, has))
        lines.push_back("address " + letter + ": the settings say " + value.dump() + ", the pager holds " + has.dump());
    }
  for (const char* key : kCompared)
    if (wanted.contains(key) && !wanted[key].is_null() && !same(wanted[key], held[key]))
      lines.push_back(std::string(key) + ": the settings say " + wanted[key].dump() + ", the pager holds " +
                      held[key].dump());
  return lines;
}

int verify(const Options& o, std::FILE* err) {
  constexpr std::size_t kListedSettings = 10;
  if (o.settings) {
    if (o.file) fail(2, "verify takes a FILE or --settings, not both");
    std::ifstream in(*o.settings);
    if (!in) fail(2, *o.settings + ": cannot be read");
    nlohmann::json wanted;
    try {
      wanted = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
      fail(2, *o.settings + ": not JSON: " + e.what());
    }
    const Words held = read_whole_chip();
    check_stop("nothing was compared");
    const auto lines = differing_settings(wanted, image_report(held.data(), "pager"));
    for (std::size_t n = 0; n < lines.size() && n < kListedSettings; ++n)
      std::fprintf(err, "km7704: %s\n", lines[n].c_str());
    if (lines.size() > kListedSettings)
      std::fprintf(err, "km7704: and %zu more settings differ\n", lines.size() - kListedSettings);
    if (!lines.empty())
      fail(1, "the pager differs from " + *o.settings + " in " + std::to_string(lines.size()) + " settings");
    say(*o.settings + ": the pager holds these settings");
    return 0;
  }
  if (!o.file) fail(2, "verify needs a FILE or --settings FILE.json");
  const Words expected = load_file(*o.file);
  const Words held = read_whole_chip();
  check_stop("nothing was compared");
  constexpr int kListed = 10;
  int differing = 0;
  for (int n = 0; n < kWholeChip; ++n) {
    const auto w = static_cast<std::size_t>(n);
    if (held[w] == expected[w]) continue;
    if (++differing <= kListed)
      std::fprintf(err, "km7704: word %d: %s holds %s, the pager %s\n", n, o.file->c_str(), hex(expected[w]).c_str(),
                   hex(held[w]).c_str());
  }
  if (differing > kListed) std::fprintf(err, "km7704: and %d more words differ\n", differing - kListed);
  if (differing != 0) fail(1, "the pager differs from " + *o.file + " in " + std::to_string(differing) + " words");
  say(*o.file + ": the pager holds the same " + std::to_string(kWholeChip) + " words");
  return 0;
}

int show(const Options& o, std::FILE* out) {
  const Words words = o.file ? load_file(*o.file) : read_whole_chip();
  check_stop("nothing shown");
  const nlohmann::ordered_json report = image_report(words.data(), o.file ? "file" : "pager");
  if (o.json)
    std::fprintf(out, "%s\n", report.dump(2).c_str());
  else
    std::fputs(image_report_text(report).c_str(), out);
  return 0;
}

std::uint32_t address_value(const std::string& text, char which) {
  const std::string name = std::string("--address-") + which;
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
    fail(2, name + ": up to seven digits, as on the screen");
  const auto a = static_cast<std::uint32_t>(std::stoul(text));
  if (!address_acceptable(a)) fail(2, name + ": " + text + " is not a pager address: 0 (not used) or 8 to 2097151");
  return a;
}

template <typename T>
T choice(const std::string& name, const std::string& text, std::initializer_list<std::pair<const char*, T>> values) {
  std::string allowed;
  for (const auto& [word, value] : values) {
    if (strcasecmp(text.c_str(), word) == 0) return value;
    if (!allowed.empty()) allowed += '|';
    allowed += word;
  }
  fail(2, "--" + name + ": '" + text + "' is not one of " + allowed);
}

// The frequency as the screen's field holds it after typing "DDD.DDDD".
void frequency_digits(const std::string& text) {
  const bool shaped = text.size() == 8 && text[3] == '.' && text.find_first_not_of("0123456789") == 3 &&
                      text.substr(4).find_first_not_of("0123456789") == std::string::npos;
  if (!shaped) fail(2, "--frequency: " + reason(kFrequencyFormError));
  for (int p = 0; p < 8; ++p) valuex[0][p] = static_cast<std::int16_t>(p == 3 ? 46 : text[p] - '0');
  valuex[0][8] = 0;
}

// A setting of the command line, checked; `given` false when it was not.
template <typename T>
struct Setting {
  bool given = false;
  T value{};
};

template <typename T>
Setting<T> setting(const std::optional<std::string>& text, const char* name,
                   std::initializer_list<std::pair<const char*, T>> values) {
  if (!text) return {};
  return {true, choice<T>(name, *text, values)};
}

// program --output: the image F1 would send, as a pager file: words 0 to
// 197 as built, 198 to 255 erased.
int write_image(const std::string& path) {
  build_image();
  Words words{};
  words.fill(0xFFFF);
  for (int n = 0; n < kImageWords; ++n) words[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(eeprom[n]);
  check_stop("nothing was written");
  if (path == "-") {
    write_standard_output(words);
    return 0;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) fail(2, path + ": exists; choose a new file for the image");
  if (auto error = bench::save_pager_file(path, words, false)) fail(1, "cannot write the image: " + *error);
  say(path + ": the image of " + std::to_string(kImageWords) + " words written, no pager touched");
  return 0;
}

// program --settings: the settings of a JSON file (show --json's output, or
// a hand-written part of it) as if typed on the command line, where the
// command line has not given them. What show reports but program cannot set
// (counters, words, the message area) is accepted and ignored; a key that
// neither knows is an error.
Options with_settings_file(const Options& given) {
  Options o = given;
  if (!o.settings) return o;
  const std::string& path = *o.settings;
  std::ifstream in(path);
  if (!in) fail(2, path + ": cannot be read");
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    fail(2, path + ": not JSON: " + e.what());
  }
  if (!j.is_object()) fail(2, path + ": not a JSON object of settings");
  const auto text_of = [&](const nlohmann::json& v, const std::string& key) -> std::optional<std::string> {
    if (v.is_null()) return std::nullopt;
    if (v.is_number_unsigned() || v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_string()) return v.get<std::string>();
    fail(2, path + ": '" + key + "' must be a number or a word");
  };
  const auto set = [&](std::optional<std::string>& option, const nlohmann::json& v, const std::string& key) {
    if (!option) option = text_of(v, key);
  };
  // The keys that are settings of the command line, and the option each is.
  static const std::pair<const char*, std::optional<std::string> Options::*> kSettingKeys[] = {
      {"baud_rate", &Options::baud},
      {"antenna_set", &Options::antenna},
      {"polarity", &Options::polarity},
      {"language", &Options::language},
      {"date_format", &Options::date_format},
      {"realert_s", &Options::realert},
      {"frequency_digits", &Options::frequency}};
  static const char* const kReportOnly[] = {"source",    "language_code",  "n_counter",    "r_counter",
                                            "band_flag", "spf_word",       "word_9",       "realert_count",
                                            "lcd",       "marker_present", "byte_swapped", "messages"};
  for (const auto& item : j.items()) {
    const std::string key = item.key();
    const nlohmann::json& v = item.value();
    if (key == "format") {
      if (v != 1) fail(2, path + ": format " + v.dump() + " is not one this program reads (1)");
    } else if (key == "addresses") {
      if (!v.is_object()) fail(2, path + ": 'addresses' must be an object of a, b, c, d");
      for (const auto& [letter, a] : v.items()) {
        if (letter.size() != 1 || letter[0] < 'a' || letter[0] > 'd')
          fail(2, path + ": unknown key 'addresses." + letter + "'");
        const nlohmann::json& value = a.is_object() ? a.value("value", nlohmann::json()) : a;
        set(o.address[letter[0] - 'a'], value, "addresses." + letter);
      }
    } else if (const auto setting = std::find_if(std::begin(kSettingKeys), std::end(kSettingKeys),
                                                 [&key](const auto& k) { return key == k.first; });
               setting != std::end(kSettingKeys)) {
      set(o.*(setting->second), v, key);
    } else if (key == "frequency_mhz") {
      if (!o.frequency && !j.contains("frequency_digits") && v.is_number()) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%08.4f", v.get<double>());
        o.frequency = digits;
      }
    } else if (std::find(std::begin(kReportOnly), std::end(kReportOnly), key) == std::end(kReportOnly)) {
      fail(2, path + ": unknown key '" + key + "'");
    }
  }
  return o;
}

// The batch's log: appended, never truncated, a row flushed at a time.
class BatchLog {
 public:
  explicit BatchLog(const std::optional<std::string>& path) : path_(path ? *path : "") {
    if (!path) return;
    std::string error;
    const int fd = platform::open_regular(*path, O_WRONLY | O_APPEND | O_CREAT, 0644, &error);
    if (fd < 0) fail(2, "--log: " + error);
    if (const auto busy = platform::lock_for_run(fd, *path)) {
      ::close(fd);
      fail(2, "--log: " + *busy);
    }
    struct stat st {};
    ::fstat(fd, &st);
    file_ = ::fdopen(fd, "a");
    if (st.st_size == 0)
      row("time,result,address_a,address_b,address_c,address_d,frequency,before_a,before_b,before_c,before_d,"
          "language");
  }
  ~BatchLog() {
    if (file_) std::fclose(file_);
  }
  BatchLog(const BatchLog&) = delete;
  BatchLog& operator=(const BatchLog&) = delete;

  void row(const std::string& text) {
    if (!file_) return;
    if (std::fprintf(file_, "%s\n", text.c_str()) < 0 || std::fflush(file_) != 0)
      fail(1, "--log: " + path_ + ": " + std::strerror(errno));
  }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

std::string now_text() {
  char s[32];
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  std::strftime(s, sizeof s, "%Y-%m-%dT%H:%M:%S%z", &local);
  return s;
}

// Waits, polling the pager's presence every 100 ms, until a pager answers
// (or no longer answers); false when a stop request came first.
bool wait_for_pager(bool present) {
  for (;;) {
    if (platform::pending_signal()) return false;
    adapter_enable();
    const bool answers = pager_answers();
    adapter_release();
    check_port();
    if (answers == present) return true;
    platform::delay_ms(100);
  }
}

// The next address of a batch: N further on, past the values the address
// check refuses (1 to 7); nullopt beyond 2097151.
std::optional<std::uint32_t> stepped(std::uint32_t a, std::uint32_t step) {
  std::uint32_t next = a + step;
  if (next >= 1 && next <= 7) next = 8;
  if (next > 2097151) return std::nullopt;
  return next;
}

std::string frequency_text() {
  std::string s;
  for (int p = 0; p < 8; ++p) s.push_back(p == 3 ? '.' : static_cast<char>('0' + (valuex[0][p] & 0xF)));
  return s;
}

int batch(const Options& o, const Setting<std::uint32_t> (&given)[4], const std::function<void()>& settle,
          std::FILE* err) {
  if (!given[0].given) fail(2, "--batch needs --address-a, the first address of the batch");
  BatchLog log(o.log);
  std::uint32_t addresses[4] = {};
  for (int n = 0; n < 4; ++n) addresses[n] = given[n].value;
  find_the_adapter();
  static constexpr const char* kLanguageWords[5] = {"english", "cyrillic", "linguist", "spanish", "portuguese"};
  int programmed = 0, failed = 0;
  stop_after_signals = 2;
  for (std::uint32_t k = 1; k <= *o.batch; ++k) {
    say("put pager " + std::to_string(k) + " of " + std::to_string(*o.batch) + " in");
    if (!wait_for_pager(true)) break;
    settle();
    for (int n = 0; n < 4; ++n) address_member(n) = addresses[n];
    // What the pager held before, for the log.
    adapter_enable();
    const bool read = fetch_image();
    std::string before;
    for (int n = 0; n < 4; ++n) {
      before += ',';
      if (read) before += std::to_string(eepary[n + 1]);
    }
    const bool ok = send_image();
    adapter_release();
    check_port();
    std::string row = now_text();
    row += ok ? ",ok" : ",failed";
    for (const std::uint32_t a : addresses) {
      row += ',';
      row += std::to_string(a);
    }
    row += ',';
    row += frequency_text();
    row += before;
    row += ',';
    row += code.language <= 4 ? kLanguageWords[code.language] : std::to_string(code.language);
    log.row(row);
    if (ok)
      ++programmed;
    else
      ++failed;
    if (!voice.quiet) std::fputc('\a', err);  // the bell: the technician may look away
    say("pager " + std::to_string(k) + " of " + std::to_string(*o.batch) + " " +
        (ok ? "written and verified" : "FAILED, its addresses go to the next pager") + " as address A " +
        std::to_string(addresses[0]) + "; take it out");
    if (platform::pending_signal() || !wait_for_pager(false)) break;
    if (!ok) continue;  // the addresses are offered again
    for (int n = 0; n < 4; ++n) {
      if (n > 0 && !given[n].given) continue;
      const auto next = stepped(addresses[n], o.step);
      if (!next) {
        say(std::string("address ") + static_cast<char>('A' + n) + " would pass 2097151; the batch ends");
        k = *o.batch;
        break;
      }
      addresses[n] = *next;
    }
  }
  save_before_success();
  say("batch: " + std::to_string(programmed) + " programmed, " + std::to_string(failed) + " failed");
  if (const int sig = platform::pending_signal())
    fail(128 + sig, std::string("the batch stopped by SIG") + sigabbrev_np(sig) + " after the current pager");
  return failed == 0 ? 0 : 1;
}

int program(const Options& given, std::FILE* err) {
  const Options o = with_settings_file(given);
  // Every setting is checked before anything reaches the pager.
  Setting<std::uint32_t> addresses[4];
  for (int n = 0; n < 4; ++n)
    if (o.address[n]) addresses[n] = {true, address_value(*o.address[n], static_cast<char>('a' + n))};
  const auto baud = setting<std::uint8_t>(o.baud, "baud", {{"512", 0x20}, {"1200", 0x30}, {"2400", 0x10}});
  const auto antenna = setting<bool>(o.antenna, "antenna", {{"0", false}, {"1", true}});
  const auto polarity = setting<bool>(o.polarity, "polarity", {{"positive", false}, {"negative", true}});
  const auto language = setting<std::uint8_t>(
      o.language, "language", {{"english", 0}, {"cyrillic", 1}, {"linguist", 2}, {"spanish", 3}, {"portuguese", 4}});
  const auto day_first = setting<bool>(o.date_format, "date-format", {{"MM-DD-YY", false}, {"DD-MM-YY", true}});
  const auto realert = setting<std::uint32_t>(o.realert, "realert", {{"0", 0}, {"30", 1}, {"60", 2}});
  if (o.frequency) {
    frequency_digits(*o.frequency);
    const FrequencyCheck check = calculate_frequency();
    std::string out_of_range;
    // The rule in the program's words: the bands the synthesizer reaches.
    if (!check.n_in_range || !check.r_in_range)
      out_of_range = *o.frequency +
                     " MHz is out of the synthesizer's reach: its bands are above 135 to below 190 MHz, "
                     "above 190 to below 900 MHz, and above 900 MHz";
    if (!out_of_range.empty() && !o.force)
      fail(2, "--frequency: " + out_of_range + " (--force writes it all the same)");
  }

  // The option settings of the command line, as SPACE would set them.
  const auto set_options = [&] {
    if (baud.given) set_baud_rate(baud.value);
    if (antenna.given) set_antenna_set(antenna.value);
    if (polarity.given) set_signal_polarity(polarity.value);
    if (language.given) set_pager_language(language.value);
    if (day_first.given) set_date_format(day_first.value);
    if (realert.given) set_realert_time(realert.value);
  };

  if (o.batch) {
    // Each pager starts from the program's defaults and these settings.
    const auto settle = [&] {
      const std::uint32_t password = PassWord;
      const std::uint16_t data = lptdata, status = lptstat;
      reset_working_record();
      PassWord = password;
      lptdata = data;
      lptstat = status;
      if (o.frequency) {
        frequency_digits(*o.frequency);
        calculate_frequency();
      }
      set_options();
    };
    return batch(o, addresses, settle, err);
  }

  if (!o.output || o.from_pager) {
    find_the_adapter();
    adapter_enable();
    require_pager();
    adapter_release();
  }
  if (o.from_pager) {
    adapter_enable();
    const bool good = fetch_image();
    adapter_release();
    check_port();
    if (!good) fail(1, "the pager did not read: its marker word is missing or two reads differ");
    take_image();
    sync_option_mirrors();
    keep_spf_as_read();
    if (o.frequency) {  // the read replaced the digits and the band flag
      frequency_digits(*o.frequency);
      calculate_frequency();
    }
  }

  for (int n = 0; n < 4; ++n)
    if (addresses[n].given) address_member(n) = addresses[n].value;
  set_options();
  if (o.output) return write_image(*o.output);
  check_stop("nothing was written to the pager");
  stop_after_signals = 2;  // the first stop request lets the write and its verify finish
  adapter_enable();
  const bool ok = o.from_pager && !o.all_words ? send_changed_image() : send_image();
  adapter_release();
  check_port();
  if (ok)
    report_stopped_write("pager written and verified",
                         "put the pager back with 'km7704 restore' from a dump made before");
  else
    report_stopped_write("the write failed", "put the pager back with 'km7704 restore' from a dump made before");
  if (!ok) fail(1, "the write failed: the pager did not take every word or reads back differently");
  save_before_success();
  say(o.from_pager && !o.all_words
          ? "pager written (" + std::to_string(words_sent) + " words that differed) and verified"
          : std::string("pager written and verified"));
  return 0;
}

}  // namespace

TransferProgress::~TransferProgress() { clear(); }

void TransferProgress::clear() {
  if (!shown_) return;
  std::fprintf(terminal_, "\r%40s\r", "");
  std::fflush(terminal_);
  shown_ = false;
}

void TransferProgress::tick(const platform::Console&) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::uint64_t now =
      static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
  if (now - last_ns_ < 100'000'000) return;
  last_ns_ = now;
  shown_ = true;
  std::fprintf(terminal_, "\rkm7704: %s %d/%d   ", transfer_phase, transfer_done + 1, transfer_total);
  std::fflush(terminal_);
}

namespace {

std::string address_text(std::uint16_t a) {
  if (a == 0) return "unknown";
  char s[8];
  std::snprintf(s, sizeof s, "0x%X", a);
  return s;
}

// One port: where it is, and what answers there.
// What answers on one port, probed once.
struct PortFinding {
  bool adapter = false;
  bool pager = false;
  std::optional<std::string> failure;
};

PortFinding probe(const platform::PortReport& r) {
  PortFinding f;
  if (!r.claimed) return f;
  lptdata = r.address;
  f.adapter = adapter_answers_at(r.address);
  if (!f.adapter) return f;
  prepare_port();
  adapter_enable();
  f.pager = pager_answers();
  adapter_release();
  f.failure = platform::port_failure();
  if (f.failure) f.pager = false;
  return f;
}

std::string port_line(const platform::PortReport& r, const PortFinding& f) {
  std::string line = r.device + ": base " + address_text(r.base);
  if (!r.claimed) return line + ": " + r.problem.substr(r.problem.find(": ") + 2);
  line += ", reached at " + address_text(r.address) + ": claimed";
  if (!f.adapter) return line + "; no adapter answers (a printer, or nothing connected)";
  if (f.failure) return line + "; the port failed: " + *f.failure;
  if (!f.pager) return line + "; the adapter answers; no pager answers (none in the adapter, or not seated)";
  return line + "; the adapter answers; a pager answers";
}

int ports(const Options& o, std::FILE* out) {
  const std::vector<platform::PortReport> reports = port_reports();
  if (reports.empty() && !o.json) return 1;  // the session names the problem
  bool found = false;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const platform::PortReport& r : reports) {
    const PortFinding f = probe(r);
    found = found || f.pager;
    if (!o.json) {
      std::fprintf(out, "%s\n", port_line(r, f).c_str());
      continue;
    }
    list.push_back(
        {{"device", r.device},
         {"base", r.base},
         {"address", r.address ? nlohmann::ordered_json(r.address) : nlohmann::ordered_json(nullptr)},
         {"claimed", r.claimed},
         {"problem", r.problem.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.problem)},
         {"adapter", f.adapter},
         {"pager", f.pager},
         {"failure", f.failure ? nlohmann::ordered_json(*f.failure) : nlohmann::ordered_json(nullptr)}});
  }
  if (o.json) std::fprintf(out, "%s\n", list.dump(2).c_str());
  lptdata = 0;
  return found ? 0 : 1;
}

}  // namespace

int run_shell_command(const Options& o, std::FILE* out, std::FILE* err) {
  voice = Voice{err, o.quiet, o.verbose};
  const std::uint64_t start = platform::now_ns();
  // -v: where the adapter was found and the port time of the whole command.
  struct Details {
    std::uint64_t start;
    ~Details() {
      if (lptdata) {
        char where[8];
        std::snprintf(where, sizeof where, "0x%X", lptdata);
        detail(std::string("the adapter at ") + where + "; " +
               std::to_string((platform::now_ns() - start) / 1'000'000) + " ms of port time");
      }
    }
  } details{start};
  try {
    if (o.command == "ports") return ports(o, out);
    if (o.command == "dump") return dump(o);
    if (o.command == "restore") return restore(o, err);
    if (o.command == "verify") return verify(o, err);
    if (o.command == "show") return show(o, out);
    if (o.command == "program") return program(o, err);
    fail(2, "unknown command '" + o.command + "'");
  } catch (const Failure& f) {
    clear_progress();
    std::fprintf(err, "km7704: %s\n", f.message.c_str());
    return f.status;
  }
}

}  // namespace cli
