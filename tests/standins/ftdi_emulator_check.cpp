// The libftdi1 stand-in keeps libftdi1's return codes and error strings and
// FTDI's device behaviour (AN_108's MPSSE, sync bit-bang one byte behind,
// the FT232R's FIFO), with the bench's 93C66 behind the adapter's pins, so
// that what passes on it would pass on a real adapter. Run through
// libftdi1's own API under the stand-in, in one of two set-ups (the
// argument): "main" (ftdi_emulator_rules) or "nosequential"
// (ftdi_emulator_nosequential, a chip that does not go on to the next word).
// Exit status 0 when every rule holds.
#include <ftdi.h>
#include <libusb.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

int failures = 0;

void expect(bool ok, const std::string& rule) {
  if (!ok) {
    std::printf("FAIL: %s\n", rule.c_str());
    ++failures;
  }
}

const std::string kTemp = "/tmp/km7704_ftdi_check_" + std::to_string(getpid());
const std::string kPager = kTemp + ".pager";
const std::string kStats = kTemp + ".stats";

std::uint16_t pager_word(int n) { return static_cast<std::uint16_t>(0x1234 + n * 0x9E37); }

void write_pager() {
  std::ofstream out(kPager, std::ios::binary);
  for (int n = 0; n < 256; ++n) {
    const std::uint16_t w = pager_word(n);
    out.put(static_cast<char>(w >> 8)).put(static_cast<char>(w & 0xFF));
  }
}

