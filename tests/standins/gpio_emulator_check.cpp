// The GPIO stand-in keeps the kernel's rules (drivers/gpio/gpiolib-cdev.c),
// so that what passes on it would pass on a real GPIO chip: run under the
// stand-in with chip 0 the adapter's (its loop on lines 22 and 25, line 4
// held by spi0 and line 7 by led), chip 1 refused to this user, chip 2 gone
// after three line ioctls, chips 3 and 4 adapters without a pager with DO
// stuck low and high. Clocks a READ and a WRITE by hand over the lines.
// With the argument "release": what a freed line does, with chip 0 a
// Raspberry Pi's and chip 1 a pca9555, each with an adapter's loop on lines
// 22 and 25.
// Exit status 0 when every rule holds.
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "adapters/eeprom_timing.h"

namespace {

int failures = 0;

void expect(bool ok, const std::string& rule) {
  if (!ok) {
    std::printf("FAIL: %s (errno %s)\n", rule.c_str(), std::strerror(errno));
    ++failures;
  }
}

// Longer than every minimum time of the 93C66.
constexpr std::uint64_t kStepNs = 2 * std::max({platform::kMinSkNs, platform::kMinCsLowNs, platform::kMinCsSetupNs,
                                                platform::kMinDiSetupNs, platform::kMinStatusValidNs});
// Far longer than the pager's write cycle.
constexpr std::uint64_t kReadyWaitNs = 200'000'000;

std::uint64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

void settle() {
  const std::uint64_t until = now_ns() + kStepNs;
  while (now_ns() < until) {
  }
}

std::string temp_path(const char* what) { return "/tmp/gpio_emulator_check." + std::to_string(getpid()) + "." + what; }

// The adapter's lines on chip 0 in one request: the outputs, then DO and
// loop-in as inputs with the pull-up.
enum Wire : unsigned { kCs, kSk, kDi, kLoopOut, kDo, kLoopIn, kWires };
constexpr std::uint32_t kAdapterOffsets[kWires] = {23, 24, 17, 22, 27, 25};

gpio_v2_line_request adapter_request() {
  gpio_v2_line_request req{};
  for (unsigned i = 0; i < kWires; ++i) req.offsets[i] = kAdapterOffsets[i];
  req.num_lines = kWires;
  std::strcpy(req.consumer, "km7704-check");
  req.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
  req.config.num_attrs = 1;
  req.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
  req.config.attrs[0].attr.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP;
  req.config.attrs[0].mask = (1u << kDo) | (1u << kLoopIn);
  return req;
}

// One line, offset `offset`, with `flags`.
gpio_v2_line_request one_line(std::uint32_t offset, std::uint64_t flags) {
  gpio_v2_line_request req{};
  req.offsets[0] = offset;
  req.num_lines = 1;
  std::strcpy(req.consumer, "km7704-check");
  req.config.flags = flags;
  return req;
}

int request(int chip, gpio_v2_line_request req) { return ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &req) == 0 ? req.fd : -1; }

int set(int line, std::uint64_t mask, std::uint64_t bits) {
  gpio_v2_line_values lv{bits, mask};
  return ioctl(line, GPIO_V2_LINE_SET_VALUES_IOCTL, &lv);
}

// The value of the request's line `index`, or -1 with errno.
int get(int line, unsigned index) {
  gpio_v2_line_values lv{0, 1ull << index};
  if (ioctl(line, GPIO_V2_LINE_GET_VALUES_IOCTL, &lv) != 0) return -1;
  return static_cast<int>((lv.bits >> index) & 1u);
}

gpio_v2_line_info info(int chip, std::uint32_t offset) {
  gpio_v2_line_info i{};
  i.offset = offset;
  if (ioctl(chip, GPIO_V2_GET_LINEINFO_IOCTL, &i) != 0) i.flags = ~0ull;
  return i;
}

