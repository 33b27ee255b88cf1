// The user's terminal, through ncursesw: mirrors the console model, drawing
// only what changed, and reads keys in the codes of the raw key read.
//
// PC characters are shown as Unicode where the locale is UTF-8 and as plain
// ASCII elsewhere; the 16 PC colours map onto the terminal's colours, with
// bold for the bright eight where it has only 8. A terminal smaller than
// 80 x 25 shows a message naming its size until it grows (the first time it
// is asked to grow, as xterm and many others can), and keys typed meanwhile
// are dropped: nothing acts unseen. Keys are read as bytes and decoded by
// the key decoder (keys.h, which says why); bracketed paste is on while the
// program runs, and a paste is dropped whole with a note on the status line.
// Keys typed while the program is busy are dropped, and so is a paste begun
// then, to its end, without a note: what was shown meanwhile stays.
// When the terminal is closed, the last screen is written back onto the
// normal screen, so what the program left there stays, as it would on the PC.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/services.h"
#include "terminal/keys.h"

struct screen;

namespace platform {

class Terminal : public Frontend, public Keyboard {
 public:
  // Takes over the terminal on standard input and output; nullptr and the
  // reason in `error` when there is no usable terminal.
  static std::unique_ptr<Terminal> open(std::string* error);
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() override;

  void show(const Console& console) override;
  void tick(const Console& console) override;
  int read_code() override;
  void discard_typed() override;

  // Gives the terminal back, leaving `last` (if any) on its normal screen.
  void close(const Console* last);

  // The row (1..25) where the terminal's own notes (a paste not taken) are
  // shown: the screen's status line.
  void set_note_row(int row) { note_row_ = row; }

 private:
  class Input;
  Terminal(struct screen* screen, bool utf8, bool sco_function_keys);
  void draw(const Console& console);
  void draw_too_small();
  void write_back(const Console& console);
  int read_byte(int wait_ms);
  void redraw();
  void note_paste();
  void end_note();
  static bool terminal_gone();

  struct screen* screen_;
  bool utf8_;
  bool colours_ = false;
  bool colours16_ = false;
  bool open_ = true;
  bool drawn_valid_ = false;
  bool grow_asked_ = false;
  DecodeRules rules_;
  std::deque<std::uint8_t> unread_;  // bytes given back by the decoder
  TypedDrop typed_drop_;             // the keys typed while the program was busy
  int note_row_ = 0;
  std::uint64_t note_until_ns_ = 0;  // 0: no note shown
  std::array<std::array<Cell, kColumns>, kRows> drawn_{};
  unsigned bells_seen_ = 0;
  std::uint64_t last_draw_ns_ = 0;
  const Console* console_ = nullptr;
  std::deque<int> pending_;
};

}  // namespace platform
