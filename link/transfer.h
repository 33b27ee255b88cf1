// Whole-image transfers between the pager's EEPROM and the image slots
// eeprom[0..197]: every word an opaque 16-bit value, each word a complete
// instruction of its own. All expect CS low on entry and return with CS,
// SK and DI low; none touches the adapter control lines.
//
// Each runs one algorithm over the link's bus (link_bus(), link/lines.h),
// whichever the ports offer: the screen's transfers (eeprd, eepwr,
// eepwr_changed, checkwrite, eepverify, eepverify_write) make the same line steps on every
// bus, a READ or a WRITE for each word, each step a read-modify-write of
// the data register on the parallel port; the commands' (read_words,
// write_words, verify_words) let the bus keep the lines' levels, and read
// with one sequential READ, checked.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "record/image_layout.h"

// The ready poll after each written word ends when DO shows ready; it times
// out only after both this many status reads and kReadyTimeoutNs, so that
// neither a slow port nor a fast one cuts short the longest write cycle in
// the 93C66 datasheets (10 ms).
inline constexpr int kReadyPolls = 10000;
inline constexpr std::uint64_t kReadyTimeoutNs = 25'000'000;

// Every transfer stops at the first failed register access of the port
// (platform::port_failure()), and the result then counts as failed. A read
// is all or nothing, on every bus: one that failed leaves what it reads
// into as it was (eeprd: eeprom[], read_words: words[], checkwrite:
// write_check at 0), and a verify that failed counts every word as
// differing, with got[] (readback[]) holding what the image does not.

// Whether a pager answers: a READ of word 0 as far as the dummy bit. Before
// the last address bit the chip does not drive DO and the adapter's pull-up
// holds it high; at the dummy bit a 93C66 drives it low. An adapter without
// a chip leaves DO high at the dummy bit; a broken or shorted DO wire holds
// it low before it. The first READ of a command's transfer.
enum class PagerPresence { kAnswers, kAbsent, kDoLow };
PagerPresence pager_presence();
bool pager_answers();  // pager_presence() is kAnswers

// Reads EEPROM words 0 to 197 into eeprom[0..197], each slot's high half 0.
void eeprd();

// The words at `addresses`, a READ each, into into[0..addresses.size() - 1]:
// a few words that tell whether the pager in the adapter is still the one
// last read or written there. All or nothing: false when the bus failed,
// `into` then as it was.
bool read_words_at(std::span<const std::uint8_t> addresses, std::uint16_t* into);

// Writes the low 16 bits of eeprom[0..197] to EEPROM words 0 to 197 between
// EWEN and EWDS. Stops at the first word whose ready poll times out or
// finds the bus failed (on the register bus: the port gone, its data
// register no longer as the steps left it), still sending EWDS so the chip
// is not left write-enabled. True when every word's poll ended in ready.
bool eepwr();

// As eepwr, but only the words whose image differs from `held` (what the
// pager was read to hold, words 0 to 197).
bool eepwr_changed(const std::uint16_t* held);
// Reads EEPROM word 12 into write_check.
void checkwrite();

// Reads EEPROM words 0 to 197 into readback[] and returns how many differ
// from the low 16 bits of eeprom[0..197]: the second read of F4's double read.
int eepverify();
extern std::uint16_t readback[kImageWords];

// The verify of a write: words 0 to 197, each read twice in a row (two
// READs), against the low 16 bits of eeprom[0..197]; how many words differ
// in either read. readback[]
// holds what each word read, and where its two reads differ, the read that
// is not the image's. A word whose two reads agree on a value other than
// the one sent is a word the pager did not take (words_read_wrong); one
// whose reads differ is a weak cell (weak_cells): it holds a level that
// reads either way. A cell that reads wrong the same way in both reads
// cannot be told from one that holds that value: it counts as not taken.
int eepverify_write();
struct WeakCell {
  int word;
  std::uint16_t first;   // the first read
  std::uint16_t second;  // the second
};
// What the last verify of a write found, cleared by each write and each
// verify of one.
extern std::vector<WeakCell> weak_cells;
extern int words_read_wrong;

// A write stops at the next word boundary (still sending EWDS) once this
// many stop requests (signals) have arrived; 0, the default, never: on the
// screen a running transfer is finished first. words_sent counts the words
// the last write sent, write_stopped says whether it stopped so, and
// stopped_before the word it stopped before.
extern int stop_after_signals;
// What the running transfer does ("reading", "writing", "verifying"), how
// many words it has done and of how many, for progress shown to the user.
extern const char* transfer_phase;
extern int transfer_done;
extern int transfer_total;
extern int words_sent;
extern bool write_stopped;
extern int stopped_before;
// The addresses of the words the last write sent, in order, and whether one
// of its ready polls timed out (the pager did not finish a write cycle).
extern std::vector<std::uint8_t> sent_addresses;
extern bool ready_timed_out;

// The same transfers for any number of words from word 0 (at most 256, the
// whole 93C66), for whole-chip dumps and restores.
void read_words(std::uint16_t* words, int count);
// With `held` (what the pager was read to hold), only the words that differ.
bool write_words(const std::uint16_t* words, int count, const std::uint16_t* held = nullptr);
// The verify of such a write, as eepverify_write but in two sequential
// passes (each checked as read_words checks it): got[] what each word read (the read that is not `words`' where the two
// differ), weak_cells and words_read_wrong set.
int verify_words(const std::uint16_t* words, int count, std::uint16_t* got);
// verify_words against what read_words has just read of the same chip: the
// second read of a double read. Its stream needs no READs of the erased
// words it ends with when it gives every word as the first read did, which
// read those singly; any other stream is checked as read_words checks it.
int reread_words(const std::uint16_t* earlier, int count, std::uint16_t* got);
