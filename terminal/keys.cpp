#include "terminal/keys.h"

#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/charset.h"

namespace platform {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBel = 0x07;

// The modifier bits of xterm's parameter (the parameter less one).
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;  // counted as Alt

// The extended keys of the PC keyboard and their scan codes (the BIOS's
// enhanced keyboard read): alone, with Shift, with Ctrl, with Alt; 0 where
// the PC gives no key.
enum class Pc {
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  up,
  down,
  right,
  left,
  home,
  end,
  insert,
  del,
  page_up,
  page_down,
  back_tab
};
struct PcScan {
  int plain, shift, ctrl, alt;
};
constexpr PcScan kPcScan[] = {
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x52, 0x52, 0x92, 0xA2},  // Insert
    {0x53, 0x53, 0x93, 0xA3},  // Delete
    {0x49, 0x49, 0x84, 0x99},  // Page Up
    {0x51, 0x51, 0x76, 0xA1},  // Page Down
    {0x0F, 0x0F, 0x94, 0xA5},  // Shift+Tab (Ctrl+Tab, Alt+Tab)
};

KeyCodes plain(int code) { return KeyCodes{1, {code, 0}}; }
KeyCodes extended(int scan) { return scan ? KeyCodes{2, {0, scan}} : KeyCodes{}; }

Pc function_key(int n) { return static_cast<Pc>(static_cast<int>(Pc::f1) + n - 1); }

// `modifiers`: xterm's modifier bits. Alt counts before Ctrl, Ctrl before
// Shift, as the PC's keyboard read does.
KeyCodes pc_key(Pc key, int modifiers) {
  const PcScan& s = kPcScan[static_cast<int>(key)];
  if (modifiers & (kAlt | kMeta)) return extended(s.alt);
  if (modifiers & kCtrl) return extended(s.ctrl);
  if (modifiers & kShift) return extended(s.shift);
  return extended(s.plain);
}

// The PC's scan codes for Alt with a character key; 0 where it has none.
int alt_scan_code(std::uint32_t c) {
  static constexpr char kRows[][11] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr int kFirst[] = {0x10, 0x1E, 0x2C};
  if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  for (int r = 0; r < 3; ++r)
    for (int k = 0; kRows[r][k] != '\0'; ++k)
      if (c == static_cast<std::uint32_t>(kRows[r][k])) return kFirst[r] + k;
  if (c >= '1' && c <= '9') return 0x78 + static_cast<int>(c - '1');
  switch (c) {
    case '0': return 0x81;
    case '-': return 0x82;
    case '=': return 0x83;
    case 8:
    case 127: return 0x0E;  // Alt+Backspace
    case 13: return 0x1C;   // Alt+Enter
    default: return 0;
  }
}

// A character the terminal sent as typed: its PC code.
KeyCodes typed(std::uint32_t value) {
  if (value == 0) return extended(0x03);  // Ctrl+@: the PC gives 0 and scan code 3
  if (value == 127) return plain(8);      // terminals send DEL for Backspace
  if (value < 127) return plain(static_cast<int>(value));
  const std::uint8_t pc = unicode_to_pc(static_cast<char32_t>(value));
  return pc ? plain(pc) : KeyCodes{};
}

KeyCodes with_alt(const KeyCodes& key) {
  if (key.count == 2) {  // an extended key: its Alt form, found by its plain scan code
    for (const PcScan& s : kPcScan)
      if (key.codes[1] == s.plain || key.codes[1] == s.shift || key.codes[1] == s.ctrl) return extended(s.alt);
    return {};
  }
  if (key.count == 1) return extended(alt_scan_code(static_cast<std::uint32_t>(key.codes[0])));
  return {};
}