// The adapter's CS, SK and DI at once, then a step.
void lines(int line, bool cs, bool sk, bool di, bool wait = true) {
  const std::uint64_t mask = (1u << kCs) | (1u << kSk) | (1u << kDi);
  const std::uint64_t bits = (cs ? 1u << kCs : 0u) | (sk ? 1u << kSk : 0u) | (di ? 1u << kDi : 0u);
  set(line, mask, bits);
  if (wait) settle();
}

// Clocks `bits` bits of `value` into the chip, CS high, most significant first.
void send(int line, unsigned value, int bits, bool wait = true) {
  for (int b = bits - 1; b >= 0; --b) {
    const bool di = (value >> b) & 1u;
    lines(line, true, false, di, wait);
    lines(line, true, true, di, wait);
    lines(line, true, false, di, wait);
  }
}

constexpr unsigned kReadHeader = 0b110u << 8;     // start bit, READ
constexpr unsigned kWriteHeader = 0b101u << 8;    // start bit, WRITE
constexpr unsigned kEwen = (0b100u << 8) | 0xC0;  // start bit, 00, 11xxxxxx
constexpr unsigned kEwds = 0b100u << 8;           // start bit, 00, 00xxxxxx
constexpr int kHeaderBits = 11;

// A READ of word `address` by hand: the dummy 0, then 16 bits. -1 when the
// dummy bit is not there.
int read_word(int line, unsigned address, bool wait = true) {
  lines(line, true, false, false, wait);
  send(line, kReadHeader | address, kHeaderBits, wait);
  lines(line, true, false, false, wait);  // DI low, a setup time before the next clock
  const bool dummy_low = get(line, kDo) == 0;
  unsigned word = 0;
  for (int b = 0; b < 16; ++b) {
    lines(line, true, true, false, wait);
    word = (word << 1) | static_cast<unsigned>(get(line, kDo));
    lines(line, true, false, false, wait);
  }
  lines(line, false, false, false, wait);
  return dummy_low ? static_cast<int>(word) : -1;
}

// One instruction without data: CS high, the bits, CS low.
void instruction(int line, unsigned bits) {
  lines(line, true, false, false);
  send(line, bits, kHeaderBits);
  lines(line, false, false, false);
}

// EWEN, WRITE with its ready poll, EWDS. True when the chip showed ready.
bool write_word(int line, unsigned address, unsigned word) {
  instruction(line, kEwen);
  lines(line, true, false, false);
  send(line, kWriteHeader | address, kHeaderBits);
  send(line, word, 16);
  lines(line, false, false, false);  // the cycle starts
  lines(line, true, false, false);
  bool ready = false;
  for (const std::uint64_t until = now_ns() + kReadyWaitNs; !ready && now_ns() < until;) ready = get(line, kDo) == 1;
  lines(line, false, false, false);
  instruction(line, kEwds);
  return ready;
}

struct Stats {
  long ioctls = -1;
  long modeled_us = -1;
  int violations = -1;
};

// The last line of the stats file.
Stats last_stats(const std::string& file) {
  std::ifstream in(file);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  Stats s;
  if (std::sscanf(last.c_str(), "ioctls %ld modeled_us %ld violations %d", &s.ioctls, &s.modeled_us, &s.violations) !=
      3)
    return Stats{};
  return s;
}

std::vector<unsigned char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The request's argument checks of linereq_create and
// gpio_v2_line_config_validate: each change of a valid one-line request
// (line 5, input) and the error it gets.
struct RequestCase {
  const char* rule;
  void (*change)(gpio_v2_line_request&);
  int error;
};

void set_flags(gpio_v2_line_request& r, std::uint64_t flags) { r.config.flags = flags; }

