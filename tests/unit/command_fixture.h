// The fixture the shell commands' tests share: a temporary folder for each
// test and the pager files in it, and the pagers the tests start from.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "adapters/pager_file.h"
#include "bench/eeprom_93c66.h"
#include "record/read_write.h"
#include "record/working_record.h"

namespace testing_support {

// A temporary folder of its own for each test, removed after it; path()
// names a file in it.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("km7704-commands-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string path(const char* name) { return (dir / name).string(); }
  bench::Eeprom93C66::Words file_words(const std::string& p) {
    bench::Eeprom93C66::Words w{};
    EXPECT_EQ(platform::load_pager_file(p, w).outcome, platform::PagerLoad::kLoaded);
    return w;
  }
  std::filesystem::path dir;
};

// 256 words drawn from `seed`, the same for the same seed.
inline bench::Eeprom93C66::Words random_words(unsigned seed) {
  std::mt19937 random(seed);
  bench::Eeprom93C66::Words w{};
  for (auto& x : w) x = static_cast<std::uint16_t>(random());
  return w;
}

// The image the program writes for a record set up by `setup`.
inline bench::Eeprom93C66::Words image_of(const std::function<void()>& setup) {
  reset_working_record();
  setup();
  build_image();
  bench::Eeprom93C66::Words w{};
  w.fill(0xFFFF);
  for (int n = 0; n < 198; ++n) w[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(eeprom[n]);
  return w;
}

}  // namespace testing_support
