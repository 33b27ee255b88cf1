// Every bench fault against F4 and F1, on a pager that holds a good image
// and on an erased one: a fault that spoils the transfer is reported as an
// error with a bell, never as success, the working record changes only as a
// failed read or write may change it, and the key that acknowledges the
// result clears the status line and leaves the cursor on field 1.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/eeprom_93c66.h"
#include "record/read_write.h"
#include "record/working_record.h"
#include "tests/unit/bench_run.h"
#include "tests/unit/screen_texts.h"

namespace {

using namespace testing_support;
using bench::BenchConfig;
using bench::Eeprom93C66;

using Snapshot = std::map<std::string, std::vector<std::uint32_t>>;

template <typename T, std::size_t N>
std::vector<std::uint32_t> flat(const T (&a)[N], std::size_t from = 0, std::size_t to = N) {
  std::vector<std::uint32_t> v;
  for (std::size_t n = from; n < to; ++n) v.push_back(static_cast<std::uint32_t>(a[n]));
  return v;
}

// The whole working record, in named parts.
Snapshot snapshot() {
  Snapshot s;
  s["addresses"] = {code.addressA, code.addressB, code.addressC, code.addressD};
  s["options"] = {code.baud_rate, code.beep_tone, code.polarity, code.language, code.alert, code.stamp};
  std::vector<std::uint32_t> texts;
  for (auto& row : code.message) texts.insert(texts.end(), std::begin(row), std::end(row));
  s["messages"] = texts;
  s["eepary[0]"] = flat(eepary, 0, 1);
  s["eepary[1-4]"] = flat(eepary, 1, 5);
  s["eepary[5-18]"] = flat(eepary, 5, 19);
  std::uint32_t frequency_bits = 0;
  std::memcpy(&frequency_bits, &Frequncy, sizeof frequency_bits);
  s["Frequncy"] = {frequency_bits};
  s["N_Counter"] = {N_Counter};
  s["R_Counter"] = {R_Counter};
  s["others"] = {Date_Format, ReAlert_Time, ReAlert_Count, Re1Alert_Count, PassWord, Lcd0_Ctr_Reg, Lcd1_Ctr_Adc};
  std::vector<std::uint32_t> buffers;
  for (auto& r : value) buffers.insert(buffers.end(), std::begin(r), std::end(r));
  for (auto& r : valuex) buffers.insert(buffers.end(), std::begin(r), std::end(r));
  s["entry buffers"] = buffers;
  s["eeprom[0-178]"] = flat(eeprom, 0, 179);
  s["eeprom[179-197]"] = flat(eeprom, 179, 198);
  s["eeprom[198-359]"] = flat(eeprom, 198, 360);
  s["write_check"] = {write_check};
  return s;
}

// What the pager holds before the fault is set: a good image, with
// something in words 179 to 197, or nothing (every word 0xFFFF).
enum class Pager { kImage, kErased };

struct Fault {
  const char* name;
  std::function<void(BenchConfig&, Eeprom93C66&)> set;
  bool read_ok;
  bool write_ok;
  Pager pager = Pager::kImage;
};

std::vector<Fault> faults() {
  std::mt19937 random(20261222);
  const int flip_word = static_cast<int>(random() % 198);
  const int flip_bit = static_cast<int>(random() % 16);
  auto pulled = [](int n) { return [n](BenchConfig&, Eeprom93C66& e) { e.faults().pulled_out_after = n; }; };
  return {
      {"no fault", [](BenchConfig&, Eeprom93C66&) {}, true, true},
      {"pager absent", [](BenchConfig& c, Eeprom93C66&) { c.pager = false; }, false, false},
      {"never ready", [](BenchConfig&, Eeprom93C66& e) { e.faults().never_ready = true; }, true, false},
      {"longest write cycle, 10 ms", [](BenchConfig& c, Eeprom93C66&) { c.write_cycle_ns = 10'000'000; }, true, true},
      {"DO stuck low", [](BenchConfig&, Eeprom93C66& e) { e.faults().do_fault = Eeprom93C66::DoFault::kStuckLow; },
       false, false},
      {"DO stuck high", [](BenchConfig&, Eeprom93C66& e) { e.faults().do_fault = Eeprom93C66::DoFault::kStuckHigh; },
       false, false},
      {"pulled out at word 0", pulled(0), false, false},
      {"pulled out at word 11", pulled(11), false, false},
      {"pulled out at word 12", pulled(12), false, false},
      {"pulled out at word 13", pulled(13), false, false},
      {"pulled out at word 100", pulled(100), false, false},
      {"pulled out at word 197", pulled(197), false, false},
      {"write-protected, holding the marker already",
       [](BenchConfig&, Eeprom93C66& e) { e.faults().write_protected = true; }, true, false},
      {"one flipped bit on DO",
       [=](BenchConfig&, Eeprom93C66& e) {
         e.faults().flip = Eeprom93C66::BitFlip{flip_word, flip_bit, 1};
       },
       false, false},
      // On an erased pager a read finds no image, and a write must still see
      // each fault for itself.
      {"erased, pager absent", [](BenchConfig& c, Eeprom93C66&) { c.pager = false; }, false, false, Pager::kErased},
      {"erased, never ready", [](BenchConfig&, Eeprom93C66& e) { e.faults().never_ready = true; }, false, false,
       Pager::kErased},
      {"erased, DO stuck low",
       [](BenchConfig&, Eeprom93C66& e) { e.faults().do_fault = Eeprom93C66::DoFault::kStuckLow; }, false, false,
       Pager::kErased},
      {"erased, DO stuck high",
       [](BenchConfig&, Eeprom93C66& e) { e.faults().do_fault = Eeprom93C66::DoFault::kStuckHigh; }, false, false,
       Pager::kErased},
      {"erased, pulled out at word 101", pulled(101), false, false, Pager::kErased},
      {"erased, pulled out at word 151", pulled(151), false, false, Pager::kErased},
      {"erased, pulled out at word 13", pulled(13), false, false, Pager::kErased},
      // Word 12 already holds the marker: reading it back proves nothing to
      // a write, and a read takes the pager for a programmed one.
      {"erased but for the marker, never ready",
       [](BenchConfig&, Eeprom93C66& e) {
         e.words()[12] = 0x5AA5;
         e.faults().never_ready = true;
       },
       true, false, Pager::kErased},
      {"erased, one flipped bit on DO at word 150",
       [](BenchConfig&, Eeprom93C66& e) {
         e.faults().flip = Eeprom93C66::BitFlip{150, 4};
       },
       false, false, Pager::kErased},
  };
}

// What each operation may change when it fails.
const std::vector<std::string> kReadMayChange = {"eeprom[0-178]", "eeprom[179-197]", "eepary[1-4]"};
const std::vector<std::string> kWriteMayChange = {"eeprom[0-178]", "eepary[1-4]", "write_check", "N_Counter",
                                                  "R_Counter"};

void expect_only_changed(const Snapshot& before, const Snapshot& after, const std::vector<std::string>& allowed) {
  for (const auto& [name, values] : before) {
    if (std::find(allowed.begin(), allowed.end(), name) != allowed.end()) continue;
    EXPECT_EQ(after.at(name), values) << name << " changed";
  }
}

void run_case(const Fault& f, bool read) {
  BenchConfig config;
  Eeprom93C66 unused;
  f.set(config, unused);
  BenchRun run(config);
  if (f.pager == Pager::kImage) {
    reset_working_record();
    build_image();
    for (int n = 0; n < 198; ++n)
      run.bench.pager().words()[n] = static_cast<std::uint16_t>(n < 179 ? eeprom[n] : 0x4000 + n);
  }
  f.set(config, run.bench.pager());
  Snapshot before;
  run.run({0, read ? kF4 : kF1, kAck}, [&] {
    code.addressB = 4444;  // a record that differs from the pager's
    eepary[8] = 0x10BA;
    ReAlert_Count = 54;
    before = snapshot();
  });
  const bool ok = read ? f.read_ok : f.write_ok;
  SCOPED_TRACE(std::string(f.name) + (read ? ", read" : ", write"));
  ASSERT_EQ(run.keyboard.screens_at_reads().size(), 4u);
  const platform::Console& result = run.keyboard.screens_at_reads()[2];
  const char* success = read ? kReadOk : kWriteOk;
  const char* error = read ? kReadError : kWriteError;
  EXPECT_EQ(result.row_text(20), padded(ok ? success : error));
  EXPECT_TRUE(colour_of(result, 1, 20, 80, ok ? 10 : 9));
  EXPECT_EQ(result.bells(), ok ? 0u : 1u);
  EXPECT_EQ(run.last_screen().row_text(20), std::string(80, ' '));
  EXPECT_EQ(field_at(run.keyboard.cursor_at_reads().back()), 1);
  if (!ok) expect_only_changed(before, snapshot(), read ? kReadMayChange : kWriteMayChange);
  if (ok && !read) {  // what was reported written is what the pager holds
    for (int n = 0; n < 198; ++n) ASSERT_EQ(run.bench.pager().words()[n], eeprom[n] & 0xFFFF) << n;
  }
}

TEST(FaultMatrix, ReadAgainstEveryFault) {
  for (const Fault& f : faults()) run_case(f, true);
}

TEST(FaultMatrix, WriteAgainstEveryFault) {
  for (const Fault& f : faults()) run_case(f, false);
}

}  // namespace
