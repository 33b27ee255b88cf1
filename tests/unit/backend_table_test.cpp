// The back-end table: each row's option is one the command line takes,
// named in --help and in the manual page; a row's option chooses that row
// alone; `ports --json` has each row's own part; every problem a port can
// have has one row, in its back end's table or the shared one, with a code
// no other row has.
#include "adapters/backends.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/option_table.h"
#include "cli/options.h"
#include "tests/unit/bench_run.h"

namespace {

using platform::BackendRow;

// The manual page as its reader sees the words: "\-" as '-', no font changes.
std::string manual_words() {
  std::ifstream in(KM7704_MANUAL_PAGE);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  std::string words;
  for (std::size_t n = 0; n < s.size(); ++n) {
    if (s[n] == '\\' && n + 1 < s.size() && s[n + 1] == '-') {
      words += '-';
      ++n;
    } else if (s[n] == '\\' && n + 2 < s.size() && s[n + 1] == 'f') {
      n += 2;  // a font change: \fB, \fI, \fR, \fP
    } else {
      words += s[n];
    }
  }
  return words;
}

cli::ParsedOptions parse(std::vector<std::string> args) {
  args.insert(args.begin(), "km7704");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return cli::parse_options(static_cast<int>(argv.size()), argv.data());
}

TEST(BackendTable, EveryRowsOptionIsInTheHelpAndTheManualPage) {
  const std::string help = cli::usage_text();
  const std::string manual = manual_words();
  ASSERT_NE(manual.find(".TH"), std::string::npos) << "the manual page was not read: " << KM7704_MANUAL_PAGE;
  ASSERT_GE(platform::backend_rows().size(), 3u);
  for (const BackendRow* row : platform::backend_rows()) {
    const std::string option = std::string("--") + row->option;
    SCOPED_TRACE(option);
    const std::string left = row->usage ? std::string(row->usage) : option + " " + row->value;
    EXPECT_NE(help.find("\n  " + left + " "), std::string::npos) << help;
    EXPECT_NE(manual.find(option), std::string::npos);
    const cli::OptionRow* taken = cli::find_option(row->option);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->backend, row);
    EXPECT_EQ(taken->applies, cli::Applies::kRealPorts);
    // The wired back ends' defaults are in --lines' help.
    if (row->wiring) {
      const platform::LineMap map = platform::default_line_map(*row->wiring);
      const std::string wiring =
          std::string(row->wiring_name) + " " +
          (row->wiring_by_number ? platform::line_map_text_by_number(map) : platform::line_map_text(map));
      EXPECT_NE(help.find(wiring), std::string::npos) << wiring;
      EXPECT_TRUE(help.find(option + " or ") != std::string::npos || help.find(" or " + option) != std::string::npos)
          << "--lines' help does not name " << option;
    }
  }
}

TEST(BackendTable, ARowsOptionChoosesThatRowAlone) {
  const auto rows = platform::backend_rows();
  EXPECT_EQ(&platform::chosen_backend(platform::BackendOptions{}), rows[0]);  // none given: the first
  for (const BackendRow* row : rows) {
    SCOPED_TRACE(row->option);
    platform::BackendOptions taken;
    EXPECT_FALSE(row->chosen(taken));
    ASSERT_FALSE(row->take(taken, "/dev/parport7"));
    for (const BackendRow* other : rows) EXPECT_EQ(other->chosen(taken), other == row) << other->option;
    EXPECT_EQ(&platform::chosen_backend(taken), row);

    const auto parsed = parse({std::string("--") + row->option + "=/dev/parport7"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(&platform::chosen_backend(*parsed.options), row);
    EXPECT_TRUE(row->chosen(*parsed.options));
  }
}

TEST(BackendTable, AWiredRowWiresTheFourLinesOfTheChip) {
  for (const BackendRow* row : platform::backend_rows()) {
    if (!row->wiring) continue;
    SCOPED_TRACE(row->option);
    EXPECT_TRUE(row->wiring_name && *row->wiring_name);
    const platform::LineMap map = platform::default_line_map(*row->wiring);
    for (const platform::AdapterLineRow& line : platform::kAdapterLineRows)
      if (line.required) {
        EXPECT_TRUE(map[line.line]) << line.name;
      }
    // --lines is taken with it, over its defaults.
    const auto parsed = parse({std::string("--") + row->option + "=x", "--lines", "cs=40"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    platform::LineMap moved = map;
    moved[platform::AdapterLine::kCs] = 40;
    EXPECT_EQ(parsed.options->lines, moved);
  }
}

TEST(BackendTable, PortsJsonHasEachRowsOwnPart) {
  testing_support::CommandRun run;
  ASSERT_EQ(run.run({"--simulate", "ports", "--json"}), 0) << run.err;
  const auto report = nlohmann::json::parse(run.out);
  for (const BackendRow* row : platform::backend_rows()) {
    if (!row->ports_key) continue;
    SCOPED_TRACE(row->ports_key);
    ASSERT_TRUE(report.contains(row->ports_key)) << run.out;
    EXPECT_TRUE(report[row->ports_key].is_array());
  }
}

TEST(BackendTable, EveryProblemHasOneRowWithACodeOfItsOwn) {
  std::set<std::string> codes;
  std::map<int, int> rows_of;
  const auto count = [&](std::span<const platform::ProblemRow> table) {
    for (const platform::ProblemRow& row : table) {
      EXPECT_TRUE(codes.insert(row.code).second) << row.code << " is the code of two problems";
      EXPECT_STRNE(row.text, "") << row.code;
      ++rows_of[static_cast<int>(row.problem)];
    }
  };
  count(platform::common_problems());
  for (const BackendRow* row : platform::backend_rows()) count(row->problems);
  // Each problem the program can meet, the last one included, is told by its own row.
  for (int p = 0; p <= static_cast<int>(platform::PortProblem::kFtdiGone); ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(rows_of[p], 1);
    const auto problem = static_cast<platform::PortProblem>(p);
    const platform::ProblemRow* row = platform::problem_row(problem);
    ASSERT_TRUE(row);
    const platform::PortDiagnosis d = platform::diagnose(problem, "/dev/x", {"lp0", "lp", "why"});
    EXPECT_EQ(d.problem, problem);
    EXPECT_EQ(d.code, row->code);
    EXPECT_EQ(d.text.rfind("/dev/x: ", 0), 0u) << d.text;
  }
}

}  // namespace