// A character of more than one byte: UTF-8, or one byte of the locale's set.
KeyCodes multibyte(std::uint8_t first, ByteInput& input, const DecodeRules& rules) {
  if (!rules.utf8) {
    const std::wint_t w = std::btowc(first);
    return w == WEOF ? KeyCodes{} : typed(static_cast<std::uint32_t>(w));
  }
  int more = 0;
  std::uint32_t value = 0;
  if ((first & 0xE0) == 0xC0) {
    more = 1;
    value = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    more = 2;
    value = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    more = 3;
    value = first & 0x07;
  } else {
    return {};  // a stray continuation byte or a byte UTF-8 never uses
  }
  // The rest of a character split by a slow link may come late; no key
  // starts with a continuation byte, so waiting for it delays none.
  for (int n = 0; n < more; ++n) {
    const auto b = input.next(kStringWaitMs);
    if (!b) return {};
    if ((*b & 0xC0) != 0x80) {
      input.put_back(*b);
      return {};
    }
    value = (value << 6) | (*b & 0x3F);
  }
  // An overlong form, a surrogate or a value past Unicode is no character.
  static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (value < kLeast[more] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return {};
  return typed(value);
}

// The 8-bit C1 controls the decoder reads as their 7-bit forms.
constexpr std::uint8_t kSs3 = 0x8F, kDcs = 0x90, kSos = 0x98, kCsi = 0x9B, kSt = 0x9C, kOsc = 0x9D, kPm = 0x9E,
                       kApc = 0x9F;

// Whether `b`, where a character starts, is a C1 control. UTF-8 starts no
// character with 0x80 to 0x9F; an 8-bit set keeps them for the C1 controls
// unless it names a graphic character there (ISO 8859 and the C locale give
// none; KOI8-R and CP1251 give letters and signs, which are typed).
bool c1_control(std::uint8_t b, const DecodeRules& rules) {
  if (b < 0x80 || b > 0x9F) return false;
  if (rules.utf8) return true;
  const std::wint_t w = std::btowc(b);
  return w == WEOF || std::iswcntrl(w) != 0;
}

// How many continuation bytes a UTF-8 character that starts with `lead` has.
int continuation_bytes(std::uint8_t lead) {
  if ((lead & 0xE0) == 0xC0) return 1;
  if ((lead & 0xF0) == 0xE0) return 2;
  if ((lead & 0xF8) == 0xF0) return 3;
  return 0;
}

// Whether `b`, the next of bytes read without being decoded, is a C1
// control: never inside a multibyte character. `continuing`: the
// continuation bytes the UTF-8 character being read still has.
bool c1_standing_alone(std::uint8_t b, const DecodeRules& rules, int& continuing) {
  if (rules.utf8 && continuing > 0 && (b & 0xC0) == 0x80) {
    --continuing;
    return false;
  }
  continuing = rules.utf8 ? continuation_bytes(b) : 0;
  return c1_control(b, rules);
}

// The same for the bytes of one string.
class CharacterStarts {
 public:
  bool c1(std::uint8_t b, const DecodeRules& rules) { return c1_standing_alone(b, rules, continuing_); }

 private:
  int continuing_ = 0;
};

constexpr std::uint8_t kCan = 0x18, kSub = 0x1A;  // cancel a string, as terminals do

// A terminal string (OSC, DCS, APC, PM, SOS): everything up to BEL or ST
// (Esc \, or the 8-bit ST where it stands alone), or CAN or SUB, at most
// kLongestReply bytes. `starts`: where the bytes read of it so far leave off.
void skip_string(ByteInput& input, const DecodeRules& rules, CharacterStarts starts = {}) {
  bool after_esc = false;
  for (int n = 0; n < kLongestReply; ++n) {
    const auto b = input.next(kReplyWaitMs);
    if (!b || *b == kBel || *b == kCan || *b == kSub || (after_esc && *b == '\\')) return;
    if (starts.c1(*b, rules) && *b == kSt) return;
    after_esc = *b == kEsc;
  }
}

// The rest of a bracketed paste, `marks` telling how many are open: every
// byte up to the end marker that closes the first, a paste within it
// counted, and then whatever arrives at once with it: a paste that holds an
// end marker of its own must not type the rest. A paste whose next byte
// does not come within kStringWaitMs is taken as ended.
void drop_paste(PasteMarks& marks, ByteInput& input, const DecodeRules& rules) {
  while (marks.open() > 0) {
    const auto b = input.next(kStringWaitMs);
    if (!b) {
      marks = PasteMarks();
      return;
    }
    marks.feed(*b, rules);
  }
  while (input.next(rules.escape_wait_ms)) {
  }
}

// A bracketed paste whose start marker was just read.
void skip_paste(ByteInput& input, const DecodeRules& rules) {
  PasteMarks marks(1);
  drop_paste(marks, input, rules);
}

// The numbers of a control sequence's parameters ("1;5" gives 1 and 5; an
// empty one, or one that is not a number of up to four digits: -1).
std::vector<int> numbers(const std::string& parameters) {
  std::vector<int> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = parameters.find(';', at);
    const std::string one = parameters.substr(at, end == std::string::npos ? std::string::npos : end - at);
    int value = one.empty() || one.size() > 4 ? -1 : 0;
    for (const char c : one) value = value < 0 || c < '0' || c > '9' ? -1 : value * 10 + (c - '0');
    out.push_back(value);
    if (end == std::string::npos) return out;
    at = end + 1;
  }
}