// The stats file's lines so far.
std::vector<std::string> stats() {
  std::vector<std::string> lines;
  std::ifstream in(kStats);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

long field(const std::string& line, const std::string& name) {
  const auto at = line.find(name + " ");
  return at == std::string::npos ? -1 : std::atol(line.c_str() + at + name.size() + 1);
}

// MPSSE commands for the adapter on the FTDI defaults: SK on ADBUS0, DI
// (the chip's input) on ADBUS1, DO on ADBUS2, CS on ADBUS3, the loop out
// on ADBUS4 and in on ADBUS7.
constexpr std::uint8_t kDirection = 0x1B;  // SK, DI, CS and the loop's output
constexpr std::uint8_t kCs = 0x08;

struct Commands {
  std::vector<std::uint8_t> bytes;
  Commands& add(std::initializer_list<std::uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  Commands& pins(std::uint8_t value) { return add({0x80, value, kDirection}); }
  // CS high, then a READ of `address`: start bit, 10, the address, clocked
  // out on the falling edge MSB first; then the dummy 0 and `words` words
  // sampled on the rising edge; then CS low.
  Commands& read(int address, int words) {
    pins(kCs);
    add({0x13, 7, static_cast<std::uint8_t>(0xC0 | (address >> 3))});
    add({0x13, 2, static_cast<std::uint8_t>((address & 7) << 5)});
    add({0x22, 0});
    const int bytes = 2 * words - 1;
    add({0x20, static_cast<std::uint8_t>(bytes & 0xFF), static_cast<std::uint8_t>(bytes >> 8)});
    return pins(0);
  }
  int send(ftdi_context* ftdi) { return ftdi_write_data(ftdi, bytes.data(), static_cast<int>(bytes.size())); }
};

std::vector<std::uint8_t> answer(ftdi_context* ftdi, int size) {
  std::vector<std::uint8_t> got(static_cast<std::size_t>(size));
  const int n = ftdi_read_data(ftdi, got.data(), size);
  got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return got;
}

// The words of a READ's answer: a byte with the dummy bit, then the words.
std::vector<std::uint16_t> words_of(const std::vector<std::uint8_t>& a) {
  std::vector<std::uint16_t> w;
  for (std::size_t k = 1; k + 1 < a.size(); k += 2) w.push_back(static_cast<std::uint16_t>(a[k] << 8 | a[k + 1]));
  return w;
}

ftdi_context* open_mpsse(const char* description, unsigned divisor, bool divide_by_5, unsigned char latency_ms = 1) {
  ftdi_context* ftdi = ftdi_new();
  expect(ftdi_usb_open_string(ftdi, description) == 0, std::string("open of ") + description);
  expect(ftdi_usb_reset(ftdi) == 0 && ftdi_tcioflush(ftdi) == 0, "reset and flush of an open device");
  expect(ftdi_set_latency_timer(ftdi, latency_ms) == 0, "latency timer set");
  expect(ftdi_set_bitmode(ftdi, 0, BITMODE_RESET) == 0 && ftdi_set_bitmode(ftdi, kDirection, BITMODE_MPSSE) == 0,
         "MPSSE on an FT232H");
  Commands c;
  c.add({static_cast<std::uint8_t>(divide_by_5 ? 0x8B : 0x8A), 0x86, static_cast<std::uint8_t>(divisor & 0xFF),
         static_cast<std::uint8_t>(divisor >> 8)});
  // The pins were inputs, pulled up: CS falls as they become outputs and
  // stays low for 8 clocks before the first instruction.
  c.pins(0).add({0x8E, 7});
  expect(c.send(ftdi) == static_cast<int>(c.bytes.size()), "the clock set-up is written");
  return ftdi;
}

void close(ftdi_context* ftdi) {
  ftdi_usb_close(ftdi);
  ftdi_free(ftdi);
}

void check_listing() {
  ftdi_context* ftdi = ftdi_new();
  ftdi_device_list* list = nullptr;
  expect(ftdi_usb_find_all(ftdi, &list, 0, 0) == 6, "ftdi_usb_find_all with 0:0 finds the six FTDI devices");
  struct Seen {
    const char* description;
    const char* serial;
    int ret;
  };
  const Seen kSeen[] = {{"Single RS232-HS", "FTA1", 0}, {"FT232R USB UART", "R1", 0},
                        {"Dual RS232-HS", "B1", 0},     {"", "", -4},
                        {"Single RS232-HS", "U1", 0},   {"FT232R USB UART", "R2", 0}};
  int n = 0;
  for (ftdi_device_list* d = list; d && n < 6; d = d->next, ++n) {
    char manufacturer[64] = "", description[64] = "", serial[64] = "";
    const int ret = ftdi_usb_get_strings(ftdi, d->dev, manufacturer, 64, description, 64, serial, 64);
    expect(ret == kSeen[n].ret, "ftdi_usb_get_strings of device " + std::to_string(n));
    if (ret == 0)
      expect(std::strcmp(manufacturer, "FTDI") == 0 && std::strcmp(description, kSeen[n].description) == 0 &&
                 std::strcmp(serial, kSeen[n].serial) == 0,
             "the strings of device " + std::to_string(n));
    else
      expect(std::strcmp(ftdi_get_error_string(ftdi), "libusb_open() failed") == 0,
             "a device that cannot be opened: libusb_open() failed");
  }
  ftdi_list_free(&list);
  expect(list == nullptr, "ftdi_list_free empties the list");
  expect(ftdi_usb_find_all(ftdi, &list, 0x0403, 0x6001) == 2, "ftdi_usb_find_all by VID:PID finds the two FT232R");
  ftdi_list_free(&list);
  ftdi_free(ftdi);
}

void check_opening() {
  struct Case {
    const char* description;
    int ret;
    const char* error;
    ftdi_chip_type type;
  };
  const Case kCases[] = {
      {"s:0x0403:0x6014:FTA1", 0, "all fine", TYPE_232H},
      {"i:0x0403:0x6014", 0, "all fine", TYPE_232H},
      {"i:0x0403:0x6014:0", 0, "all fine", TYPE_232H},
      {"i:0x0403:0x6014:1", -4, "usb_open() failed", TYPE_BM},  // libftdi opens each match: the openfail one
      {"i:1027:24577", 0, "all fine", TYPE_R},
      {"i:0x0403:0x6001:1", 0, "all fine", TYPE_R},
      {"i:0x0403:0x6001:2", -3, "device not found", TYPE_BM},
      {"s:0x0403:0x6014:NONE", -4, "usb_open() failed", TYPE_BM},
      {"d:001/005", 0, "all fine", TYPE_232H},
      {"d:2/3", -4, "libusb_open() failed", TYPE_BM},
      {"d:9/9", -3, "device not found", TYPE_BM},
      {"d:9", -11, "illegal description format", TYPE_BM},
      {"x:1", -11, "illegal description format", TYPE_BM},
      {"i:0x0403", -11, "illegal description format", TYPE_BM},
      {"s:0x0403:0x6010:B1", -5, "unable to claim usb device. Make sure the default FTDI driver is not in use",
       TYPE_BM},
  };
  for (const Case& c : kCases) {
    ftdi_context* ftdi = ftdi_new();
    const int ret = ftdi_usb_open_string(ftdi, c.description);
    expect(ret == c.ret && std::strcmp(ftdi_get_error_string(ftdi), c.error) == 0,
           std::string("ftdi_usb_open_string(") + c.description + ") gives " + std::to_string(c.ret) + " " + c.error +
               ", not " + std::to_string(ret) + " " + ftdi_get_error_string(ftdi));
    if (ret == 0) expect(ftdi->type == c.type, std::string("the type of ") + c.description);
    close(ftdi);
  }
  ftdi_context* first = ftdi_new();
  ftdi_context* second = ftdi_new();
  expect(ftdi_usb_open(first, 0x0403, 0x6001) == 0 && first->type == TYPE_R, "ftdi_usb_open by VID:PID");
  expect(ftdi_usb_open_bus_addr(second, 1, 6) == -5, "the same interface from a second context: claim refused");
  expect(ftdi_set_interface(first, INTERFACE_B) == -3, "the interface of an open device stays");
  close(first);
  expect(ftdi_usb_open_bus_addr(second, 1, 6) == 0, "once closed, the interface can be claimed again");
  close(second);
  ftdi_context* ftdi = ftdi_new();
  expect(ftdi_set_interface(ftdi, INTERFACE_B) == 0, "ftdi_set_interface B before the open");
  expect(ftdi_usb_open_string(ftdi, "s:0x0403:0x6014:FTA1") == -5, "interface B of a one-interface FT232H");
  expect(ftdi_usb_reset(ftdi) == -2 && std::strcmp(ftdi_get_error_string(ftdi), "USB device unavailable") == 0,
         "ftdi_usb_reset of a closed context: -2 USB device unavailable");
  expect(ftdi_tcioflush(ftdi) == -3, "ftdi_tcioflush of a closed context: -3");
  unsigned char b = 0;
  expect(ftdi_write_data(ftdi, &b, 1) == -666 && ftdi_read_data(ftdi, &b, 1) == -666,
         "write and read of a closed context: -666");
  ftdi_free(ftdi);
}

// The reads of check_mpsse: word 0, the whole chip, a bad command; each
// answer ends with a send-immediate (0x87). The latency timer's own
// sends: one bulk IN for an answer made within it.
void mpsse_reads(ftdi_context* ftdi) {
  Commands one;
  one.read(0, 1).add({0x87});
  one.send(ftdi);
  const auto word0 = words_of(answer(ftdi, 3));
  expect(word0.size() == 1 && word0[0] == pager_word(0), "an MPSSE READ of word 0 gives the pager file's word 0");

  Commands all;
  all.read(0, 256).add({0x87});
  expect(all.send(ftdi) == static_cast<int>(all.bytes.size()), "the whole chip's READ in one write");
  const auto words = words_of(answer(ftdi, 513));
  bool same = words.size() == 256;
  for (int n = 0; same && n < 256; ++n) same = words[static_cast<std::size_t>(n)] == pager_word(n);
  expect(same, "one sequential READ in one transfer gives all 256 words");

  Commands bad;
  bad.add({0xAB, 0x87});
  bad.send(ftdi);
  const auto reply = answer(ftdi, 2);
  expect(reply.size() == 2 && reply[0] == 0xFA && reply[1] == 0xAB, "a bad command gets 0xFA and the byte");
  close(ftdi);
}

void check_mpsse() {
  // SK at 500 kHz: 12 MHz / ((1 + 11) * 2), 1 us high and 1 us low. A
  // latency timer of 20 ms is longer than the 8 ms of the whole chip's READ.
  ftdi_context* ftdi = open_mpsse("s:0x0403:0x6014:FTA1", 11, true, 20);
  mpsse_reads(ftdi);
  auto lines = stats();
  expect(!lines.empty() && field(lines.back(), "roundtrips") == 3 && field(lines.back(), "latency_waits") == 0,
         "three reads, three round trips: " + (lines.empty() ? "" : lines.back()));
  // 4096 + 28 clocks of 2 us, and three round trips of 125 us.
  const long us = lines.empty() ? 0 : field(lines.back(), "modeled_us");
  expect(us >= 8 * 1024 + 375 && us < 9500, "the modeled time of the session: " + std::to_string(us));
  expect(!lines.empty() && field(lines.back(), "violations") == 0, "at 500 kHz the chip sees no violation");
  expect(!lines.empty() && field(lines.back(), "latency_ms") == 20, "the latency timer is recorded");
  // At 1 ms the latency timer sends what the device holds every
  // millisecond: the 8 ms READ comes in a bulk IN a millisecond.
  ftdi = open_mpsse("s:0x0403:0x6014:FTA1", 11, true);
  mpsse_reads(ftdi);
  lines = stats();
  expect(!lines.empty() && field(lines.back(), "roundtrips") >= 10 && field(lines.back(), "latency_waits") >= 8,
         "at 1 ms of latency the whole chip's READ is cut in a bulk IN a millisecond: " +
             (lines.empty() ? "" : lines.back()));
  expect(!lines.empty() && field(lines.back(), "latency_ms") == 1, "the latency timer is recorded");

  // The loop, MSB/LSB-first bits and the pins.
  ftdi = open_mpsse("d:1/5", 11, true);
  Commands loop;
  loop.pins(0x10).add({0x81}).pins(0x00).add({0x81, 0x84, 0x31, 0, 0, 0xA5, 0x85, 0x87});
  loop.send(ftdi);
  const auto got = answer(ftdi, 4);
  expect(got.size() == 3 && (got[0] & 0x80) && !(got[1] & 0x80), "the loop: ADBUS4 comes back on ADBUS7");
  expect(got.size() == 3 && got[2] == 0xA5, "in loopback, TDO gives back TDI");
  close(ftdi);

  // 30 MHz: far faster than the chip's SK allows.
  ftdi = open_mpsse("s:0x0403:0x6014:FTA1", 0, false);
  Commands fast;
  fast.read(0, 1).add({0x87});
  fast.send(ftdi);
  answer(ftdi, 3);
  close(ftdi);
  lines = stats();
  expect(!lines.empty() && field(lines.back(), "violations") > 0,
         "an MPSSE clock of 30 MHz shows violations: " + (lines.empty() ? "" : lines.back()));
}

void check_bitbang() {
  ftdi_context* ftdi = ftdi_new();
  expect(ftdi_usb_open_desc(ftdi, 0x0403, 0x6001, nullptr, "R1") == 0, "ftdi_usb_open_desc by serial");
  expect(ftdi_set_latency_timer(ftdi, 0) == -1, "latency 0 is out of range");
  expect(ftdi_set_latency_timer(ftdi, 1) == 0, "latency 1 ms on the FT232R");
  expect(ftdi_set_bitmode(ftdi, 0xFF, BITMODE_MPSSE) == -1, "the FT232R has no MPSSE");
  expect(ftdi_set_bitmode(ftdi, 0xFF, BITMODE_SYNCBB) == 0 && ftdi_set_baudrate(ftdi, 15625) == 0,
         "sync bit-bang at 1 MB/s");
  const unsigned char three[] = {0x55, 0xAA, 0xAA};
  ftdi_write_data(ftdi, three, 3);
  const auto behind = answer(ftdi, 3);
  expect(behind.size() == 3 && behind[0] == 0x00 && behind[1] == 0x55 && behind[2] == 0xAA,
         "sync bit-bang's answer is one byte behind");

  std::vector<unsigned char> many(300);
  for (std::size_t k = 0; k < many.size(); ++k) many[k] = static_cast<unsigned char>(k);
  ftdi_write_data(ftdi, many.data(), 300);
  const auto back = answer(ftdi, 300);
  bool kept = back.size() == 300, lost = back.size() == 300;
  for (std::size_t k = 1; kept && k < 256; ++k) kept = back[k] == static_cast<unsigned char>(many[k - 1]);
  for (std::size_t k = 256; lost && k < 300; ++k) lost = back[k] != static_cast<unsigned char>(many[k - 1]);
  expect(kept && lost,
         "over 256 unread bytes (its transmit buffer) on an FT232R the samples are lost: the read is wrong past 256");

  expect(ftdi_set_bitmode(ftdi, 0x0F, BITMODE_BITBANG) == 0, "async bit-bang");
  const unsigned char five = 0x05;
  ftdi_write_data(ftdi, &five, 1);
  unsigned char pins = 0;
  expect(ftdi_read_pins(ftdi, &pins) == 0 && pins == 0xF5, "async bit-bang drives the outputs; inputs read high");
  expect(ftdi_set_bitmode(ftdi, 0, BITMODE_RESET) == 0 && ftdi_read_pins(ftdi, &pins) == 0 && pins == 0xFF,
         "after BITMODE_RESET the pins are inputs");
  close(ftdi);
  const auto lines = stats();
  expect(!lines.empty() && field(lines.back(), "violations") == 44 && field(lines.back(), "latency_ms") == 1 &&
             field(lines.back(), "roundtrips") == 4,
         "the FT232R session: 44 lost samples, 1 ms latency, 4 round trips: " + (lines.empty() ? "" : lines.back()));
}

void check_unplug() {
  ftdi_context* ftdi = ftdi_new();
  expect(ftdi_usb_open_bus_addr(ftdi, 3, 4) == 0, "open of the device that goes away");
  unsigned char b = 0;
  expect(ftdi_write_data(ftdi, &b, 1) == 1 && ftdi_write_data(ftdi, &b, 1) == 1 && ftdi_read_data(ftdi, &b, 1) == 0,
         "three transfers before it goes");
  expect(ftdi_write_data(ftdi, &b, 1) == -1 && std::strcmp(ftdi_get_error_string(ftdi), "usb bulk write failed") == 0,
         "a write to a vanished device: -1 usb bulk write failed");
  expect(ftdi_read_data(ftdi, &b, 1) == LIBUSB_ERROR_NO_DEVICE &&
             std::strcmp(ftdi_get_error_string(ftdi), "usb bulk read failed") == 0,
         "a read from a vanished device: LIBUSB_ERROR_NO_DEVICE, usb bulk read failed");
  expect(ftdi_set_bitmode(ftdi, 0, BITMODE_RESET) == -1, "a control request to a vanished device fails");
  expect(ftdi_usb_close(ftdi) == -1, "closing a vanished device: the release fails, -1");
  expect(ftdi_usb_open_bus_addr(ftdi, 3, 4) == -3, "a vanished device is not found");
  ftdi_device_list* list = nullptr;
  expect(ftdi_usb_find_all(ftdi, &list, 0, 0) == 5, "nor listed");
  ftdi_list_free(&list);
  ftdi_free(ftdi);
}

// The chip that does not go on: word 1 of a sequential READ reads 0xFFFF,
// a READ of word 1 alone gives it.
void check_nosequential() {
  ftdi_context* ftdi = open_mpsse("i:0x0403:0x6014", 11, true);
  Commands two;
  two.read(0, 2).add({0x87});
  two.send(ftdi);
  const auto seq = words_of(answer(ftdi, 5));
  expect(seq.size() == 2 && seq[0] == pager_word(0) && seq[1] == 0xFFFF,
         "nosequential: the word after the first reads 0xFFFF");
  Commands one;
  one.read(1, 1).add({0x87});
  one.send(ftdi);
  const auto single = words_of(answer(ftdi, 3));
  expect(single.size() == 1 && single[0] == pager_word(1), "nosequential: a single READ of word 1 gives it");
  close(ftdi);
}

}  // namespace

// The chip keeps its mode and pins through libftdi's close and the next
// open (the open's reset clears the buffers only): the loop's output, driven
// low, still holds its return low; a bit mode reset makes every pin an
// input, which reads high.
void check_pins_kept() {
  constexpr std::uint8_t kLoopOut = 1u << 4, kLoopIn = 1u << 7;
  const std::uint8_t drive_low[] = {0x80, 0x00, kLoopOut}, read_pins[] = {0x81, 0x87};
  ftdi_context* ftdi = ftdi_new();
  expect(ftdi_usb_open_string(ftdi, "d:1/5") == 0 && ftdi_set_bitmode(ftdi, kLoopOut, BITMODE_MPSSE) == 0 &&
             ftdi_write_data(ftdi, drive_low, 3) == 3 && ftdi_write_data(ftdi, read_pins, 2) == 2,
         "loop-out driven low in MPSSE");
  std::vector<std::uint8_t> got = answer(ftdi, 1);
  expect(got.size() == 1 && !(got[0] & kLoopIn), "loop-in reads loop-out's 0");
  ftdi_usb_close(ftdi);
  expect(
      ftdi_usb_open_string(ftdi, "d:1/5") == 0 && ftdi_usb_reset(ftdi) == 0 && ftdi_write_data(ftdi, read_pins, 2) == 2,
      "the device opened again, still in MPSSE");
  got = answer(ftdi, 1);
  expect(got.size() == 1 && !(got[0] & kLoopIn), "after a close and an open loop-out still drives 0");
  unsigned char pins = 0;
  expect(ftdi_set_bitmode(ftdi, 0, BITMODE_RESET) == 0 && ftdi_read_pins(ftdi, &pins) == 0 && (pins & kLoopIn) &&
             (pins & kLoopOut),
         "after a bit mode reset every pin is an input, and reads high");
  close(ftdi);
}

int main(int argc, char** argv) {
  const std::string setup = argc > 1 ? argv[1] : "main";
  write_pager();
  setenv("KM7704_FTDI_PAGER", kPager.c_str(), 1);
  setenv("KM7704_FTDI_STATS", kStats.c_str(), 1);
  if (setup == "nosequential") {
    check_nosequential();
  } else {
    check_listing();
    check_opening();
    check_mpsse();
    check_bitbang();
    check_unplug();
    check_pins_kept();
  }
  std::remove(kPager.c_str());
  std::remove(kStats.c_str());
  if (failures == 0) std::printf("every rule of the FTDI stand-in holds (%s)\n", setup.c_str());
  return failures == 0 ? 0 : 1;
}
