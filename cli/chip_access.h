// What every command does with the chip: find the adapter, require a pager
// before anything is read or written, read the whole chip twice, and the
// rules around a run's end: a stop request ends a command between phases
// and says what became of the work, a write that a stop reached names what
// it wrote, and nothing is called a success before the pager file is
// saved. Each throws a Failure when the rule is not met.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "adapters/eeprom_chip.h"
#include "link/failed_transfer.h"

namespace cli {

using Words = platform::ChipWords;
inline constexpr int kWholeChip = platform::kChipWords;

// The adapter on one of the three ports, and its port prepared and given
// back. Without it the command fails with the first port that cannot be
// used, or with what the detection saw at each port it reaches.
void require_adapter();
// What a port where no adapter answers does with what is written to its
// data register: the value read back when it does not keep a pattern.
inline constexpr std::uint8_t kRegisterPatterns[] = {0x55, 0xAA};
std::optional<std::uint8_t> data_register_loses(std::uint16_t base);
// The line for a data register that read back `read`: its likely causes.
std::string register_lost_text(std::uint8_t read);
// The line for a port whose register keeps what is written but where the
// adapter's presence loop does not answer.
inline constexpr const char* kNoLoopText = "no adapter answers (a printer, or nothing connected)";
// After adapter enable: a pager answers, or the adapter is released and the command fails.
void require_pager();
// A port that failed during the transfer fails the command, naming it and the reason.
void fail_on_port_failure();
// The whole chip, read twice; the two reads must agree, and a chip that
// reads 0x0000 in every word is a DO line held low, never a read.
Words read_whole_chip();
// With the adapter still enabled after a write: why it failed (the pager's
// own fault when `ok` and the port did not fail).
TransferCause write_failure_cause(bool ok);
// After a write and adapter release: a port that failed, a stop request
// that reached the write (report_stopped_write, with `done` when the write
// was `ok`), or a write that was not `ok` fails the command with `cause`
// (`pager_fault` when it is the pager's own), the words sent and their
// fields, and how to put the pager back.
void fail_on_failed_write(bool ok, TransferCause cause, const std::string& pager_fault, const std::string& done,
                          const std::string& put_back);

// A stop request (SIGINT, SIGTERM, SIGHUP) between phases ends the command
// with 128 + the signal, saying `what_then` of the work.
void stop_if_requested(const std::string& what_then);
// After a write phase that a stop request reached: a write that stopped
// early names the words it wrote and how to put the pager back; one that
// finished says `done`, then the signal, instead of success.
void report_stopped_write(const std::string& done, const std::string& put_back);
// What the pager now holds must be on the disk (the bench's pager file) before a success line.
void save_before_success();
// "SIGINT" for SIGINT.
std::string signal_name(int sig);

}  // namespace cli