const RequestCase kRequestCases[] = {
    {"num_lines 0 is EINVAL", [](gpio_v2_line_request& r) { r.num_lines = 0; }, EINVAL},
    {"num_lines over GPIO_V2_LINES_MAX is EINVAL", [](gpio_v2_line_request& r) { r.num_lines = GPIO_V2_LINES_MAX + 1; },
     EINVAL},
    {"the request's padding not zero is EINVAL", [](gpio_v2_line_request& r) { r.padding[2] = 1; }, EINVAL},
    {"an offset beyond the chip is EINVAL", [](gpio_v2_line_request& r) { r.offsets[0] = 54; }, EINVAL},
    {"the config's padding not zero is EINVAL", [](gpio_v2_line_request& r) { r.config.padding[0] = 1; }, EINVAL},
    {"num_attrs over the maximum is EINVAL",
     [](gpio_v2_line_request& r) { r.config.num_attrs = GPIO_V2_LINE_NUM_ATTRS_MAX + 1; }, EINVAL},
    {"an attribute's padding not zero is EINVAL",
     [](gpio_v2_line_request& r) {
       r.config.num_attrs = 1;
       r.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
       r.config.attrs[0].attr.padding = 1;
     },
     EINVAL},
    {"an unused attribute not zero is EINVAL", [](gpio_v2_line_request& r) { r.config.attrs[3].mask = 1; }, EINVAL},
    {"an unknown flag is EINVAL", [](gpio_v2_line_request& r) { set_flags(r, GPIO_V2_LINE_FLAG_INPUT | (1ull << 13)); },
     EINVAL},
    {"input with output is EINVAL",
     [](gpio_v2_line_request& r) { set_flags(r, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT); }, EINVAL},
    {"an edge on an output is EINVAL",
     [](gpio_v2_line_request& r) { set_flags(r, GPIO_V2_LINE_FLAG_OUTPUT | GPIO_V2_LINE_FLAG_EDGE_RISING); }, EINVAL},
    {"an edge without a direction is EINVAL",
     [](gpio_v2_line_request& r) { set_flags(r, GPIO_V2_LINE_FLAG_EDGE_FALLING); }, EINVAL},
    {"a bias without a direction is EINVAL",
     [](gpio_v2_line_request& r) { set_flags(r, GPIO_V2_LINE_FLAG_BIAS_PULL_UP); }, EINVAL},
    {"open-drain on an input is EINVAL",
     [](gpio_v2_line_request& r) { set_flags(r, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OPEN_DRAIN); }, EINVAL},
    {"open-drain with open-source is EINVAL",
     [](gpio_v2_line_request& r) {
       set_flags(r, GPIO_V2_LINE_FLAG_OUTPUT | GPIO_V2_LINE_FLAG_OPEN_DRAIN | GPIO_V2_LINE_FLAG_OPEN_SOURCE);
     },
     EINVAL},
    {"pull-up with pull-down is EINVAL",
     [](gpio_v2_line_request& r) {
       set_flags(r, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN);
     },
     EINVAL},
    {"bias disabled with pull-up is EINVAL",
     [](gpio_v2_line_request& r) {
       set_flags(r, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_DISABLED | GPIO_V2_LINE_FLAG_BIAS_PULL_UP);
     },
     EINVAL},
    {"debounce on an output is EINVAL",
     [](gpio_v2_line_request& r) {
       set_flags(r, GPIO_V2_LINE_FLAG_OUTPUT);
       r.config.num_attrs = 1;
       r.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_DEBOUNCE;
       r.config.attrs[0].attr.debounce_period_us = 10;
       r.config.attrs[0].mask = 1;
     },
     EINVAL},
    {"the HTE event clock is EOPNOTSUPP",
     [](gpio_v2_line_request& r) { set_flags(r, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE); },
     EOPNOTSUPP},
    {"a line another consumer holds is EBUSY", [](gpio_v2_line_request& r) { r.offsets[0] = 4; }, EBUSY},
    {"the same line twice in one request is EBUSY",
     [](gpio_v2_line_request& r) {
       r.num_lines = 2;
       r.offsets[1] = r.offsets[0];
     },
     EBUSY},
};

