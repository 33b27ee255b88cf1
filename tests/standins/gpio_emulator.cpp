// A stand-in for the kernel's GPIO character device (uAPI v2), preloaded
// under the unmodified program (LD_PRELOAD), so that the GPIO path runs end
// to end on a machine without a GPIO header. It follows
// drivers/gpio/gpiolib-cdev.c and the parts of gpiolib.c it calls:
//
// - gpio_chrdev_open: open of /dev/gpiochipN; ENODEV once the chip is gone
//   (its node stays until udev removes it); EACCES where the node's
//   permissions refuse (the `gpio` group on Raspberry Pi OS);
// - gpio_ioctl: every ioctl fails with ENODEV once the chip is gone; any
//   command it does not know, and the v1 ones (a kernel built without the
//   deprecated CONFIG_GPIO_CDEV_V1), is EINVAL;
// - chipinfo_get: name "gpiochipN", the label, the number of lines;
// - lineinfo_get: padding not zero or an offset beyond the chip is EINVAL;
//   the line's name ("GPIO<offset>", as the Raspberry Pi's pin controller
//   names them), its consumer, and flags as gpio_desc_to_lineinfo sets
//   them: USED while requested, INPUT or OUTPUT always, then active-low,
//   drive, bias and edge as requested;
// - linereq_create: num_lines 0 or over GPIO_V2_LINES_MAX, padding not
//   zero, then gpio_v2_line_config_validate (below), then per line an
//   offset beyond the chip (EINVAL, gpio_device_get_desc) and a line
//   already requested, by another consumer, by another request or twice in
//   this one (EBUSY, gpiod_request_commit); a failed request gives back the
//   lines it took (linereq_free). Lines without a direction flag stay as
//   they are; outputs take their value from GPIO_V2_LINE_ATTR_ID_OUTPUT_
//   VALUES, else 0. An empty consumer shows as "?". The line fd comes back
//   in req.fd; closing it releases the lines (linereq_release), one after
//   another in the request's order (linereq_free): each keeps its direction
//   in the line info, as gpiod_free_commit leaves it, and on a chip whose
//   label begins "pinctrl-bcm2" (a Raspberry Pi's pin controller, the
//   default) the pin becomes an input, as pinctrl-bcm2835.c's
//   gpio_disable_free sets a freed pin's function to GPIO_IN: it floats
//   until a request gives it a direction again; elsewhere it keeps driving
//   its level; the lines of a chip that is gone are not freed (gpiod_free
//   runs only while the chip is there), and its pins stay as they were;
// - gpio_v2_line_config_validate: num_attrs over the maximum, padding or an
//   unused attribute not zero, and per line gpio_v2_line_flags_validate:
//   unknown flags, input with output, edge without input, open-drain with
//   open-source, drive without output, bias without direction, more than
//   one bias (all EINVAL), the HTE event clock (EOPNOTSUPP: a kernel
//   without CONFIG_HTE); debounce without input is EINVAL;
// - linereq_get_values / linereq_set_values: a zero mask is EINVAL; setting
//   a line that is not an output is EPERM; active-low inverts;
// - linereq_set_config: validated as at the request; lines without a
//   direction flag are left unchanged;
// - linereq_ioctl: ENODEV once the chip is gone.
// Edge detection is accepted and shown in the line info, but no edge event
// is ever produced (nothing here reads them).
//
// Behind the lines of the chip marked `adapter`: the programming adapter's
// wires (CS, SK, DI to the pager's 93C66, its DO back, and the presence
// loop from loop-out to loop-in) with the bench's 93C66 on real time (the
// monotonic clock). The level of a line: what it drives when it is an
// output (an open-drain output at 1 and an open-source output at 0 drive
// nothing); else what drives it from outside: DO the chip while its CS is
// high (the 93C66 leaves DO floating while CS is low), loop-in the loop-out
// line when that drives; else its bias: pull-up reads 1, pull-down 0, and a
// floating input (no bias, or bias disabled) reads 0 here, so a back end
// that forgets DO's pull-up is caught. With CS high the chip's own answer
// is taken, in which DO that the chip does not drive reads high, as the
// adapter's pull-up holds it. An adapter with `pullups` holds CS, SK and DI
// high through its own when the chip's lines do not drive them.
//
// Configuration, from the environment:
//   KM7704_GPIO_CHIPS  chips separated by ';', each "N:option,option...":
//                      label=TEXT, lines=COUNT (default 54), adapter (the
//                      adapter is wired to this chip), nopager (the
//                      adapter has no pager in it), cs=N, sk=N, di=N, do=N,
//                      loopout=N, loopin=N (the offsets of the adapter's
//                      wires: default cs=23, sk=24, di=17, do=27, no loop),
//                      pullups (the adapter pulls CS, SK and DI up),
//                      used=OFFSET:CONSUMER (a line another consumer holds;
//                      several joined by '+': used=4:spi0+7:led), eacces
//                      (open refused), gid=N (the node's group: default
//                      0, root), enodevafter=N (after N line ioctls
//                      on this chip it is gone), goneafterwords=N (the
//                      chip is gone once N words of the pager have
//                      changed: a fault in a write whatever the timing of
//                      the polls before it), dolow, dohigh (the DO wire
//                      stuck), takenafter=N:OFFSET:CONSUMER (after N line
//                      ioctls on this chip, CONSUMER takes line OFFSET
//                      once it is free: the next request of it is EBUSY)
//   KM7704_GPIO_NODES  the folder of the chips' stand-in nodes: an open
//                      chip's fd is a real fd of the file gpiochipN there
//                      (made when missing), so that the kernel's flock on
//                      it holds across processes as on the real node.
//                      Default: km7704-gpio-UID-HASH in $TMPDIR or /tmp,
//                      HASH from KM7704_GPIO_CHIPS.
// and, read at the first line request:
//   KM7704_GPIO_PAGER  the pager's 256 words in the pager-file format: read
//                      then, written at each release that changed a word
//   KM7704_GPIO_LINES  the chip's record of the line changes no instruction
//                      makes, a line at each release (tests/standins/standin.h)
//   KM7704_GPIO_WRITE_CYCLE_US  the pager's write cycle (default: the bench chip's, bench::kWriteCycleNs)
//   KM7704_GPIO_STATS  a file that gets, at each release, the line
//                      "ioctls N modeled_us M violations V" for that
//                      request: N its line ioctls, M 1.5 us for each of
//                      them plus the real time the program spent outside
//                      the stand-in from the request to the release, V the
//                      chip's timing violations in that time.
// The chips are listed as the program may look for them: glob() of
// "/dev/gpiochip...", stat() and its kin (a character device, major 254),
// and opendir("/dev") with readdir().
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <glob.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/pager_file.h"
#include "bench/eeprom_93c66.h"
#include "tests/standins/standin.h"

