// The tables of the command line hold together: each command's options are
// rows of the option table, each option of the commands belongs to one,
// and each value word an option lists is taken back as that value.
#include "cli/option_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/failure.h"
#include "cli/program_settings.h"

namespace {

bool for_commands(const cli::OptionRow& row) {
  return row.applies == cli::Applies::kCommands || row.applies == cli::Applies::kSettings;
}

TEST(OptionTable, EachCommandOptionIsARowAndEachRowACommandsOption) {
  for (const cli::CommandRow& command : cli::command_rows())
    for (const char* name : command.options) {
      const cli::OptionRow* row = cli::find_option(name);
      ASSERT_NE(row, nullptr) << command.name << " names --" << name;
      EXPECT_TRUE(for_commands(*row)) << "--" << name << " of " << command.name << " applies everywhere";
    }
  for (const cli::OptionRow& row : cli::option_rows()) {
    if (!for_commands(row)) continue;
    const auto commands = cli::command_rows();
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                            [&row](const cli::CommandRow& c) {
                              return std::any_of(c.options.begin(), c.options.end(),
                                                 [&row](const char* n) { return row.name == std::string(n); });
                            }))
        << "--" << row.name << " belongs to no command";
  }
}

TEST(OptionTable, EachChoiceWordOfTheHelpIsTakenAsItsValue) {
  for (const cli::OptionRow& row : cli::option_rows()) {
    if (!row.choices) continue;
    for (const OptionValue& v : option_table(*row.choices).values) {
      cli::Options o;
      ASSERT_FALSE(row.take(o, v.word));
      SCOPED_TRACE(std::string("--") + row.name + " " + v.word);
      const cli::ProgramSettings s = cli::checked_settings(o);
      EXPECT_EQ(s.state[static_cast<int>(*row.choices)], v.state);
      EXPECT_NE(cli::command_usage("program").find(std::string(v.word)), std::string::npos);
    }
    cli::Options wrong;
    ASSERT_FALSE(row.take(wrong, "none"));
    try {
      cli::checked_settings(wrong);
      ADD_FAILURE() << "--" << row.name << " none was taken";
    } catch (const cli::Failure& f) {
      EXPECT_EQ(f.status, 2);
      EXPECT_EQ(f.message,
                std::string("--") + row.name + ": 'none' is not one of " + std::string(option_words(*row.choices)));
    }
  }
}

}  // namespace
