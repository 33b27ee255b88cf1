// The adapter's lines on a GPIO chip, through the kernel's GPIO character
// device, uAPI v2 (linux/gpio.h), with ioctl directly. Debian's libgpiod
// (1.6) speaks only the v1 uAPI, which the kernel deprecates (and a kernel
// built without CONFIG_GPIO_CDEV_V1 refuses), and the v2 calls are few:
//
//   GPIO_GET_CHIPINFO_IOCTL        the chip's name, label and line count
//   GPIO_V2_GET_LINEINFO_IOCTL     who holds a line (for a busy line's name)
//   GPIO_V2_GET_LINE_IOCTL         two requests, consumer "km7704": CS
//                                  alone, and every other line of the map;
//                                  the outputs driven to the data
//                                  register's levels at once, DO and
//                                  loop-in inputs with the pull-up
//   GPIO_V2_LINE_SET_VALUES_IOCTL  one for each data write that moves lines
//   GPIO_V2_LINE_GET_VALUES_IOCTL  one for each status read
//
// The chip is opened at start and locked (flock, kept for the run, so that
// a second km7704 on the chip is refused at its start); the lines are
// requested at the first access that needs them. Every line but CS is given
// back (its request's fd closed) at every release(), sync() and at the end;
// CS is held from its first request to the end of the run, driven low
// between transfers: a freed line may float (a Raspberry Pi's pin
// controller makes it an input, pinctrl-bcm2835's gpio_disable_free), and
// an adapter's pull-ups would raise CS with SK, a clock the chip may take.
// With CS held low the chip ignores whatever the freed lines do. At the end,
// whichever way the program ends, the driver's destructor closes both (the
// kernel too should the process die): the other lines have long gone, and
// CS goes alone, with no edge of SK after it. Line masks here are by line number; the kernel's are by
// the line's place in the request.
#include "adapters/gpio/gpio_ports.h"

#include <fcntl.h>
#include <glob.h>
#include <linux/gpio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "adapters/backends.h"
#include "adapters/line_ports.h"
#include "platform/files.h"

