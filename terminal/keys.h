// The key decoder: the bytes a Linux terminal sends, turned into the codes of
// the PC's raw key read.
//
// A plain key gives one code 1..255; an extended key gives 0 and then its PC
// scan code, exactly as the program's key read expects. Shift, Ctrl and Alt
// with an extended key give the PC's scan code for that combination (Shift
// with a cursor key is the cursor key, as on the PC); Alt with a character
// is the PC's 0 and Alt scan code.
//
// Why a decoder of our own over the raw bytes, and not ncurses' keypad mode
// or libtermkey: ncurses knows only the forms the terminfo entry names, and
// the entry under which a technician reaches us is often not the terminal's
// own (PuTTY as TERM=xterm-256color, anything inside tmux or screen); adding
// every other form with define_key still leaves it blind to strings and
// reports, which it hands over byte by byte as typed keys, and it cannot tell
// Alt+Up (Esc Esc [ A) from Esc. libtermkey decodes more, but it too reads
// the terminfo entry, drops no OSC/DCS strings nor pastes whole, and would be
// a new dependency of the package for a table this file holds in a page. So
// the terminal reads bytes with keypad mode off and this decoder knows the
// forms of every terminal we support, whatever TERM says. The one form two
// terminals give different meanings, Esc [ M (PuTTY's SCO F1 and the X10
// mouse report), is settled by the terminfo entry: `sco_function_keys`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace platform {

struct KeyCodes {
  int count = 0;  // 0: the input gives no key
  std::array<int, 2> codes{};
};

// Where the decoder reads the bytes after the first one.
class ByteInput {
 public:
  virtual ~ByteInput() = default;
  // The next byte if one arrives within `wait_ms`, or nothing.
  virtual std::optional<std::uint8_t> next(int wait_ms) = 0;
  // Gives back the byte just read: it belongs to the next key. Several are
  // given back last first.
  virtual void put_back(std::uint8_t byte) = 0;
  // The time on the input's own monotonic clock, in milliseconds: how long
  // a drop of what was typed has gone on.
  virtual std::uint64_t now_ms() = 0;
};

struct DecodeRules {
  // How long the decoder waits for the next byte of a key after an Esc (and
  // between the bytes of one key): an Esc that nothing follows within it is
  // the Esc key.
  int escape_wait_ms = 50;
  bool utf8 = true;                // typed characters come as UTF-8, else in the locale's 8-bit set
  bool sco_function_keys = false;  // Esc [ M ... Esc [ X are F1 ... F12 (PuTTY's SCO mode)
};

// The Esc wait when nothing sets it, and the longest one allowed.
inline constexpr int kDefaultEscapeWaitMs = 50;
inline constexpr int kLongestEscapeWaitMs = 1000;
// How long the decoder waits for the next byte inside a string the terminal
// sends (a paste, an OSC or DCS reply) before taking it as ended, and the
// most bytes a reply string may have: a terminal sends a reply in one
// burst, so typing after an unfinished one is lost only briefly.
inline constexpr int kStringWaitMs = 1000;
inline constexpr int kReplyWaitMs = 250;
inline constexpr int kLongestReply = 4096;
// The longest a drop of the keys typed while the program was busy goes on
// while the terminal keeps sending keys (one held down, text pasted on a
// terminal that does not mark pastes) before what comes is taken as typed.
inline constexpr int kLongestDropMs = 1000;

struct Decoded {
  KeyCodes key;
  bool pasted = false;  // a bracketed paste was read and dropped whole
};

// Decodes the input that starts with `first`: one key, or nothing for a
// terminal report, reply or string, an unknown sequence or a paste (read whole
// and dropped). The 8-bit C1 controls where they stand alone (ECMA-48's
// CSI 0x9B, SS3 0x8F, DCS 0x90, SOS 0x98, ST 0x9C, OSC 0x9D, PM 0x9E, APC
// 0x9F) are read as their 7-bit forms Esc [, Esc O, Esc P ... are: in UTF-8
// a byte 0x80 to 0x9F that continues no multibyte character (within one it
// is part of the character: "\xe2\x95\x9b" is a box corner), in an 8-bit
// set one that the set names no graphic character for.
Decoded decode_key(std::uint8_t first, ByteInput& input, const DecodeRules& rules);

// Follows the bracketed-paste markers in input read byte by byte without
// being decoded: Esc [ 2 0 0 ~ opens a paste and Esc [ 2 0 1 ~ ends one,
// with the 8-bit CSI in place of Esc [ where it stands alone (the UTF-8
// characters around it followed, as the decoder follows them).
class PasteMarks {
 public:
  explicit PasteMarks(int open = 0) : open_(open) {}
  void feed(std::uint8_t byte, const DecodeRules& rules);
  int open() const { return open_; }  // pastes begun and not ended

 private:
  int open_;
  int matched_ = 0;     // bytes of a marker matched so far (CSI counted as Esc [)
  bool opens_ = false;  // the marker matched so far is an opening one
  int continuing_ = 0;  // continuation bytes the UTF-8 character being read still has
};

// The keys typed while the program was busy, dropped before it reads the
// next key (after a transfer), and a paste whose start is among them dropped
// to its end: the rest of a paste is never typed, whenever it arrives.
class TypedDrop {
 public:
  // Drops everything typed so far and what follows it within the Esc wait,
  // until the input has been quiet for the Esc wait, for kLongestDropMs at
  // most; at once when a paste has begun among it and not ended, whose rest
  // finish() drops.
  void drop(ByteInput& input, const DecodeRules& rules);
  // Before the next key is read: the rest of a paste that drop() left open
  // is dropped through its end marker and what arrives at once with it, as
  // the decoder drops a paste (kStringWaitMs of quiet ends it too).
  void finish(ByteInput& input, const DecodeRules& rules);
  bool paste_open() const { return marks_.open() > 0; }

 private:
  PasteMarks marks_;
};

// The Esc wait set by the environment's ESCDELAY (milliseconds, as ncurses
// reads it), or the default when it is unset or not a number from 1 to the
// longest wait.
int escape_wait_ms(const char* escdelay);

}  // namespace platform