namespace {

constexpr unsigned kDefaultLines = 54;
constexpr const char* kDefaultLabel = "pinctrl-bcm2711";
constexpr unsigned kGpioMajor = 254;
constexpr std::uint64_t kLineIoctlNs = 1500;  // one line ioctl on the modeled machine
constexpr const char* kChipPrefix = "/dev/gpiochip";
constexpr const char* kUnnamedConsumer = "?";  // gpiod_request_commit's label for none

constexpr std::uint64_t kBiasFlags =
    GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN | GPIO_V2_LINE_FLAG_BIAS_DISABLED;
constexpr std::uint64_t kDirectionFlags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT;
constexpr std::uint64_t kDriveFlags = GPIO_V2_LINE_FLAG_OPEN_DRAIN | GPIO_V2_LINE_FLAG_OPEN_SOURCE;
constexpr std::uint64_t kEdgeFlags = GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
constexpr std::uint64_t kClockFlags = GPIO_V2_LINE_FLAG_EVENT_CLOCK_REALTIME | GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE;
constexpr std::uint64_t kValidFlags =
    GPIO_V2_LINE_FLAG_ACTIVE_LOW | kDirectionFlags | kDriveFlags | kEdgeFlags | kClockFlags | kBiasFlags;
// The flags a line keeps after its release (gpiod_free_commit clears the rest).
constexpr std::uint64_t kKeptFlags = kDirectionFlags;

enum class DoWire { kFree, kStuckLow, kStuckHigh };

struct Line {
  std::uint64_t flags = GPIO_V2_LINE_FLAG_INPUT;  // as requested, direction always set
  bool physical = false;                          // the level an output drives
  bool floating = false;                          // freed by a pin controller that makes it an input
  std::string consumer;                           // empty while free
};

struct Wiring {
  int cs = 23, sk = 24, di = 17, do_line = 27, loop_out = -1, loop_in = -1;
};

struct Chip {
  int number = 0;
  std::string label = kDefaultLabel;
  bool adapter = false;
  bool pager = true;
  bool eacces = false;
  bool pullups = false;  // the adapter pulls CS, SK and DI up
  DoWire do_wire = DoWire::kFree;
  Wiring wires;
  std::optional<long> enodev_after;
  std::optional<long> gone_after_words;
  long words_changed = 0;
  struct Taking {
    long after;
    unsigned offset;
    std::string consumer;
  };
  std::optional<Taking> taken_after;  // another consumer that takes a line mid-run
  long line_ioctls = 0;
  bool gone = false;
  gid_t gid = 0;  // the node's group, as stat shows it
  std::vector<Line> lines = std::vector<Line>(kDefaultLines);
};

// One line request: its fd's state.
struct Request {
  Chip* chip;
  std::vector<unsigned> offsets;
  long ioctls = 0;
  std::uint64_t start_ns = 0;
  std::uint64_t inside_ns = 0;  // time spent in this stand-in's line ioctls
  int violations_at_start = 0;
};

// A directory stream of /dev: the real entries but the chips, then the chips.
struct DevListing {
  std::size_t next_chip = 0;
  dirent entry{};
};

using testing_support::fail;
using testing_support::monotonic_ns;
using testing_support::real;

struct Emulator {
  std::vector<std::unique_ptr<Chip>> chips;
  std::map<int, Chip*> chip_fds;
  std::map<int, Request> requests;
  std::map<DIR*, DevListing> listings;
  testing_support::StandinPager pager;
  bench::Eeprom93C66& chip = pager.chip;
  Chip* pager_chip = nullptr;
  bool started = false;  // the first line request has read the rest of the configuration
  std::string stats_file;

