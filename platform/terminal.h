// The user's terminal, through ncursesw: mirrors the console model, drawing
// only what changed, and reads keys in the codes of the raw key read.
//
// PC characters are shown as Unicode where the locale is UTF-8 and as plain
// ASCII elsewhere; the 16 PC colours map onto the terminal's colours, with
// bold for the bright eight where it has only 8. A terminal smaller than
// 80 x 25 shows a message until it grows. When the terminal is closed, the
// last screen is written back onto the normal screen, so what the program
// left there stays, as it would on the PC.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/keys.h"
#include "platform/services.h"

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

 private:
  Terminal(struct screen* screen, bool utf8);
  void draw(const Console& console);
  void write_back(const Console& console);
  KeyCodes after_escape();
  static bool terminal_gone();

  struct screen* screen_;
  bool utf8_;
  bool colours_ = false;
  bool colours16_ = false;
  bool open_ = true;
  bool drawn_valid_ = false;
  bool small_shown_ = false;
  std::array<std::array<Cell, kColumns>, kRows> drawn_{};
  unsigned bells_seen_ = 0;
  std::uint64_t last_draw_ns_ = 0;
  const Console* console_ = nullptr;
  std::deque<int> pending_;
};

}  // namespace platform