void request_checks(int chip) {
  for (const RequestCase& c : kRequestCases) {
    gpio_v2_line_request req = one_line(5, GPIO_V2_LINE_FLAG_INPUT);
    c.change(req);
    errno = 0;
    const int fd = request(chip, req);
    expect(fd == -1 && errno == c.error, c.rule);
    if (fd >= 0) close(fd);
  }
  expect(!(info(chip, 5).flags & GPIO_V2_LINE_FLAG_USED), "a failed request gives its lines back");
  gpio_v2_line_request ok = one_line(5, GPIO_V2_LINE_FLAG_INPUT);
  const int fd = request(chip, ok);
  expect(fd >= 0, "the valid request of the cases is granted");
  close(fd);
}

void chip_and_line_info(int chip) {
  gpiochip_info ci{};
  expect(ioctl(chip, GPIO_GET_CHIPINFO_IOCTL, &ci) == 0 && std::strcmp(ci.name, "gpiochip0") == 0 &&
             std::strcmp(ci.label, "pinctrl-bcm2711") == 0 && ci.lines == 54,
         "chip info: name gpiochip0, the label, 54 lines");
  const gpio_v2_line_info held = info(chip, 4);
  expect((held.flags & GPIO_V2_LINE_FLAG_USED) && std::strcmp(held.consumer, "spi0") == 0 && held.offset == 4,
         "a line another consumer holds is USED and names it");
  const gpio_v2_line_info free_line = info(chip, 23);
  expect(free_line.flags == GPIO_V2_LINE_FLAG_INPUT && free_line.consumer[0] == 0 &&
             std::strcmp(free_line.name, "GPIO23") == 0,
         "a free line is an input, not USED, without a consumer, named GPIO23");
  gpio_v2_line_info beyond{};
  beyond.offset = 54;
  expect(ioctl(chip, GPIO_V2_GET_LINEINFO_IOCTL, &beyond) == -1 && errno == EINVAL,
         "line info beyond the chip is EINVAL");
  gpio_v2_line_info padded{};
  padded.padding[1] = 1;
  expect(ioctl(chip, GPIO_V2_GET_LINEINFO_IOCTL, &padded) == -1 && errno == EINVAL,
         "line info with padding not zero is EINVAL");
  gpiohandle_request v1{};
  expect(ioctl(chip, GPIO_GET_LINEHANDLE_IOCTL, &v1) == -1 && errno == EINVAL, "the v1 line handle ioctl is EINVAL");
}

void adapter_checks(int chip, const std::string& stats) {
  const int line = request(chip, adapter_request());
  expect(line >= 0 && line != chip, "the adapter's lines in one request; the line fd in req.fd");
  const gpio_v2_line_info cs = info(chip, kAdapterOffsets[kCs]);
  expect(
      cs.flags == (GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_OUTPUT) && std::strcmp(cs.consumer, "km7704-check") == 0,
      "a requested output is USED, OUTPUT, with the request's consumer");
  expect(info(chip, kAdapterOffsets[kDo]).flags ==
             (GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP),
         "a requested input shows its pull-up");
  expect(request(chip, one_line(kAdapterOffsets[kCs], GPIO_V2_LINE_FLAG_OUTPUT)) == -1 && errno == EBUSY,
         "a line another request holds is EBUSY");
  expect(get(line, kCs) == 0 && get(line, kDo) == 1, "outputs start low; DO floats with CS low: the pull-up reads 1");
  gpio_v2_line_values none{0, 0};
  expect(ioctl(line, GPIO_V2_LINE_GET_VALUES_IOCTL, &none) == -1 && errno == EINVAL, "get values, mask 0: EINVAL");
  expect(ioctl(line, GPIO_V2_LINE_SET_VALUES_IOCTL, &none) == -1 && errno == EINVAL, "set values, mask 0: EINVAL");
  expect(set(line, 1u << kDo, 1u << kDo) == -1 && errno == EPERM, "set values on an input is EPERM");
  expect(set(line, 1u << kLoopOut, 1u << kLoopOut) == 0 && get(line, kLoopIn) == 1, "loop-out high: loop-in reads 1");
  expect(set(line, 1u << kLoopOut, 0) == 0 && get(line, kLoopIn) == 0, "loop-out low: loop-in reads 0");
  expect(read_word(line, 0) == 0x1234, "a READ of word 0 by hand gives the pager file's word");
  expect(write_word(line, 1, 0xBEEF), "a WRITE of word 1 shows ready after its cycle");
  expect(read_word(line, 1) == 0xBEEF, "word 1 reads back as written");
  expect(close(line) == 0, "the line fd closes");
  expect(!(info(chip, kAdapterOffsets[kCs]).flags & GPIO_V2_LINE_FLAG_USED), "closing the line fd releases the lines");
  const auto bytes = file_bytes(temp_path("pager"));
  expect(bytes.size() == 512 && bytes[2] == 0xBE && bytes[3] == 0xEF,
         "the release writes the new word to the pager file");
  const Stats s = last_stats(stats);
  expect(s.ioctls > 100 && s.violations == 0 && s.modeled_us >= s.ioctls * 3 / 2,
         "the release's stats line: the ioctls, their modeled time, no violation");

  // The same READ without waiting for the chip's minimum times.
  const int hasty = request(chip, adapter_request());
  read_word(hasty, 0, false);
  close(hasty);
  expect(last_stats(stats).violations > 0, "a READ clocked faster than the chip allows counts violations");
}

