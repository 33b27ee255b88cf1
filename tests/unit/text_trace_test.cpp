// The trace file: one line per port access, appended to what is there.
#include "trace/trace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(TraceFile, AppendsOneLinePerAccessInHexadecimal) {
  const std::string path = std::filesystem::temp_directory_path() / ("km7704-trace-" + std::to_string(::getpid()));
  {
    // The temporary stream closes at the end of this statement, so the earlier line is written out
    // before the trace opens the file.
    std::ofstream(path) << "earlier run\n";
    std::string error;
    auto trace = platform::TraceFile::open(path, &error);
    ASSERT_TRUE(trace) << error;
    trace->access('W', 16, 0x378, 0x0055);
    trace->access('R', 16, 0x378, 0xDF55);
    trace->access('W', 8, 0x3BC, 0x07);
    trace->access('R', 8, 0x021, 0xB8);
  }
  // The trace went out of scope with the block above, so the file is read after its writer is
  // gone.
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  // Only 16-bit accesses show their width; values take four digits or two, and ports are padded to
  // three, so 0x021 prints as 021.
  EXPECT_EQ(text.str(), "earlier run\nW16 378 0055\nR16 378 DF55\nW 3BC 07\nR 021 B8\n");
  std::filesystem::remove(path);
  std::string error;
  EXPECT_FALSE(platform::TraceFile::open("/nonexistent-dir/trace", &error));
  EXPECT_EQ(error, "/nonexistent-dir/trace: No such file or directory");
}

}  // namespace