// The modifier bits of xterm's second parameter (2 to 16), or 0.
int modifier_bits(const std::vector<int>& n) {
  if (n.size() < 2 || n[1] < 2 || n[1] > 16) return 0;
  return n[1] - 1;
}

// Esc [ number ~ (VT220, xterm, rxvt, PuTTY, the Linux console): the key of
// the number. rxvt-unicode's Shift+F3 to F10 are F13 to F20 (25 to 34).
std::optional<Pc> tilde_key(int number, int* modifiers) {
  switch (number) {
    case 1:
    case 7: return Pc::home;
    case 2: return Pc::insert;
    case 3: return Pc::del;
    case 4:
    case 8: return Pc::end;
    case 5: return Pc::page_up;
    case 6: return Pc::page_down;
    case 11: return Pc::f1;
    case 12: return Pc::f2;
    case 13: return Pc::f3;
    case 14: return Pc::f4;
    case 15: return Pc::f5;
    case 17: return Pc::f6;
    case 18: return Pc::f7;
    case 19: return Pc::f8;
    case 20: return Pc::f9;
    case 21: return Pc::f10;
    case 23: return Pc::f11;
    case 24: return Pc::f12;
    default: break;
  }
  static constexpr int kShiftedF3[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int k = 0; k < 8; ++k)
    if (number == kShiftedF3[k]) {
      *modifiers |= kShift;
      return function_key(3 + k);
    }
  return std::nullopt;
}

// A final letter that names a cursor or function key in the CSI and SS3
// forms of xterm (arrows, Home, End, F1 to F4 with a modifier parameter).
std::optional<Pc> letter_key(std::uint8_t final) {
  switch (final) {
    case 'A': return Pc::up;
    case 'B': return Pc::down;
    case 'C': return Pc::right;
    case 'D': return Pc::left;
    case 'H': return Pc::home;
    case 'F': return Pc::end;
    default: return std::nullopt;
  }
}

// PuTTY's SCO mode: Esc [ M to Esc [ X are F1 to F12, Esc [ Y to Esc [ j
// Shift with them, Esc [ k to Esc [ v Ctrl with them; Esc [ H, F, I, G, L
// are Home, End, Page Up, Page Down, Insert. Esc [ Z, which its terminfo
// entry gives both Shift+F2 and Shift+Tab, is Shift+Tab, as everywhere.
std::optional<KeyCodes> sco_key(std::uint8_t final) {
  if (final == 'Z') return std::nullopt;
  static constexpr std::string_view kKeys = "MNOPQRSTUVWXYZabcdefghijklmnopqrstuv";
  const std::size_t at = kKeys.find(static_cast<char>(final));
  if (at != std::string_view::npos)
    return pc_key(function_key(static_cast<int>(at % 12) + 1), at < 12 ? 0 : at < 24 ? kShift : kCtrl);
  switch (final) {
    case 'I': return pc_key(Pc::page_up, 0);
    case 'G': return pc_key(Pc::page_down, 0);
    case 'L': return pc_key(Pc::insert, 0);
    default: return std::nullopt;
  }
}

