// What a transfer that failed leaves to say: which part stopped answering,
// found by running the adapter's presence loop and the pager's presence
// READ again after it, and what a write that did not finish sent. The
// commands say it in their failure line; the screen keeps its last one for
// the line on standard error after the screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class TransferCause { kPortFailed, kAdapterSilent, kDoLow, kNoPager, kWeakCell, kPager };

inline constexpr const char* kPortFailedText = "the port failed";
inline constexpr const char* kAdapterSilentText = "the adapter or the port stopped answering (cable, card, power)";
inline constexpr const char* kDoLowText = "DO stays low: check the cable";
inline constexpr const char* kNoPagerText = "no pager in the adapter, or it is not seated";
inline constexpr const char* kPagerDidNotTakeText = "the pager did not take the words";
inline constexpr const char* kPagerDidNotReadText = "its marker word is missing or two reads differ";
// A verify of a write whose two reads of a word differ: "a weak cell at
// word 40 (two reads of it differ)", "weak cells at words 40 and 57 (two
// reads of each differ)"; at most kWeakCellsNamed words by number.
inline constexpr const char* kWeakCellText = "a weak cell at word ";
inline constexpr const char* kWeakCellsText = "weak cells at words ";
inline constexpr const char* kWeakCellWhy = " (two reads of it differ)";
inline constexpr const char* kWeakCellsWhy = " (two reads of each differ)";
inline constexpr int kWeakCellsNamed = 4;
// The line that puts back what a pager held before a write that failed.
inline constexpr const char* kPutBackText =
    "put the old image back with 'km7704 restore FILE' from a dump made before ('km7704 dump FILE')";

// The presence loop again on the adapter's port at lptdata, after a
// transfer: data bit 1 low then high, each a line step, and back as it was.
// False when status bit 4 does not follow (the adapter, its cable or the
// port stopped answering: a port removed reads 0x00, a card gone 0xFF).
bool adapter_still_answers();

// With the adapter enabled, after a transfer that failed (or one that read
// what an erased pager and a port gone both read): the port's own failure,
// the presence loop that no longer answers, a write cycle that never ended
// (`writing`), a DO line held low, no pager, weak cells (`writing`: every
// word the verify found wrong read two ways, weak_cells), or else the pager
// itself (words that did not read back, or none of these).
TransferCause failed_transfer_cause(bool writing);
// The cause's text; the pager's own as a write's (`writing`) or a read's;
// kWeakCell's names the words of weak_cells.
std::string cause_text(TransferCause cause, bool writing);
// The weak cells of the last verify of a write (weak_cells) as kWeakCellText
// or kWeakCellsText says them.
std::string weak_cells_text();
// Whether all `count` words are 0x0000: what a DO line held low reads, so
// never taken as a read.
bool all_words_zero(const std::uint16_t* words, int count);
// How many words the last write sent and which fields they belong to:
// what the pager now holds of the new image, or, after `cause` (the adapter
// or the port stopped answering), at most holds.
std::string sent_words_text(TransferCause cause = TransferCause::kPager);

// The screen's last failed transfer ("F1: the write failed: ..."), said on
// standard error after the screen; emptied by a transfer that succeeds.
extern std::string last_failed_transfer;
// The notes of the screen's failed writes that sent words, in order: each
// may have changed the pager, and each is said after the screen whatever
// failed or succeeded after it, but a write that succeeds (F1 writes and
// verifies the whole image, so the pager then holds none of what they left).
extern std::vector<std::string> failed_writes_that_sent;
// F1 (`writing`) and F4, with the adapter still enabled: keeps the outcome.
void note_screen_transfer(bool ok, bool writing);
// Forgets every note, for a new screen.
void clear_screen_transfer_notes();
// The lines said after the screen: every failed write that sent words, in
// order, then the last failed transfer where it is not the last of them.
std::vector<std::string> screen_transfer_lines();