namespace platform {

namespace {

constexpr const char* kChipPattern = "/dev/gpiochip[0-9]*";

// A file descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::string text_of(const char* field, std::size_t size) { return {field, strnlen(field, size)}; }

// The number in /dev/gpiochipN, for ordering.
unsigned long chip_number(const std::string& device) {
  const auto digits = device.find_last_not_of("0123456789");
  if (digits == std::string::npos || digits + 1 == device.size()) return ~0ul;
  return std::stoul(device.substr(digits + 1));
}

std::vector<std::string> chip_devices() {
  std::vector<std::string> devices;
  glob_t found{};
  if (::glob(kChipPattern, 0, nullptr, &found) == 0)
    for (std::size_t n = 0; n < found.gl_pathc; ++n) devices.emplace_back(found.gl_pathv[n]);
  ::globfree(&found);
  std::stable_sort(devices.begin(), devices.end(),
                   [](const std::string& a, const std::string& b) { return chip_number(a) < chip_number(b); });
  return devices;
}

// An open chip, or why it could not be opened.
struct OpenChip {
  Fd fd;
  gpiochip_info info{};
  std::optional<PortDiagnosis> problem;
};

std::string chips_there_text();

PortDiagnosis open_problem(const std::string& device, int err) {
  switch (err) {
    case EACCES:
    case EPERM: {
      // Raspberry Pi OS gives the chips to the gpio group; elsewhere they may be root's alone.
      const auto group = node_access(device).group;
      if (!group || *group == "root") return diagnose(PortProblem::kGpioNoGroup, device);
      return diagnose(PortProblem::kPermission, device, {{}, *group, {}});
    }
    case ENOENT: return diagnose(PortProblem::kGpioNoChip, device, {{}, {}, chips_there_text()});
    case ENODEV: return diagnose(PortProblem::kGpioGone, device, {{}, {}, std::strerror(err)});
    case ENOTTY:
    case EINVAL: return diagnose(PortProblem::kGpioNotAChip, device);
    default: return diagnose(PortProblem::kOther, device, {{}, {}, std::strerror(err)});
  }
}

OpenChip open_chip(const std::string& device) {
  OpenChip c;
  struct stat node {};
  if (::stat(device.c_str(), &node) != 0) {
    c.problem = open_problem(device, errno);
    return c;
  }
  if (!S_ISCHR(node.st_mode)) {
    c.problem = diagnose(PortProblem::kGpioNotAChip, device);
    return c;
  }
  c.fd = Fd(::open(device.c_str(), O_RDWR | O_CLOEXEC));
  if (!c.fd) {
    c.problem = open_problem(device, errno);
    return c;
  }
  if (::ioctl(c.fd.get(), GPIO_GET_CHIPINFO_IOCTL, &c.info) != 0) {
    c.problem = open_problem(device, errno);
    c.fd.reset();
  }
  return c;
}

// "the chips there are: /dev/gpiochip0 (pinctrl-bcm2711, 54 lines), ..."
std::string chips_there_text() {
  std::string text;
  for (const std::string& device : chip_devices()) {
    const OpenChip c = open_chip(device);
    text += (text.empty() ? "" : ", ") + device;
    if (!c.problem)
      text += " (" + text_of(c.info.label, sizeof c.info.label) + ", " + std::to_string(c.info.lines) + " lines)";
  }
  return text.empty() ? "this system has no GPIO chip (no /dev/gpiochipN)" : "the chips there are: " + text;
}

std::optional<gpio_v2_line_info> line_info(int chip_fd, int offset) {
  gpio_v2_line_info info{};
  info.offset = static_cast<std::uint32_t>(offset);
  if (::ioctl(chip_fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0) return std::nullopt;
  return info;
}

// "line 23 (GPIO23)", or "line 23" for a line the chip gives no name.
std::string line_text(int offset, const std::string& name) {
  return "line " + std::to_string(offset) + (name.empty() ? "" : " (" + name + ")");
}

class GpioLines : public LineDriver {
 public:
  GpioLines(std::string device, const LineMap& map) : device_(std::move(device)) {
    for (const AdapterLineRow& row : kAdapterLineRows)
      if (map[row.line])
        (row.line == AdapterLine::kCs ? select_ : rest_).lines.push_back({row.line, *map[row.line], row.direction});
    OpenChip c = open_chip(device_);
    if (c.problem) {
      problem_ = c.problem;
      return;
    }
    for (const Wired& w : all_lines())
      if (w.offset >= static_cast<int>(c.info.lines)) {
        problem_ = diagnose(PortProblem::kGpioNoLine, device_,
                            {{},
                             {},
                             "line " + std::to_string(w.offset) + " (" + line_row(w.line).name +
                                 ") is beyond the chip's " + std::to_string(c.info.lines) + " lines (0 to " +
                                 std::to_string(static_cast<int>(c.info.lines) - 1) + ")"});
        return;
      }
    // For the whole run: the lines are given back between transfers, and
    // another km7704 that took them then would interleave its words with
    // ours. The lock is advisory: other consumers are refused as EBUSY.
    if (::flock(c.fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      const long holder = lock_holder(c.fd.get());
      problem_ = diagnose(PortProblem::kGpioInUse, device_,
                          {{}, {}, holder > 0 ? " (process " + std::to_string(holder) + ")" : ""});
      return;
    }
    chip_ = std::move(c.fd);
  }

  // CS first, alone and for the rest of the run (driven at its level, low
  // between transfers); then the other lines, for this transfer.
  bool acquire(std::uint64_t high_outputs) override {
    if (problem_ || failure_) return false;
    int err = 0;
    if (!select_.fd) {
      err = request(select_, 0);
      cs_high_ = false;
    }
    if (err == 0) err = request(rest_, high_outputs);
    if (err != 0) {
      // Lines never had: the chip cannot be used this run, and CS goes back
      // with the rest. Lines lost between two transfers (taken by another
      // consumer, the chip gone): the transfer that needed them fails.
      const PortDiagnosis why = request_problem(err, select_.fd ? rest_ : select_);
      if (acquired_once_) {
        failure_ = why.text;
      } else {
        problem_ = why;
        select_.fd.reset();
      }
      return false;
    }
    acquired_once_ = true;
    // CS last, at the data register's level.
    if (high_outputs & select_mask()) set(select_mask(), select_mask());
    return !failure_;
  }

  // CS falls before the other lines move, and rises after them.
  void set(std::uint64_t mask, std::uint64_t levels) override {
    if (failure_ || !rest_.fd) return;
    const bool cs_falls = (mask & select_mask()) != 0 && (levels & select_mask()) == 0;
    LineRequest* const order[] = {cs_falls ? &select_ : &rest_, cs_falls ? &rest_ : &select_};
    for (LineRequest* r : order) {
      gpio_v2_line_values v{};
      v.mask = r->to_request(mask);
      v.bits = r->to_request(levels);
      if (v.mask != 0 && ::ioctl(r->fd.get(), GPIO_V2_LINE_SET_VALUES_IOCTL, &v) != 0) {
        fail(errno);
        return;
      }
    }
    if (mask & select_mask()) cs_high_ = (levels & select_mask()) != 0;
  }

  std::uint64_t get(std::uint64_t mask) override {
    if (failure_ || !rest_.fd) return ~std::uint64_t{0};
    gpio_v2_line_values v{};
    v.mask = rest_.to_request(mask);
    if (v.mask == 0) return 0;
    if (::ioctl(rest_.fd.get(), GPIO_V2_LINE_GET_VALUES_IOCTL, &v) != 0) {
      fail(errno);
      return ~std::uint64_t{0};
    }
    return rest_.from_request(v.bits & v.mask);
  }

  // Every line but CS goes back; CS stays held at its level (low: the
  // transfer lowered it), so that the chip stays deselected whatever the
  // freed lines do (a Raspberry Pi's pin controller makes a freed line an
  // input, and an adapter's pull-ups raise it). CS goes back when the
  // driver does, at the end of the run.
  void release() override {
    if (rest_.fd && cs_high_) set(select_mask(), 0);  // a transfer cut short: CS low first
    rest_.fd.reset();
  }

  std::optional<std::string> failure() const override { return failure_; }
  const std::string& device() const { return device_; }

  // Why the chip cannot be used this run, once.
  std::optional<PortDiagnosis> take_problem() {
    if (!problem_ || problem_told_) return std::nullopt;
    problem_told_ = true;
    return problem_;
  }

 private:
  struct Wired {
    AdapterLine line;
    int offset;
    LineDirection direction;
  };

  // One line request: its lines in the request's order, and its fd.
  struct LineRequest {
    std::vector<Wired> lines;
    Fd fd;

    std::uint64_t to_request(std::uint64_t by_line) const {
      std::uint64_t bits = 0;
      for (std::size_t i = 0; i < lines.size(); ++i)
        if (by_line & (std::uint64_t{1} << lines[i].offset)) bits |= std::uint64_t{1} << i;
      return bits;
    }
    std::uint64_t from_request(std::uint64_t bits) const {
      std::uint64_t by_line = 0;
      for (std::size_t i = 0; i < lines.size(); ++i)
        if (bits & (std::uint64_t{1} << i)) by_line |= std::uint64_t{1} << lines[i].offset;
      return by_line;
    }
  };

  // Every wired line, in the table's order (CS first).
  std::vector<Wired> all_lines() const {
    std::vector<Wired> all = select_.lines;
    all.insert(all.end(), rest_.lines.begin(), rest_.lines.end());
    return all;
  }

  std::uint64_t select_mask() const { return std::uint64_t{1} << select_.lines.front().offset; }

  // The lines of `r` requested (consumer "km7704"): outputs driven to the
  // levels of `high_outputs` at once, inputs with the pull-up. 0, or the
  // request's errno.
  int request(LineRequest& r, std::uint64_t high_outputs) const {
    gpio_v2_line_request req{};
    std::strncpy(req.consumer, kGpioConsumer, sizeof req.consumer - 1);
    req.num_lines = static_cast<std::uint32_t>(r.lines.size());
    req.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    std::uint64_t inputs = 0, values = 0;
    for (std::size_t i = 0; i < r.lines.size(); ++i) {
      req.offsets[i] = static_cast<std::uint32_t>(r.lines[i].offset);
      if (r.lines[i].direction == LineDirection::kInput) inputs |= std::uint64_t{1} << i;
      if (high_outputs & (std::uint64_t{1} << r.lines[i].offset)) values |= std::uint64_t{1} << i;
    }
    req.config.num_attrs = 2;
    req.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
    req.config.attrs[0].attr.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP;
    req.config.attrs[0].mask = inputs;
    req.config.attrs[1].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    req.config.attrs[1].attr.values = values;
    req.config.attrs[1].mask = ~inputs & ((std::uint64_t{1} << r.lines.size()) - 1);
    if (::ioctl(chip_.get(), GPIO_V2_GET_LINE_IOCTL, &req) != 0) return errno;
    r.fd = Fd(req.fd);
    return 0;
  }

  // Why request `r` failed with `err`: a line of it another consumer holds,
  // named with the consumer.
  PortDiagnosis request_problem(int err, const LineRequest& r) const {
    if (err == EBUSY)
      for (const Wired& w : r.lines)
        if (const auto info = line_info(chip_.get(), w.offset); info && (info->flags & GPIO_V2_LINE_FLAG_USED)) {
          const std::string consumer = text_of(info->consumer, sizeof info->consumer);
          return diagnose(PortProblem::kGpioLineBusy, device_,
                          {consumer.empty() ? "another consumer" : consumer,
                           {},
                           line_text(w.offset, text_of(info->name, sizeof info->name)) + ", the adapter's " +
                               line_row(w.line).name + ","});
        }
    return open_problem(device_, err);
  }

  void fail(int err) {
    if (failure_) return;
    failure_ = err == ENODEV ? diagnose(PortProblem::kGpioGone, device_, {{}, {}, std::strerror(err)}).text
                             : device_ + ": " + std::strerror(err);
    rest_.fd.reset();
    select_.fd.reset();
  }

  std::string device_;
  Fd chip_;
  LineRequest select_;  // CS
  LineRequest rest_;    // every other line
  bool cs_high_ = false;
  std::optional<PortDiagnosis> problem_;
  bool problem_told_ = false;
  bool acquired_once_ = false;
  std::optional<std::string> failure_;
};

// The adapter's ports over the chip's lines; a chip that cannot be used is
// told as the parallel ports tell theirs, before anything is detected.
class GpioPorts : public LinePorts, public PortProblems {
 public:
  GpioPorts(std::unique_ptr<GpioLines> lines, const LineMap& map) : LinePorts(std::move(lines), map) {}
  std::optional<std::string> take_problem() override {
    const auto problem = take_diagnosis();
    return problem ? std::optional<std::string>(problem->text) : std::nullopt;
  }
  std::optional<PortDiagnosis> take_diagnosis() { return static_cast<GpioLines&>(driver()).take_problem(); }
  // Only a wired loop can fail to answer: without one the adapter is taken as present.
  std::optional<std::string> silent_adapter_text() const override {
    return silent_adapter_line(static_cast<GpioLines&>(driver()).device(), lines(),
                               [](int offset) { return "line " + std::to_string(offset); });
  }
};

}  // namespace

std::unique_ptr<PortIo> open_gpio_ports(const std::string& chip, const LineMap& lines) {
  return std::make_unique<GpioPorts>(std::make_unique<GpioLines>(chip, lines), lines);
}

std::optional<PortDiagnosis> take_gpio_problem(PortIo& ports) {
  auto* gpio = dynamic_cast<GpioPorts*>(&ports);
  return gpio ? gpio->take_diagnosis() : std::nullopt;
}

std::vector<GpioChipReport> gpio_chip_reports(const std::optional<std::string>& chip, const LineMap& lines) {
  std::vector<GpioChipReport> reports;
  for (const std::string& device : chip ? std::vector<std::string>{*chip} : chip_devices()) {
    GpioChipReport r;
    r.device = device;
    r.access = node_access(device);
    const OpenChip c = open_chip(device);
    r.problem = c.problem;
    r.opened = !c.problem;
    if (r.opened) {
      r.name = text_of(c.info.name, sizeof c.info.name);
      r.label = text_of(c.info.label, sizeof c.info.label);
      r.lines = static_cast<int>(c.info.lines);
      for (const AdapterLineRow& row : kAdapterLineRows) {
        if (!lines[row.line] || *lines[row.line] >= r.lines) continue;
        GpioLineReport l{row.line, *lines[row.line], {}, std::nullopt, false};
        if (const auto info = line_info(c.fd.get(), l.offset)) {
          l.known = true;
          l.name = text_of(info->name, sizeof info->name);
          if (info->flags & GPIO_V2_LINE_FLAG_USED) l.consumer = text_of(info->consumer, sizeof info->consumer);
        }
        r.requested.push_back(l);
      }
    }
    reports.push_back(std::move(r));
  }
  return reports;
}

}  // namespace platform