  Emulator() {
    for (const testing_support::StandinEntry& entry : testing_support::standin_entries("KM7704_GPIO_CHIPS")) {
      auto c = std::make_unique<Chip>();
      c->number = entry.number;
      std::vector<std::pair<unsigned, std::string>> used;
      for (const std::string& o : entry.options) parse_option(*c, o, used);
      for (const auto& [offset, consumer] : used)
        if (offset < c->lines.size()) c->lines[offset].consumer = consumer;
      if (!pager_chip && c->adapter && c->pager) pager_chip = c.get();
      chips.push_back(std::move(c));
    }
  }

  static void parse_option(Chip& c, const std::string& o, std::vector<std::pair<unsigned, std::string>>& used) {
    const auto eq = o.find('=');
    const std::string key = o.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : o.substr(eq + 1);
    const int n = std::atoi(value.c_str());
    if (key == "label") c.label = value;
    if (key == "lines") c.lines.resize(static_cast<std::size_t>(n));
    if (key == "adapter") c.adapter = true;
    if (key == "nopager") c.pager = false;
    if (key == "eacces") c.eacces = true;
    if (key == "pullups") c.pullups = true;
    if (key == "gid") c.gid = static_cast<gid_t>(n);
    if (key == "dolow") c.do_wire = DoWire::kStuckLow;
    if (key == "dohigh") c.do_wire = DoWire::kStuckHigh;
    if (key == "enodevafter") c.enodev_after = std::atol(value.c_str());
    if (key == "goneafterwords") c.gone_after_words = std::atol(value.c_str());
    if (key == "takenafter") {
      const auto first = value.find(':');
      const auto second = value.find(':', first == std::string::npos ? first : first + 1);
      c.taken_after =
          Chip::Taking{std::atol(value.substr(0, first).c_str()),
                       static_cast<unsigned>(std::atoi(value.substr(first + 1, second - first - 1).c_str())),
                       second == std::string::npos ? kUnnamedConsumer : value.substr(second + 1)};
    }
    if (key == "cs") c.wires.cs = n;
    if (key == "sk") c.wires.sk = n;
    if (key == "di") c.wires.di = n;
    if (key == "do") c.wires.do_line = n;
    if (key == "loopout") c.wires.loop_out = n;
    if (key == "loopin") c.wires.loop_in = n;
    if (key == "used") {
      std::stringstream each(value);
      std::string u;
      while (std::getline(each, u, '+')) {
        const auto at = u.find(':');
        used.emplace_back(static_cast<unsigned>(std::atoi(u.substr(0, at).c_str())),
                          at == std::string::npos ? "" : u.substr(at + 1));
      }
    }
  }

  Chip* find(int number) {
    for (auto& c : chips)
      if (c->number == number) return c.get();
    return nullptr;
  }

  // The rest of the configuration and the pager, at the first line request.
  void start() {
    if (started) return;
    started = true;
    pager.configure("KM7704_GPIO");
    stats_file = testing_support::standin_setting("KM7704_GPIO_STATS");
    pager.load();
  }