// What an input reads with nothing driving it, by bias: DO with CS low.
struct BiasCase {
  const char* rule;
  std::uint64_t flags;
  int level;
};
const BiasCase kBiasCases[] = {
    {"an undriven input with the pull-up reads 1", GPIO_V2_LINE_FLAG_BIAS_PULL_UP, 1},
    {"an undriven input with the pull-down reads 0", GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN, 0},
    {"an undriven input without bias reads 0", 0, 0},
    {"an undriven input with bias disabled reads 0", GPIO_V2_LINE_FLAG_BIAS_DISABLED, 0},
};

void bias_checks(int chip) {
  for (const BiasCase& c : kBiasCases) {
    const int line = request(chip, one_line(kAdapterOffsets[kDo], GPIO_V2_LINE_FLAG_INPUT | c.flags));
    expect(get(line, 0) == c.level, c.rule);
    close(line);
  }
}

void config_checks(int chip) {
  gpio_v2_line_request req = one_line(kAdapterOffsets[kLoopOut], GPIO_V2_LINE_FLAG_INPUT);
  req.offsets[1] = kAdapterOffsets[kLoopIn];
  req.num_lines = 2;
  const int line = request(chip, req);
  expect(set(line, 1, 1) == -1 && errno == EPERM, "set values on a line requested as input is EPERM");
  gpio_v2_line_config out{};
  out.flags = GPIO_V2_LINE_FLAG_INPUT;
  out.num_attrs = 2;
  out.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
  out.attrs[0].attr.flags = GPIO_V2_LINE_FLAG_OUTPUT;
  out.attrs[0].mask = 1;
  out.attrs[1].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
  out.attrs[1].attr.values = 1;
  out.attrs[1].mask = 1;
  expect(ioctl(line, GPIO_V2_LINE_SET_CONFIG_IOCTL, &out) == 0 && get(line, 1) == 1 &&
             (info(chip, kAdapterOffsets[kLoopOut]).flags & GPIO_V2_LINE_FLAG_OUTPUT),
         "set config makes the line an output at its output value");
  gpio_v2_line_config bad{};
  bad.flags = GPIO_V2_LINE_FLAG_BIAS_PULL_UP;
  expect(ioctl(line, GPIO_V2_LINE_SET_CONFIG_IOCTL, &bad) == -1 && errno == EINVAL,
         "set config is validated as the request is");
  gpio_v2_line_config unchanged{};
  expect(ioctl(line, GPIO_V2_LINE_SET_CONFIG_IOCTL, &unchanged) == 0 && get(line, 1) == 1 && set(line, 1, 0) == 0 &&
             get(line, 1) == 0,
         "set config leaves lines without a direction flag as they are");
  gpio_v2_line_config low{};
  low.flags = GPIO_V2_LINE_FLAG_INPUT;
  low.num_attrs = 1;
  low.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
  low.attrs[0].attr.flags = GPIO_V2_LINE_FLAG_OUTPUT | GPIO_V2_LINE_FLAG_ACTIVE_LOW;
  low.attrs[0].mask = 1;
  expect(ioctl(line, GPIO_V2_LINE_SET_CONFIG_IOCTL, &low) == 0 && get(line, 1) == 1 && set(line, 1, 1) == 0 &&
             get(line, 1) == 0 && get(line, 0) == 1,
         "active-low: logical 1 drives the line low, and reads back as 1");
  close(line);
  expect(info(chip, kAdapterOffsets[kLoopOut]).flags == GPIO_V2_LINE_FLAG_OUTPUT,
         "a released line keeps its direction, and its other flags are cleared");
}

