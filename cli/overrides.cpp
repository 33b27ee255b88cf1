#include "cli/overrides.h"

#include <sys/stat.h>

#include <exception>
#include <optional>

#include "adapters/backends.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/image_files.h"
#include "cli/program_settings.h"
#include "cli/settings_table.h"

namespace cli {

namespace {

std::vector<std::string>* collected = nullptr;  // the refusals kept while the checks are collected

// The chosen back end's own, when it is opened: a real adapter's (the
// bench has none).
void check_backend(const Options& o) {
  if (o.simulate) return;
  const platform::BackendRow& row = platform::chosen_backend(o);
  if (!row.chosen(o) || !row.overridable_refusals) return;
  for (const std::string& refused : row.overridable_refusals(o)) refuse_unless(false, refused);
}

// A trace goes into a new or an empty file: one that holds something (an
// earlier trace, a capture kept by hand) is appended to only with
// --trace-append (a text trace) and replaced only with --force (a VCD).
// What is not a regular file the opening refuses.
void check_trace(const Options& o) {
  struct stat st {};
  if (!o.trace || ::stat(o.trace->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return;
  if (vcd_trace(o))
    refuse_unless(o.force, kept_unless_forced(*o.trace));
  else
    refuse_unless(o.trace_append, kept_unless(*o.trace, kTraceAppendDoes));
}

// Each command's overridable checks, from its options and files; standard
// input is read by the command alone.
struct CommandChecks {
  const char* command;
  void (*check)(const Options& o);
};
constexpr CommandChecks kCommandChecks[] = {
    {"dump",
     [](const Options& o) {
       if (*o.file != "-") check_output_file(*o.file, o.force);
     }},
    {"restore",
     [](const Options& o) {
       if (*o.file != "-") check_restored_image(*o.file, load_image(*o.file), o);
     }},
    {"program",
     [](const Options& o) {
       if (o.output && *o.output != "-") check_output_file(*o.output, o.force);
       const bool file_readable = o.settings && *o.settings != "-";
       if (file_readable) read_program_settings_file(o);
       Options settings = file_readable ? with_settings_file(o) : o;
       settings.any_frequency |= !o.frequency;  // a file's frequency was checked as the file's
       checked_settings(settings);
     }},
};

}  // namespace

void refuse_unless(bool overridden, const std::string& message) {
  if (overridden) return;
  if (collected) {
    collected->push_back(message);
    return;
  }
  fail(2, message);
}

std::vector<std::string> overridable_refusals(const Options& options, const Options& opened) {
  std::vector<std::string> refused;
  struct Collecting {
    explicit Collecting(std::vector<std::string>* into) { collected = into; }
    ~Collecting() { collected = nullptr; }
    Collecting(const Collecting&) = delete;
    Collecting& operator=(const Collecting&) = delete;
  } collecting(&refused);
  check_backend(opened);
  check_trace(opened);
  // A failure that no option lets through ends the command's checks. Said
  // alone, the command says it in its turn; beside the refusals, it is
  // named with them, as a user who adds the overrides named meets it next.
  std::optional<std::string> stopped;
  for (const CommandChecks& c : kCommandChecks) {
    if (options.command != c.command) continue;
    try {
      c.check(options);
    } catch (const Failure& f) {
      stopped = f.message;
    } catch (const std::exception& e) {
      stopped = e.what();
    }
  }
  if (stopped && !refused.empty()) refused.push_back(*stopped);
  return refused;
}

}  // namespace cli
