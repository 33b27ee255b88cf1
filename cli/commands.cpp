#include "cli/commands.h"

#include "cli/failure.h"
#include "cli/option_table.h"
#include "platform/hex_text.h"
#include "platform/services.h"
#include "record/working_record.h"

namespace cli {

namespace {

// -v: where the adapter was found and the port time of the whole command.
void say_details(const Voice& voice, std::uint64_t start_ns) {
  if (!lptdata) return;
  voice.detail("the adapter at " + platform::hex_address(lptdata) + "; " +
               std::to_string((platform::now_ns() - start_ns) / 1'000'000) + " ms of port time");
}

}  // namespace

int run_shell_command(const CommandContext& c) {
  const std::uint64_t start = platform::now_ns();
  int status = 0;
  try {
    const CommandRow* row = find_command(c.options.command);
    if (!row) fail(2, "unknown command '" + c.options.command + "'");
    status = row->run(c);
  } catch (const Differences& d) {
    // What verify found different is its result, as cmp's: -q keeps it back (cmp -s).
    c.voice.difference(d.message);
    status = d.status;
  } catch (const Failure& f) {
    c.voice.error(f.message);
    status = f.status;
  }
  say_details(c.voice, start);
  return status;
}

}  // namespace cli