// A freed line keeps its direction in the line info; on a Raspberry Pi's
// pin controller (gpio_disable_free) its pin becomes an input, so the loop's
// return reads its own pull-up, while a chip without such a hook keeps the
// freed line driving its level.
void release_checks() {
  struct Case {
    const char* device;
    int loop_in_after;  // loop-in's level once loop-out, driving 0, is freed
    const char* rule;
  };
  const Case cases[] = {
      {"/dev/gpiochip0", 1, "on a Raspberry Pi's pin controller a freed line floats: loop-in reads its pull-up"},
      {"/dev/gpiochip1", 0, "elsewhere a freed line keeps driving: loop-in reads loop-out's 0"},
  };
  for (const Case& c : cases) {
    const int chip = open(c.device, O_RDWR | O_CLOEXEC);
    const int out = request(chip, one_line(kAdapterOffsets[kLoopOut], GPIO_V2_LINE_FLAG_OUTPUT));
    const int in =
        request(chip, one_line(kAdapterOffsets[kLoopIn], GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP));
    expect(out >= 0 && in >= 0 && get(in, 0) == 0, std::string(c.device) + ": loop-in follows loop-out driving 0");
    close(out);
    expect(get(in, 0) == c.loop_in_after, std::string(c.device) + ": " + c.rule);
    expect(info(chip, kAdapterOffsets[kLoopOut]).flags == GPIO_V2_LINE_FLAG_OUTPUT,
           std::string(c.device) + ": the freed line's info keeps its direction");
    close(in);
    close(chip);
  }
}

void survives_chip_close() {
  const int chip = open("/dev/gpiochip0", O_RDWR | O_CLOEXEC);
  const int line = request(chip, one_line(5, GPIO_V2_LINE_FLAG_OUTPUT));
  close(chip);
  expect(set(line, 1, 1) == 0, "a line request outlives the chip's fd");
  close(line);
}

void gone_checks() {
  const int chip = open("/dev/gpiochip2", O_RDWR | O_CLOEXEC);
  gpiochip_info ci{};
  expect(ioctl(chip, GPIO_GET_CHIPINFO_IOCTL, &ci) == 0 && std::strcmp(ci.label, "pca9555") == 0 && ci.lines == 16,
         "chip 2's info");
  const int line = request(chip, one_line(0, GPIO_V2_LINE_FLAG_OUTPUT));
  bool ok = true;
  for (int n = 0; n < 3; ++n) ok = ok && set(line, 1, n & 1) == 0;
  expect(ok, "the line ioctls before the chip goes succeed");
  expect(set(line, 1, 1) == -1 && errno == ENODEV, "a line ioctl once the chip is gone is ENODEV");
  expect(get(line, 0) == -1 && errno == ENODEV, "every line ioctl after is ENODEV");
  expect(ioctl(chip, GPIO_GET_CHIPINFO_IOCTL, &ci) == -1 && errno == ENODEV, "a chip ioctl once it is gone is ENODEV");
  expect(close(line) == 0 && close(chip) == 0, "the fds of a gone chip close");
  expect(open("/dev/gpiochip2", O_RDWR) == -1 && errno == ENODEV, "open of a gone chip is ENODEV");
}