// After Esc [ or CSI: a control sequence, a report or a paste. `alone`: the
// key when nothing follows (Alt+[ after Esc [).
Decoded control_sequence(ByteInput& input, const DecodeRules& rules, const KeyCodes& alone) {
  const auto first = input.next(rules.escape_wait_ms);
  if (!first) return {alone};
  if (*first == '[') {  // the Linux console's F1 to F5: Esc [ [ A to Esc [ [ E
    const auto letter = input.next(rules.escape_wait_ms);
    if (letter && *letter >= 'A' && *letter <= 'E') return {pc_key(function_key(*letter - 'A' + 1), 0)};
    if (letter && (*letter < 0x20 || *letter >= 0x7F)) input.put_back(*letter);  // the next key's
    return {};
  }
  std::string parameters;
  std::string intermediates;
  std::optional<std::uint8_t> b = first;
  while (b && *b >= 0x30 && *b <= 0x3F) {
    parameters.push_back(static_cast<char>(*b));
    b = input.next(rules.escape_wait_ms);
  }
  // rxvt's Shift, Ctrl and Ctrl+Shift with Esc [ number: '$', '^' and '@'
  // in place of '~'.
  const bool rxvt_final =
      b && !parameters.empty() && parameters[0] != '?' && parameters[0] != '>' && (*b == '$' || *b == '^' || *b == '@');
  while (b && !rxvt_final && *b >= 0x20 && *b <= 0x2F) {
    intermediates.push_back(static_cast<char>(*b));
    b = input.next(rules.escape_wait_ms);
  }
  if (!b) return {};  // broken off
  if (!rxvt_final && (*b < 0x40 || *b > 0x7E)) {
    // Not a control sequence after all: the byte that broke it is a key.
    if (*b < 0x20 || *b >= 0x7F) input.put_back(*b);
    return {};
  }
  const std::uint8_t final = *b;
  if (!intermediates.empty()) return {};
  if (!parameters.empty() && parameters.find_first_of("<=>?") != std::string::npos)
    return {};  // SGR mouse reports, device attributes and other private replies
  const std::vector<int> n = numbers(parameters);
  int modifiers = modifier_bits(n);
  if (parameters.empty() && rules.sco_function_keys)
    if (const auto key = sco_key(final)) return {*key};
  if (parameters.empty() && final == 'M') {  // an X10 mouse report: three bytes follow
    for (int k = 0; k < 3; ++k)
      if (!input.next(rules.escape_wait_ms)) break;
    return {};
  }
  if (final == '~' || rxvt_final) {
    if (n[0] == 200) {
      skip_paste(input, rules);
      return {{}, true};
    }
    if (final == '$') modifiers |= kShift;
    if (final == '^') modifiers |= kCtrl;
    if (final == '@') modifiers |= kCtrl | kShift;
    const auto key = tilde_key(n[0], &modifiers);
    return key ? Decoded{pc_key(*key, modifiers)} : Decoded{};
  }
  const bool plain_or_modified = parameters.empty() || (n.size() == 2 && n[0] == 1 && modifiers);
  if (const auto key = letter_key(final); key && plain_or_modified) return {pc_key(*key, modifiers)};
  if (final == 'Z' && plain_or_modified) return {pc_key(Pc::back_tab, modifiers)};
  // xterm's F1 to F4 with a modifier: Esc [ 1 ; m P to S. Without one, and
  // Esc [ row ; column R, they are replies to requests.
  if (final >= 'P' && final <= 'S' && n.size() == 2 && n[0] == 1 && modifiers)
    return {pc_key(function_key(final - 'P' + 1), modifiers)};
  // rxvt's Shift with the arrows: Esc [ a to d.
  if (parameters.empty() && final >= 'a' && final <= 'd') {
    static constexpr Pc kArrows[] = {Pc::up, Pc::down, Pc::right, Pc::left};
    return {pc_key(kArrows[final - 'a'], kShift)};
  }
  return {};  // focus events (Esc [ I, Esc [ O), keypad 5 (Esc [ E, G), reports, unknown keys
}