  void write_stats(const Request& r) {
    if (stats_file.empty()) return;
    const std::uint64_t outside = monotonic_ns() - r.start_ns - r.inside_ns;
    const std::uint64_t modeled_us = (static_cast<std::uint64_t>(r.ioctls) * kLineIoctlNs + outside) / 1000;
    const std::string line = "ioctls " + std::to_string(r.ioctls) + " modeled_us " + std::to_string(modeled_us) +
                             " violations " + std::to_string(chip.timing_violations() - r.violations_at_start) + "\n";
    testing_support::append_line(stats_file, line);
  }
};

Emulator& emulator() {
  static Emulator e;
  return e;
}

// ---- Levels on the wires -------------------------------------------------

bool has_line(const Chip& c, int offset) { return offset >= 0 && static_cast<std::size_t>(offset) < c.lines.size(); }

// What the line drives: nothing for an input, nor for an open-drain output
// at 1 or an open-source output at 0.
std::optional<bool> driven(const Line& l) {
  if (l.floating || !(l.flags & GPIO_V2_LINE_FLAG_OUTPUT)) return std::nullopt;
  if ((l.flags & GPIO_V2_LINE_FLAG_OPEN_DRAIN) && l.physical) return std::nullopt;
  if ((l.flags & GPIO_V2_LINE_FLAG_OPEN_SOURCE) && !l.physical) return std::nullopt;
  return l.physical;
}

// A line nothing drives: pull-up high; pull-down, disabled or no bias low.
bool bias_level(const Line& l) { return (l.flags & GPIO_V2_LINE_FLAG_BIAS_PULL_UP) != 0; }

bool level(Chip& c, int offset, std::uint64_t now);

// What drives the line from the adapter's side, if anything. Sampling DO is
// a sample of the chip (which counts a ready poll that comes too soon).
std::optional<bool> external(Chip& c, int offset, std::uint64_t now) {
  if (!c.adapter) return std::nullopt;
  Emulator& e = emulator();
  if (offset == c.wires.do_line) {
    if (c.do_wire == DoWire::kStuckLow) return false;
    if (c.do_wire == DoWire::kStuckHigh) return true;
    if (&c != e.pager_chip || !has_line(c, c.wires.cs) || !level(c, c.wires.cs, now)) return std::nullopt;
    return e.chip.data_out(now);
  }
  if (offset == c.wires.loop_in && has_line(c, c.wires.loop_out))
    return driven(c.lines[static_cast<std::size_t>(c.wires.loop_out)]);
  if (c.pullups && (offset == c.wires.cs || offset == c.wires.sk || offset == c.wires.di)) return true;
  return std::nullopt;
}

bool level(Chip& c, int offset, std::uint64_t now) {
  const Line& l = c.lines[static_cast<std::size_t>(offset)];
  if (const auto d = driven(l)) return *d;
  if (const auto x = external(c, offset, now)) return *x;
  return bias_level(l);
}

// The chip's lines after a change of the adapter's outputs.
void drive_adapter(Chip& c) {
  Emulator& e = emulator();
  if (&c != e.pager_chip) return;
  const std::uint64_t now = monotonic_ns();
  const auto wire = [&](int offset) { return has_line(c, offset) && level(c, offset, now); };
  if (!c.gone_after_words) {
    e.chip.drive(wire(c.wires.cs), wire(c.wires.sk), wire(c.wires.di), now);
    return;
  }
  const auto before = e.chip.words();
  e.chip.drive(wire(c.wires.cs), wire(c.wires.sk), wire(c.wires.di), now);
  for (int w = 0; w < bench::Eeprom93C66::kWords; ++w)
    if (before[static_cast<std::size_t>(w)] != e.chip.words()[static_cast<std::size_t>(w)]) ++c.words_changed;
  if (c.words_changed >= *c.gone_after_words) c.gone = true;
}

// ---- Validation, as gpiolib-cdev.c has it ----------------------------------

template <typename T>
bool all_zero(const T& field) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&field);
  for (std::size_t i = 0; i < sizeof(field); ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// gpio_v2_line_config_flags: the flags of line `index`.
std::uint64_t config_flags(const gpio_v2_line_config& lc, unsigned index) {
  const std::uint64_t mask = 1ull << index;
  for (unsigned i = 0; i < lc.num_attrs; ++i)
    if (lc.attrs[i].attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS && (lc.attrs[i].mask & mask)) return lc.attrs[i].attr.flags;
  return lc.flags;
}

// gpio_v2_line_config_output_value: the value line `index` starts with.
bool config_output_value(const gpio_v2_line_config& lc, unsigned index) {
  const std::uint64_t mask = 1ull << index;
  for (unsigned i = 0; i < lc.num_attrs; ++i)
    if (lc.attrs[i].attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES && (lc.attrs[i].mask & mask))
      return (lc.attrs[i].attr.values & mask) != 0;
  return false;
}

bool config_debounced(const gpio_v2_line_config& lc, unsigned index) {
  const std::uint64_t mask = 1ull << index;
  for (unsigned i = 0; i < lc.num_attrs; ++i)
    if (lc.attrs[i].attr.id == GPIO_V2_LINE_ATTR_ID_DEBOUNCE && (lc.attrs[i].mask & mask)) return true;
  return false;
}

// gpio_v2_line_flags_validate: 0 or the error.
int flags_error(std::uint64_t flags) {
  if (flags & ~kValidFlags) return EINVAL;
  if (flags & GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE) return EOPNOTSUPP;  // no CONFIG_HTE
  if ((flags & GPIO_V2_LINE_FLAG_INPUT) && (flags & GPIO_V2_LINE_FLAG_OUTPUT)) return EINVAL;
  if ((flags & kEdgeFlags) && !(flags & GPIO_V2_LINE_FLAG_INPUT)) return EINVAL;
  if ((flags & GPIO_V2_LINE_FLAG_OPEN_DRAIN) && (flags & GPIO_V2_LINE_FLAG_OPEN_SOURCE)) return EINVAL;
  if ((flags & kDriveFlags) && !(flags & GPIO_V2_LINE_FLAG_OUTPUT)) return EINVAL;
  if ((flags & kBiasFlags) && !(flags & kDirectionFlags)) return EINVAL;
  const std::uint64_t bias = flags & kBiasFlags;
  if (bias & (bias - 1)) return EINVAL;  // more than one bias
  return 0;
}

// gpio_v2_line_config_validate: 0 or the error.
int config_error(const gpio_v2_line_config& lc, unsigned num_lines) {
  if (lc.num_attrs > GPIO_V2_LINE_NUM_ATTRS_MAX) return EINVAL;
  if (!all_zero(lc.padding)) return EINVAL;
  for (unsigned i = 0; i < lc.num_attrs; ++i)
    if (lc.attrs[i].attr.padding != 0) return EINVAL;
  for (unsigned i = lc.num_attrs; i < GPIO_V2_LINE_NUM_ATTRS_MAX; ++i)
    if (!all_zero(lc.attrs[i])) return EINVAL;
  for (unsigned i = 0; i < num_lines; ++i) {
    const std::uint64_t flags = config_flags(lc, i);
    if (const int err = flags_error(flags)) return err;
    if (config_debounced(lc, i) && !(flags & GPIO_V2_LINE_FLAG_INPUT)) return EINVAL;
  }
  return 0;
}

// Line `index` of a request takes its configuration: a line without a
// direction flag stays as it is (its direction kept).
void configure(Line& l, const gpio_v2_line_config& lc, unsigned index) {
  const std::uint64_t flags = config_flags(lc, index);
  if (!(flags & kDirectionFlags)) {
    l.flags = (l.flags & kDirectionFlags) | (flags & ~kDirectionFlags);
    return;
  }
  l.flags = flags;
  l.floating = false;
  if (flags & GPIO_V2_LINE_FLAG_OUTPUT)
    l.physical = config_output_value(lc, index) != ((flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW) != 0);
}

// ---- The chip's ioctls -----------------------------------------------------

// The Raspberry Pi's pin controllers, which make a freed line an input.
bool frees_to_input(const Chip& c) { return c.label.rfind("pinctrl-bcm2", 0) == 0; }

void release_line(Chip& c, Line& l) {
  l.consumer.clear();
  l.flags &= kKeptFlags;
  if (frees_to_input(c)) l.floating = true;
}

// Another consumer takes its line once the chip has had its line ioctls
// and the line is free (a requested line is the requester's until it is
// released).
void take_by_others(Chip& c) {
  if (!c.taken_after || c.line_ioctls < c.taken_after->after || c.taken_after->offset >= c.lines.size()) return;
  Line& l = c.lines[c.taken_after->offset];
  if (l.consumer.empty()) l.consumer = c.taken_after->consumer;
}

int open_line_fd() { return real<int (*)(const char*, int, ...)>("open")("/dev/null", O_RDONLY | O_CLOEXEC); }

// linereq_create.
int line_request(Chip& c, gpio_v2_line_request& req) {
  if (req.num_lines == 0 || req.num_lines > GPIO_V2_LINES_MAX) return fail(EINVAL);
  if (!all_zero(req.padding)) return fail(EINVAL);
  if (const int err = config_error(req.config, req.num_lines)) return fail(err);
  Emulator& e = emulator();
  e.start();
  take_by_others(c);
  const std::string consumer = req.consumer[0] != 0
                                   ? std::string(req.consumer, strnlen(req.consumer, sizeof(req.consumer) - 1))
                                   : std::string(kUnnamedConsumer);
  std::vector<unsigned> taken;
  const auto give_back = [&](int err) {
    for (const unsigned o : taken) release_line(c, c.lines[o]);
    return fail(err);
  };
  for (unsigned i = 0; i < req.num_lines; ++i) {
    const unsigned offset = req.offsets[i];
    if (offset >= c.lines.size()) return give_back(EINVAL);
    Line& l = c.lines[offset];
    if (!l.consumer.empty()) return give_back(EBUSY);
    l.consumer = consumer;
    taken.push_back(offset);
    configure(l, req.config, i);
  }
  const int fd = open_line_fd();
  if (fd < 0) return give_back(errno);
  Request r{&c, taken};
  r.start_ns = monotonic_ns();
  r.violations_at_start = e.chip.timing_violations();
  e.requests[fd] = r;
  req.fd = fd;
  drive_adapter(c);
  return 0;
}

// lineinfo_get.
int line_info(Chip& c, gpio_v2_line_info& info) {
  if (!all_zero(info.padding)) return fail(EINVAL);
  if (info.offset >= c.lines.size()) return fail(EINVAL);
  const unsigned offset = info.offset;
  const Line& l = c.lines[offset];
  info = gpio_v2_line_info{};
  info.offset = offset;
  std::snprintf(info.name, sizeof(info.name), "GPIO%u", offset);
  std::snprintf(info.consumer, sizeof(info.consumer), "%s", l.consumer.c_str());
  info.flags = l.flags & ~kClockFlags;
  if (!(info.flags & GPIO_V2_LINE_FLAG_OUTPUT)) info.flags |= GPIO_V2_LINE_FLAG_INPUT;
  if (!l.consumer.empty()) info.flags |= GPIO_V2_LINE_FLAG_USED;
  return 0;
}

// gpio_ioctl.
int chip_ioctl(Chip& c, unsigned long request, void* arg) {
  if (c.gone) return fail(ENODEV);
  switch (request) {
    case GPIO_GET_CHIPINFO_IOCTL: {
      gpiochip_info info{};
      std::snprintf(info.name, sizeof(info.name), "gpiochip%d", c.number);
      std::snprintf(info.label, sizeof(info.label), "%s", c.label.c_str());
      info.lines = static_cast<std::uint32_t>(c.lines.size());
      std::memcpy(arg, &info, sizeof(info));
      return 0;
    }
    case GPIO_V2_GET_LINEINFO_IOCTL: {
      gpio_v2_line_info info{};
      std::memcpy(&info, arg, sizeof(info));
      if (line_info(c, info) != 0) return -1;
      std::memcpy(arg, &info, sizeof(info));
      return 0;
    }
    case GPIO_V2_GET_LINE_IOCTL: {
      gpio_v2_line_request req{};
      std::memcpy(&req, arg, sizeof(req));
      if (line_request(c, req) != 0) return -1;
      std::memcpy(arg, &req, sizeof(req));
      return 0;
    }
    case GPIO_V2_GET_LINEINFO_WATCH_IOCTL:
    case GPIO_GET_LINEINFO_UNWATCH_IOCTL:
      std::fprintf(stderr, "gpio stand-in: line info watches are not modeled\n");
      return fail(EINVAL);
    default: return fail(EINVAL);  // the v1 commands among them
  }
}

// ---- The line request's ioctls ---------------------------------------------

// linereq_get_values.
int get_values(Request& r, gpio_v2_line_values& lv) {
  Chip& c = *r.chip;
  const std::uint64_t now = monotonic_ns();
  std::uint64_t bits = 0;
  bool any = false;
  for (std::size_t i = 0; i < r.offsets.size(); ++i) {
    if (!(lv.mask & (1ull << i))) continue;
    any = true;
    const int offset = static_cast<int>(r.offsets[i]);
    const bool active_low = (c.lines[r.offsets[i]].flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW) != 0;
    if (level(c, offset, now) != active_low) bits |= 1ull << i;
  }
  if (!any) return fail(EINVAL);
  lv.bits = bits;
  return 0;
}

// linereq_set_values.
int set_values(Request& r, const gpio_v2_line_values& lv) {
  Chip& c = *r.chip;
  bool any = false;
  for (std::size_t i = 0; i < r.offsets.size(); ++i) {
    if (!(lv.mask & (1ull << i))) continue;
    if (!(c.lines[r.offsets[i]].flags & GPIO_V2_LINE_FLAG_OUTPUT)) return fail(EPERM);
    any = true;
  }
  if (!any) return fail(EINVAL);
  for (std::size_t i = 0; i < r.offsets.size(); ++i) {
    if (!(lv.mask & (1ull << i))) continue;
    Line& l = c.lines[r.offsets[i]];
    l.physical = ((lv.bits >> i) & 1u) != ((l.flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW) != 0);
  }
  drive_adapter(c);
  return 0;
}

// linereq_set_config.
int set_config(Request& r, const gpio_v2_line_config& lc) {
  if (const int err = config_error(lc, static_cast<unsigned>(r.offsets.size()))) return fail(err);
  for (std::size_t i = 0; i < r.offsets.size(); ++i) {
    const auto index = static_cast<unsigned>(i);
    if (config_flags(lc, index) & kDirectionFlags) configure(r.chip->lines[r.offsets[i]], lc, index);
  }
  drive_adapter(*r.chip);
  return 0;
}

// linereq_ioctl. Counted on the chip, which is gone after its last one.
int line_ioctl(Request& r, unsigned long request, void* arg) {
  const std::uint64_t entered = monotonic_ns();
  Chip& c = *r.chip;
  ++r.ioctls;
  int result = 0;
  if (c.enodev_after && c.line_ioctls >= *c.enodev_after) c.gone = true;
  if (c.gone) {
    result = fail(ENODEV);
  } else {
    ++c.line_ioctls;
    switch (request) {
      case GPIO_V2_LINE_GET_VALUES_IOCTL: {
        gpio_v2_line_values lv{};
        std::memcpy(&lv, arg, sizeof(lv));
        result = get_values(r, lv);
        if (result == 0) std::memcpy(arg, &lv, sizeof(lv));
        break;
      }
      case GPIO_V2_LINE_SET_VALUES_IOCTL: {
        gpio_v2_line_values lv{};
        std::memcpy(&lv, arg, sizeof(lv));
        result = set_values(r, lv);
        break;
      }
      case GPIO_V2_LINE_SET_CONFIG_IOCTL: {
        gpio_v2_line_config lc{};
        std::memcpy(&lc, arg, sizeof(lc));
        result = set_config(r, lc);
        break;
      }
      default: result = fail(EINVAL);
    }
  }
  const int saved = errno;
  r.inside_ns += monotonic_ns() - entered;
  errno = saved;
  return result;
}

// linereq_release: the lines freed in the request's order, the adapter's
// lines moving as each goes. Of a chip that is gone, linereq_free frees no
// descriptor (gpiod_free only while gdev->chip is there): the pins stay as
// they were.
void release(Request& r) {
  Emulator& e = emulator();
  for (const unsigned o : r.offsets) {
    Line& l = r.chip->lines[o];
    if (r.chip->gone) {
      l.consumer.clear();
      continue;
    }
    release_line(*r.chip, l);
    drive_adapter(*r.chip);
  }
  take_by_others(*r.chip);
  e.write_stats(r);
  e.pager.save();
}

// ---- Paths -----------------------------------------------------------------

// The chip number in "/dev/gpiochipN"; -1 if not one.
int chip_number(const char* path) {
  int n = -1;
  char tail = 0;
  if (std::sscanf(path, "/dev/gpiochip%d%c", &n, &tail) == 1 && n >= 0) return n;
  return -1;
}

// The emulated chip at the path, or nullptr when it is not one.
Chip* chip_at(const char* path) {
  if (std::strncmp(path, kChipPrefix, std::strlen(kChipPrefix)) != 0) return nullptr;
  const int n = chip_number(path);
  return n < 0 ? nullptr : emulator().find(n);
}

// A chip's node: a character device, root:gpio, 0660, as udev makes it.
void fill_stat(const Chip& c, struct stat* st) {
  *st = {};
  st->st_mode = S_IFCHR | 0660;
  st->st_rdev = makedev(kGpioMajor, static_cast<unsigned>(c.number));
  st->st_gid = c.gid;
  st->st_nlink = 1;
  st->st_blksize = 4096;
}

// The folder of the chips' stand-in nodes, made when missing.
std::string nodes_folder() {
  if (const char* folder = std::getenv("KM7704_GPIO_NODES")) {
    ::mkdir(folder, 0700);
    return folder;
  }
  const char* chips = std::getenv("KM7704_GPIO_CHIPS");
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/km7704-gpio-" + std::to_string(::getuid()) +
                             "-" + std::to_string(std::hash<std::string>{}(chips ? chips : ""));
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

// The path's emulated chip, opened: the fd, or -1 with errno; nullopt when
// the path is not one the stand-in answers for.
std::optional<int> open_emulated(const char* path, int flags) {
  if (std::strncmp(path, kChipPrefix, std::strlen(kChipPrefix)) != 0 || chip_number(path) < 0) return std::nullopt;
  Chip* c = chip_at(path);
  if (!c) return fail(ENOENT);
  if (c->eacces) return fail(EACCES);
  if (c->gone) return fail(ENODEV);
  const std::string node = nodes_folder() + "/gpiochip" + std::to_string(c->number);
  const int fd =
      real<int (*)(const char*, int, ...)>("open")(node.c_str(), (flags & O_CLOEXEC) | O_RDWR | O_CREAT, 0600);
  if (fd < 0) return fd;
  emulator().chip_fds[fd] = c;
  return fd;
}

std::optional<int> stat_emulated(const char* path, struct stat* st) {
  if (std::strncmp(path, kChipPrefix, std::strlen(kChipPrefix)) != 0 || chip_number(path) < 0) return std::nullopt;
  const Chip* c = chip_at(path);
  if (!c) return fail(ENOENT);
  fill_stat(*c, st);
  return 0;
}

template <typename F, typename... A>
int open_with_mode(const char* name, const char* path, int flags, va_list ap, A... dir) {
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
  if (path && path[0] == '/')
    if (const auto fd = open_emulated(path, flags)) return *fd;
  return real<F>(name)(dir..., path, flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int fd = open_with_mode<int (*)(const char*, int, ...)>("open", path, flags, ap);
  va_end(ap);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int fd = open_with_mode<int (*)(const char*, int, ...)>("open64", path, flags, ap);
  va_end(ap);
  return fd;
}

int openat(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int fd = open_with_mode<int (*)(int, const char*, int, ...)>("openat", path, flags, ap, dir);
  va_end(ap);
  return fd;
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int fd = open_with_mode<int (*)(int, const char*, int, ...)>("openat64", path, flags, ap, dir);
  va_end(ap);
  return fd;
}

int close(int fd) {
  Emulator& e = emulator();
  e.chip_fds.erase(fd);
  if (const auto it = e.requests.find(fd); it != e.requests.end()) {
    release(it->second);
    e.requests.erase(it);
  }
  return real<int (*)(int)>("close")(fd);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  Emulator& e = emulator();
  if (const auto it = e.chip_fds.find(fd); it != e.chip_fds.end()) return chip_ioctl(*it->second, request, arg);
  if (const auto it = e.requests.find(fd); it != e.requests.end()) return line_ioctl(it->second, request, arg);
  return real<int (*)(int, unsigned long, void*)>("ioctl")(fd, request, arg);
}

int stat(const char* path, struct stat* st) {
  if (const auto r = stat_emulated(path, st)) return *r;
  return real<int (*)(const char*, struct stat*)>("stat")(path, st);
}

int lstat(const char* path, struct stat* st) {
  if (const auto r = stat_emulated(path, st)) return *r;
  return real<int (*)(const char*, struct stat*)>("lstat")(path, st);
}

int stat64(const char* path, struct stat64* st) {
  static_assert(sizeof(struct stat64) == sizeof(struct stat));
  if (const auto r = stat_emulated(path, reinterpret_cast<struct stat*>(st))) return *r;
  return real<int (*)(const char*, struct stat64*)>("stat64")(path, st);
}

int lstat64(const char* path, struct stat64* st) {
  if (const auto r = stat_emulated(path, reinterpret_cast<struct stat*>(st))) return *r;
  return real<int (*)(const char*, struct stat64*)>("lstat64")(path, st);
}

int fstatat(int dir, const char* path, struct stat* st, int flags) {
  if (path[0] == '/')
    if (const auto r = stat_emulated(path, st)) return *r;
  return real<int (*)(int, const char*, struct stat*, int)>("fstatat")(dir, path, st, flags);
}

int fstatat64(int dir, const char* path, struct stat64* st, int flags) {
  if (path[0] == '/')
    if (const auto r = stat_emulated(path, reinterpret_cast<struct stat*>(st))) return *r;
  return real<int (*)(int, const char*, struct stat64*, int)>("fstatat64")(dir, path, st, flags);
}

// An open chip: its node as stat shows it, on the device and inode of the
// stand-in's file, which /proc/locks names for a lock on it.
int fstat(int fd, struct stat* st) {
  Emulator& e = emulator();
  const int result = real<int (*)(int, struct stat*)>("fstat")(fd, st);
  if (const auto it = e.chip_fds.find(fd); it != e.chip_fds.end() && result == 0) {
    const dev_t dev = st->st_dev;
    const ino_t ino = st->st_ino;
    fill_stat(*it->second, st);
    st->st_dev = dev;
    st->st_ino = ino;
  }
  return result;
}

int fstat64(int fd, struct stat64* st) {
  static_assert(sizeof(struct stat64) == sizeof(struct stat));
  return fstat(fd, reinterpret_cast<struct stat*>(st));
}

int access(const char* path, int how) {
  if (std::strncmp(path, kChipPrefix, std::strlen(kChipPrefix)) == 0 && chip_number(path) >= 0) {
    const Chip* c = chip_at(path);
    if (!c) return fail(ENOENT);
    if (c->eacces && how != F_OK) return fail(EACCES);
    return 0;
  }
  return real<int (*)(const char*, int)>("access")(path, how);
}

// The chips' nodes for a pattern under /dev/gpiochip; other patterns as the
// C library has them.
int glob(const char* pattern, int flags, int (*errfunc)(const char*, int), glob_t* found) {
  if (std::strncmp(pattern, kChipPrefix, std::strlen(kChipPrefix)) != 0)
    return real<int (*)(const char*, int, int (*)(const char*, int), glob_t*)>("glob")(pattern, flags, errfunc, found);
  std::vector<std::string> paths;
  for (const auto& c : emulator().chips) {
    const std::string path = kChipPrefix + std::to_string(c->number);
    if (fnmatch(pattern, path.c_str(), FNM_PATHNAME) == 0) paths.push_back(path);
  }
  *found = glob_t{};
  if (paths.empty()) return GLOB_NOMATCH;
  found->gl_pathc = paths.size();
  found->gl_pathv = static_cast<char**>(std::calloc(paths.size() + 1, sizeof(char*)));
  for (std::size_t n = 0; n < paths.size(); ++n) found->gl_pathv[n] = strdup(paths[n].c_str());
  return 0;
}

DIR* opendir(const char* path) {
  DIR* d = real<DIR* (*)(const char*)>("opendir")(path);
  if (d && (std::strcmp(path, "/dev") == 0 || std::strcmp(path, "/dev/") == 0)) emulator().listings[d] = DevListing{};
  return d;
}

int closedir(DIR* d) {
  emulator().listings.erase(d);
  return real<int (*)(DIR*)>("closedir")(d);
}

struct dirent* readdir(DIR* d) {
  auto* next = real<struct dirent* (*)(DIR*)>("readdir");
  Emulator& e = emulator();
  const auto it = e.listings.find(d);
  if (it == e.listings.end()) return next(d);
  for (;;) {
    struct dirent* entry = next(d);
    if (!entry) break;
    if (std::strncmp(entry->d_name, "gpiochip", 8) != 0) return entry;  // a real chip is not shown
  }
  DevListing& l = it->second;
  if (l.next_chip >= e.chips.size()) return nullptr;
  const Chip& c = *e.chips[l.next_chip++];
  l.entry = dirent{};
  l.entry.d_ino = 1;
  l.entry.d_type = DT_CHR;
  l.entry.d_reclen = sizeof(l.entry);
  std::snprintf(l.entry.d_name, sizeof(l.entry.d_name), "gpiochip%d", c.number);
  return &l.entry;
}

struct dirent64* readdir64(DIR* d) {
  static_assert(sizeof(struct dirent64) == sizeof(struct dirent));
  return reinterpret_cast<struct dirent64*>(readdir(d));
}

}  // extern "C"