// A DO wire stuck low (chip 3) or high (chip 4), against the bias.
void stuck_do_checks() {
  const struct {
    const char* path;
    std::uint64_t bias;
    int level;
    const char* rule;
  } cases[] = {
      {"/dev/gpiochip3", GPIO_V2_LINE_FLAG_BIAS_PULL_UP, 0, "DO stuck low reads 0 despite the pull-up"},
      {"/dev/gpiochip4", GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN, 1, "DO stuck high reads 1 despite the pull-down"},
  };
  for (const auto& c : cases) {
    const int chip = open(c.path, O_RDWR | O_CLOEXEC);
    const int line = request(chip, one_line(3, GPIO_V2_LINE_FLAG_INPUT | c.bias));
    expect(get(line, 0) == c.level, c.rule);
    close(line);
    close(chip);
  }
}

void listing_checks() {
  const std::set<std::string> chips = {"gpiochip0", "gpiochip1", "gpiochip2", "gpiochip3", "gpiochip4"};
  glob_t g{};
  std::set<std::string> globbed;
  if (glob("/dev/gpiochip*", 0, nullptr, &g) == 0)
    for (std::size_t i = 0; i < g.gl_pathc; ++i) globbed.insert(g.gl_pathv[i] + std::strlen("/dev/"));
  globfree(&g);
  expect(globbed == chips, "glob lists every chip");
  std::set<std::string> listed;
  if (DIR* d = opendir("/dev")) {
    while (const dirent* e = readdir(d))
      if (std::strncmp(e->d_name, "gpiochip", 8) == 0 && e->d_type == DT_CHR) listed.insert(e->d_name);
    closedir(d);
  }
  expect(listed == chips, "readdir of /dev lists every chip as a character device");
  struct stat st {};
  expect(stat("/dev/gpiochip0", &st) == 0 && S_ISCHR(st.st_mode), "a chip's node is a character device");
  expect(stat("/dev/gpiochip9", &st) == -1 && errno == ENOENT, "stat of a chip that is not there is ENOENT");
  expect(open("/dev/gpiochip9", O_RDWR) == -1 && errno == ENOENT, "open of a chip that is not there is ENOENT");
  expect(open("/dev/gpiochip1", O_RDWR) == -1 && errno == EACCES, "open of a chip refused to this user is EACCES");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "release") == 0) {
    release_checks();
    if (failures == 0) std::printf("GPIO stand-in: a freed line does as its pin controller has it\n");
    return failures == 0 ? 0 : 1;
  }
  const std::string pager = temp_path("pager");
  const std::string stats = temp_path("stats");
  std::vector<unsigned char> words(512, 0xFF);
  words[0] = 0x12;
  words[1] = 0x34;
  std::ofstream(pager, std::ios::binary).write(reinterpret_cast<const char*>(words.data()), 512);
  setenv("KM7704_GPIO_PAGER", pager.c_str(), 1);
  setenv("KM7704_GPIO_STATS", stats.c_str(), 1);

  const int chip = open("/dev/gpiochip0", O_RDWR | O_CLOEXEC);
  expect(chip >= 0, "open of /dev/gpiochip0");
  chip_and_line_info(chip);
  request_checks(chip);
  adapter_checks(chip, stats);
  bias_checks(chip);
  config_checks(chip);
  close(chip);
  survives_chip_close();
  gone_checks();
  stuck_do_checks();
  listing_checks();

  std::remove(pager.c_str());
  std::remove(stats.c_str());
  if (failures == 0) std::printf("GPIO stand-in: every rule holds\n");
  return failures == 0 ? 0 : 1;
}