// After Esc O or SS3: a key in SS3 form, with the old modifier digit
// (Esc O 5 A) some terminals send. `alone`: the key when nothing follows
// (Alt+O after Esc O).
Decoded single_shift(ByteInput& input, const DecodeRules& rules, const KeyCodes& alone) {
  auto b = input.next(rules.escape_wait_ms);
  if (!b) return {alone};
  int modifiers = 0;
  if (*b >= '2' && *b <= '9') {
    modifiers = *b - '1';
    b = input.next(rules.escape_wait_ms);
    if (!b) return {};
  }
  const std::uint8_t f = *b;
  if (const auto key = letter_key(f)) return {pc_key(*key, modifiers)};
  // F1 to F4 (xterm, VTE, Konsole, screen, tmux, PuTTY VT100+); F5 to F12
  // as Esc O T to Esc O [ (PuTTY VT100+).
  if (f >= 'P' && f <= '[') return {pc_key(function_key(f - 'P' + 1), modifiers)};
  // The application keypad (DECKPAM): the digits, the point, Enter and the
  // operators, which the PC's keypad types as characters.
  if (f >= 'p' && f <= 'y') return {plain('0' + (f - 'p'))};
  switch (f) {
    case 'n': return {plain('.')};
    case 'M': return {plain(13)};
    case 'j': return {plain('*')};
    case 'k': return {plain('+')};
    case 'l': return {plain(',')};
    case 'm': return {plain('-')};
    case 'o': return {plain('/')};
    default: break;
  }
  // rxvt's Ctrl with the arrows: Esc O a to d.
  if (f >= 'a' && f <= 'd') {
    static constexpr Pc kArrows[] = {Pc::up, Pc::down, Pc::right, Pc::left};
    return {pc_key(kArrows[f - 'a'], kCtrl)};
  }
  if (f < 0x20 || f >= 0x7F) input.put_back(f);
  return {};  // keypad 5 without Num Lock (Esc O E) and unknown keys
}

// After a C1 control: what its 7-bit form gives, except that nothing after
// it is no key (an Esc form alone is Alt with its letter). The other C1
// controls (IND, NEL, ST ...) give none.
Decoded c1_sequence(std::uint8_t c1, ByteInput& input, const DecodeRules& rules) {
  switch (c1) {
    case kCsi: return control_sequence(input, rules, {});
    case kSs3: return single_shift(input, rules, {});
    case kDcs:
    case kSos:
    case kOsc:
    case kPm:
    case kApc: skip_string(input, rules); return {};
    default: return {};
  }
}

Decoded escape(ByteInput& input, const DecodeRules& rules, int depth) {
  const auto b = input.next(rules.escape_wait_ms);
  if (!b) return {plain(27)};  // only an Esc that nothing follows is the Esc key
  switch (*b) {
    case '[': return control_sequence(input, rules, extended(alt_scan_code('[')));
    case 'O': return single_shift(input, rules, extended(alt_scan_code('o')));
    case ']':
    case 'P':
    case '_':
    case '^': {
      // OSC, DCS, APC, PM: a string follows at once; alone, Alt with the key.
      const auto c = input.next(rules.escape_wait_ms);
      if (!c) return {extended(alt_scan_code(*b))};
      CharacterStarts starts;
      const bool st = starts.c1(*c, rules) && *c == kSt;
      if (*c != kBel && *c != kEsc && !st) skip_string(input, rules, starts);
      if (*c == kEsc) {  // an empty string ends with Esc \ at once
        const auto d = input.next(rules.escape_wait_ms);
        if (!d || *d != '\\') {  // no string: Alt with the key, and the Esc starts the next key
          if (d) input.put_back(*d);
          input.put_back(kEsc);
          return {extended(alt_scan_code(*b))};
        }
      }
      return {};
    }
    case '\t': return {pc_key(Pc::back_tab, 0)};  // the Linux console's Shift+Tab
    case kEsc: {
      // Alt as an Esc prefix with a key that starts with Esc (Alt+Up: Esc Esc
      // [ A); Esc Esc alone is the Esc key. A third Esc starts the next key.
      if (depth > 0) {
        input.put_back(kEsc);
        return {};
      }
      const Decoded inner = escape(input, rules, depth + 1);
      if (inner.pasted) return inner;
      if (inner.key.count == 1 && inner.key.codes[0] == 27) return {plain(27)};
      return {with_alt(inner.key)};
    }
    default: break;
  }
  if (c1_control(*b, rules)) {  // Alt with a key in its 8-bit form, as Esc Esc [ A is with its 7-bit one
    const Decoded inner = c1_sequence(*b, input, rules);
    if (inner.pasted) return inner;
    return {with_alt(inner.key)};
  }
  if (*b >= 0x80) {
    const KeyCodes k = multibyte(*b, input, rules);
    return {with_alt(k)};
  }
  return {extended(alt_scan_code(*b))};
}

}  // namespace

Decoded decode_key(std::uint8_t first, ByteInput& input, const DecodeRules& rules) {
  if (first == kEsc) return escape(input, rules, 0);
  // A key starts where a character does: a C1 byte here continues none.
  if (c1_control(first, rules)) return c1_sequence(first, input, rules);
  if (first >= 0x80) return {multibyte(first, input, rules)};
  return {typed(first)};
}

void PasteMarks::feed(std::uint8_t byte, const DecodeRules& rules) {
  // Esc [ 2 0, then 0 or 1, then ~; the 8-bit CSI stands for Esc [.
  static constexpr std::string_view kMarker = "\x1b[20";
  const bool c1 = c1_standing_alone(byte, rules, continuing_);
  const auto restart = [&] { matched_ = byte == kEsc ? 1 : (c1 && byte == kCsi) ? 2 : 0; };
  if (matched_ < static_cast<int>(kMarker.size())) {
    if (byte == static_cast<std::uint8_t>(kMarker[static_cast<std::size_t>(matched_)]))
      ++matched_;
    else
      restart();
    return;
  }
  if (matched_ == static_cast<int>(kMarker.size())) {
    if (byte == '0' || byte == '1') {
      opens_ = byte == '0';
      ++matched_;
    } else {
      restart();
    }
    return;
  }
  if (byte == '~') {
    if (opens_)
      ++open_;
    else if (open_ > 0)
      --open_;
    matched_ = 0;
    return;
  }
  restart();
}

void TypedDrop::drop(ByteInput& input, const DecodeRules& rules) {
  if (paste_open()) return;  // all that comes until its end is the paste's
  marks_ = PasteMarks();
  const std::uint64_t until = input.now_ms() + kLongestDropMs;
  while (input.now_ms() < until) {
    const auto b = input.next(rules.escape_wait_ms);
    if (!b) return;
    marks_.feed(*b, rules);
    if (paste_open()) return;
  }
}

void TypedDrop::finish(ByteInput& input, const DecodeRules& rules) {
  if (!paste_open()) return;
  drop_paste(marks_, input, rules);
  marks_ = PasteMarks();
}

int escape_wait_ms(const char* escdelay) {
  if (escdelay == nullptr || *escdelay == '\0') return kDefaultEscapeWaitMs;
  char* end = nullptr;
  const long ms = std::strtol(escdelay, &end, 10);
  if (*end != '\0' || ms < 1 || ms > kLongestEscapeWaitMs) return kDefaultEscapeWaitMs;
  return static_cast<int>(ms);
}

}  // namespace platform
