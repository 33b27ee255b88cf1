// What the terminal delivers, turned into the codes of the raw key read.
#include "terminal/keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using platform::Decoded;
using platform::DecodeRules;

// The bytes of the input as they arrive, on a clock of the test's own: a
// wait for a byte that has not arrived yet runs the clock on to it, or by
// the whole wait when it comes later (or never).
class Bytes : public platform::ByteInput {
 public:
  struct Piece {
    int at_ms;  // when its bytes arrive
    std::string bytes;
  };
  // `gap_ms` of silence before the byte at `gap_at` (none when `gap_at` is
  // past the end).
  explicit Bytes(std::string bytes, std::size_t gap_at = std::string::npos, int gap_ms = 0)
      : Bytes(std::vector<Piece>{{0, bytes.substr(0, gap_at)},
                                 {gap_ms, gap_at < bytes.size() ? bytes.substr(gap_at) : ""}}) {}
  explicit Bytes(const std::vector<Piece>& pieces) {
    for (const Piece& p : pieces)
      for (const char c : p.bytes)
        bytes_.push_back({static_cast<std::uint64_t>(p.at_ms), static_cast<std::uint8_t>(c)});
  }
  std::optional<std::uint8_t> next(int wait_ms) override {
    const std::uint64_t until = now_ + static_cast<std::uint64_t>(wait_ms);
    if (at_ == bytes_.size() || bytes_[at_].first > until) {
      now_ = until;
      return std::nullopt;
    }
    if (bytes_[at_].first > now_) now_ = bytes_[at_].first;
    return bytes_[at_++].second;
  }
  void put_back(std::uint8_t) override { --at_; }
  std::uint64_t now_ms() override { return now_; }
  // Decodes the first key of the input.
  Decoded key(const DecodeRules& rules = {}) { return platform::decode_key(*next(0), *this, rules); }
  std::size_t left() const { return bytes_.size() - at_; }

 private:
  std::vector<std::pair<std::uint64_t, std::uint8_t>> bytes_;  // each byte with the time it arrives
  std::size_t at_ = 0;
  std::uint64_t now_ = 0;
};

std::vector<int> codes_of(const platform::KeyCodes& k) { return {k.codes.begin(), k.codes.begin() + k.count}; }

std::string show(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b == 0x1B)
      out += "\\E";
    else if (b < 0x20 || b >= 0x7F)
      out += "\\x" + std::to_string(b);
    else
      out.push_back(c);
  }
  return out;
}

// The PC's keys as the screen reads them.
const std::vector<int> kF1 = {0, 0x3B}, kF2 = {0, 0x3C}, kF4 = {0, 0x3E}, kF5 = {0, 0x3F}, kF6 = {0, 0x40},
                       kUp = {0, 0x48}, kDown = {0, 0x50}, kLeft = {0, 0x4B}, kRight = {0, 0x4D}, kShiftTab = {0, 0x0F},
                       kAltUp = {0, 0x98}, kEsc = {27};

struct Form {
  const char* key;
  std::string bytes;
  std::vector<int> codes;
};

// What every listed terminal sends alike: the character keys, Esc, Tab,
// Enter, Backspace (kbs=^? in each of their terminfo entries), the control
// keys, Alt as an Esc prefix (the default of xterm's metaSendsEscape as VTE,
// Konsole, rxvt-unicode, PuTTY, tmux and screen send it), and the keypad's
// digits: in numeric mode (the program leaves the keypad there) the digits
// themselves, in application mode (DECKPAM, which another program may have
// left on) DEC's Esc O p to Esc O y, Esc O n for the point and Esc O M for
// Enter (the VT220's keypad, as xterm's ka1=\EOw, kb2=\EOu, kc3=\EOs, kent=\EOM
// and PuTTY's kent=\EOM).
std::vector<Form> common_forms() {
  std::vector<Form> forms = {
      {"Esc", "\x1b", kEsc},
      {"Tab", "\t", {9}},
      {"Enter", "\r", {13}},
      {"Backspace", "\x7f", {8}},
      {"Space", " ", {32}},
      {"keypad point", "\x1bOn", {'.'}},
      {"keypad Enter", "\x1bOM", {13}},
  };
  for (char d = '0'; d <= '9'; ++d) {
    forms.push_back({"main-row digit", std::string(1, d), {d}});
    forms.push_back(
        {"keypad digit in application mode", std::string("\x1bO") + static_cast<char>('p' + (d - '0')), {d}});
  }
  for (int c = 1; c <= 16; ++c) forms.push_back({"Ctrl+A to Ctrl+P", std::string(1, static_cast<char>(c)), {c}});
  // The PC's Alt scan codes: Q to P 0x10..., A to L 0x1E..., Z to M 0x2C...
  const struct {
    const char* letters;
    int first;
  } kAltRows[] = {{"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C}};
  for (const auto& row : kAltRows)
    for (int k = 0; row.letters[k] != '\0'; ++k)
      forms.push_back({"Alt+letter", std::string("\x1b") + row.letters[k], {0, row.first + k}});
  return forms;
}

struct TerminalForms {
  const char* terminal;
  bool sco_function_keys;
  std::vector<Form> forms;
};

// Each terminal's own forms; where they come from is said at each terminal.
// The cursor keys are listed in both modes: the program leaves them in
// normal mode (Esc [ A), another program may have left them in application
// mode (Esc O A, the form terminfo names where it sends smkx).
const std::vector<TerminalForms> kTerminals = {
    // infocmp xterm-256color: kf1=\EOP kf2=\EOQ kf4=\EOS kf5=\E[15~
    // kf6=\E[17~ kcuu1=\EOA ... kcbt=\E[Z kUP3=\E[1;3A; normal mode from
    // xterm's control sequences (CSI A to D).
    {"xterm",
     false,
     {{"F1", "\x1bOP", kF1},
      {"F2", "\x1bOQ", kF2},
      {"F4", "\x1bOS", kF4},
      {"F5", "\x1b[15~", kF5},
      {"F6", "\x1b[17~", kF6},
      {"Up", "\x1b[A", kUp},
      {"Down", "\x1b[B", kDown},
      {"Right", "\x1b[C", kRight},
      {"Left", "\x1b[D", kLeft},
      {"Up, application mode", "\x1bOA", kUp},
      {"Down, application mode", "\x1bOB", kDown},
      {"Right, application mode", "\x1bOC", kRight},
      {"Left, application mode", "\x1bOD", kLeft},
      {"Shift+Up (kUP)", "\x1b[1;2A", kUp},
      {"Shift+Tab", "\x1b[Z", kShiftTab},
      {"Alt+Up", "\x1b[1;3A", kAltUp},
      {"Ctrl+Up (kUP5)", "\x1b[1;5A", {0, 0x8D}},
      {"Shift+F1", "\x1b[1;2P", {0, 0x54}},
      {"Ctrl+F5", "\x1b[15;5~", {0, 0x62}}}},
    // infocmp vte-256color: as xterm's (kf1=\EOP ... kf6=\E[17~,
    // kcuu1=\EOA, kcbt=\E[Z, kUP3=\E[1;3A), keypad 5 kb2=\E[E.
    {"VTE (GNOME Terminal)",
     false,
     {{"F1", "\x1bOP", kF1},
      {"F2", "\x1bOQ", kF2},
      {"F4", "\x1bOS", kF4},
      {"F5", "\x1b[15~", kF5},
      {"F6", "\x1b[17~", kF6},
      {"Up", "\x1b[A", kUp},
      {"Down, application mode", "\x1bOB", kDown},
      {"Left", "\x1b[D", kLeft},
      {"Right", "\x1b[C", kRight},
      {"Shift+Tab", "\x1b[Z", kShiftTab},
      {"Alt+Up", "\x1b[1;3A", kAltUp},
      {"keypad 5 without Num Lock", "\x1b[E", {}}}},
    // infocmp konsole-256color: kf1=\EOP kf2=\EOQ kf4=\EOS kf5=\E[15~
    // kf6=\E[17~ kcuu1=\EOA kcbt=\E[Z kUP3=\E[1;3A.
    {"Konsole",
     false,
     {{"F1", "\x1bOP", kF1},
      {"F2", "\x1bOQ", kF2},
      {"F4", "\x1bOS", kF4},
      {"F5", "\x1b[15~", kF5},
      {"F6", "\x1b[17~", kF6},
      {"Up, application mode", "\x1bOA", kUp},
      {"Down", "\x1b[B", kDown},
      {"Left", "\x1b[D", kLeft},
      {"Right", "\x1b[C", kRight},
      {"Shift+Tab", "\x1b[Z", kShiftTab},
      {"Alt+Up", "\x1b[1;3A", kAltUp}}},
    // infocmp rxvt-unicode-256color: kf1=\E[11~ kf2=\E[12~ kf4=\E[14~
    // kf5=\E[15~ kf6=\E[17~ kcuu1=\E[A kcud1=\E[B kcbt=\E[Z kUP=\E[a
    // kUP5=\EOa kf13=\E[25~ (Shift+F3); Alt as the Esc prefix.
    {"rxvt-unicode",
     false,
     {{"F1", "\x1b[11~", kF1},
      {"F2", "\x1b[12~", kF2},
      {"F4", "\x1b[14~", kF4},
      {"F5", "\x1b[15~", kF5},
      {"F6", "\x1b[17~", kF6},
      {"Up", "\x1b[A", kUp},
      {"Down", "\x1b[B", kDown},
      {"Left", "\x1b[D", kLeft},
      {"Right", "\x1b[C", kRight},
      {"Shift+Tab", "\x1b[Z", kShiftTab},
      {"Alt+Up", "\x1b\x1b[A", kAltUp},
      {"Shift+Up (kUP)", "\x1b[a", kUp},
      {"Ctrl+Up (kUP5)", "\x1bOa", {0, 0x8D}},
      {"Shift+F3 (kf13)", "\x1b[25~", {0, 0x56}},
      {"Ctrl+F1", "\x1b[11^", {0, 0x5E}}}},
    // infocmp putty: kf1=\E[11~ kf2=\E[12~ kf4=\E[14~ kf5=\E[15~
    // kf6=\E[17~ kcuu1=\EOA kcud1=\EOB kri=\E[A (Shift+Up) kcbt=\E[Z;
    // Alt as the Esc prefix.
    {"PuTTY",
     false,
     {{"F1", "\x1b[11~", kF1},
      {"F2", "\x1b[12~", kF2},
      {"F4", "\x1b[14~", kF4},
      {"F5", "\x1b[15~", kF5},
      {"F6", "\x1b[17~", kF6},
      {"Up", "\x1b[A", kUp},
      {"Up, application mode", "\x1bOA", kUp},
      {"Down, application mode", "\x1bOB", kDown},
      {"Left", "\x1b[D", kLeft},
      {"Right", "\x1b[C", kRight},
      {"Shift+Tab", "\x1b[Z", kShiftTab},
      {"Alt+Up", "\x1b\x1bOA", kAltUp},
      {"Alt+Up, normal mode", "\x1b\x1b[A", kAltUp}}},
    // infocmp putty-sco: kf1=\E[M kf2=\E[N kf4=\E[P kf5=\E[Q kf6=\E[R
    // kf13=\E[Y (Shift+F1) kcuu1=\E[A kcud1=\E[B kcbt=\E[Z kpp=\E[I.
    {"PuTTY, SCO keys",
     true,
     {{"F1", "\x1b[M", kF1},
      {"F2", "\x1b[N", kF2},
      {"F4", "\x1b[P", kF4},
      {"F5", "\x1b[Q", kF5},
      {"F6", "\x1b[R", kF6},
      {"Shift+F1 (kf13)", "\x1b[Y", {0, 0x54}},
      {"Page Up", "\x1b[I", {0, 0x49}},
      {"Up", "\x1b[A", kUp},
      {"Down", "\x1b[B", kDown},
      {"Left", "\x1b[D", kLeft},
      {"Right", "\x1b[C", kRight},
      {"Shift+Tab", "\x1b[Z", kShiftTab},
      {"Alt+Up", "\x1b\x1b[A", kAltUp}}},
    // infocmp putty-vt100: kf1=\EOP kf2=\EOQ kf4=\EOS kf5=\EOT kf6=\EOU
    // kf12=\EO[ kcuu1=\EOA kcbt=\E[Z.
    {"PuTTY, VT100+ keys",
     false,
     {{"F1", "\x1bOP", kF1},
      {"F2", "\x1bOQ", kF2},
      {"F4", "\x1bOS", kF4},
      {"F5", "\x1bOT", kF5},
      {"F6", "\x1bOU", kF6},
      {"F12", "\x1bO[", {0, 0x86}},
      {"Up, application mode", "\x1bOA", kUp},
      {"Down", "\x1b[B", kDown},
      {"Left", "\x1b[D", kLeft},
      {"Right", "\x1b[C", kRight},
      {"Shift+Tab", "\x1b[Z", kShiftTab},
      {"Alt+Up", "\x1b\x1bOA", kAltUp}}},
    // infocmp linux: kf1=\E[[A kf2=\E[[B kf4=\E[[D kf5=\E[[E kf6=\E[17~
    // kcuu1=\E[A kcud1=\E[B kcbt=\E^I kb2=\E[G.
    {"Linux console",
     false,
     {{"F1", "\x1b[[A", kF1},
      {"F2", "\x1b[[B", kF2},
      {"F4", "\x1b[[D", kF4},
      {"F5", "\x1b[[E", kF5},
      {"F6", "\x1b[17~", kF6},
      {"Up", "\x1b[A", kUp},
      {"Down", "\x1b[B", kDown},
      {"Left", "\x1b[D", kLeft},
      {"Right", "\x1b[C", kRight},
      {"Shift+Tab", "\x1b\t", kShiftTab},
      {"keypad 5 without Num Lock", "\x1b[G", {}}}},
    // infocmp tmux-256color: kf1=\EOP kf2=\EOQ kf4=\EOS kf5=\E[15~
    // kf6=\E[17~ kcuu1=\EOA kcbt=\E[Z kUP3=\E[1;3A.
    {"tmux",
     false,
     {{"F1", "\x1bOP", kF1},
      {"F2", "\x1bOQ", kF2},
      {"F4", "\x1bOS", kF4},
      {"F5", "\x1b[15~", kF5},
      {"F6", "\x1b[17~", kF6},
      {"Up, application mode", "\x1bOA", kUp},
      {"Up", "\x1b[A", kUp},
      {"Down", "\x1b[B", kDown},
      {"Left", "\x1b[D", kLeft},
      {"Right", "\x1b[C", kRight},
      {"Shift+Tab", "\x1b[Z", kShiftTab},
      {"Alt+Up", "\x1b[1;3A", kAltUp}}},
    // infocmp screen-256color: kf1=\EOP kf2=\EOQ kf4=\EOS kf5=\E[15~
    // kf6=\E[17~ kcuu1=\EOA kcud1=\EOB kcbt=\E[Z.
    {"screen",
     false,
     {{"F1", "\x1bOP", kF1},
      {"F2", "\x1bOQ", kF2},
      {"F4", "\x1bOS", kF4},
      {"F5", "\x1b[15~", kF5},
      {"F6", "\x1b[17~", kF6},
      {"Up, application mode", "\x1bOA", kUp},
      {"Down, application mode", "\x1bOB", kDown},
      {"Left", "\x1b[D", kLeft},
      {"Right", "\x1b[C", kRight},
      {"Shift+Tab", "\x1b[Z", kShiftTab}}},
};

TEST(TerminalKeys, EveryKeyOfEveryListedTerminalReachesTheScreenAsThePcKey) {
  const std::vector<Form> common = common_forms();
  for (const TerminalForms& t : kTerminals) {
    std::vector<Form> forms = common;
    forms.insert(forms.end(), t.forms.begin(), t.forms.end());
    DecodeRules rules;
    rules.sco_function_keys = t.sco_function_keys;
    for (const Form& f : forms) {
      Bytes in(f.bytes);
      const Decoded d = in.key(rules);
      EXPECT_EQ(codes_of(d.key), f.codes) << t.terminal << ", " << f.key << ": " << show(f.bytes);
      EXPECT_FALSE(d.pasted) << t.terminal << ", " << f.key;
      EXPECT_EQ(in.left(), 0U) << t.terminal << ", " << f.key << ": " << show(f.bytes);
    }
  }
}

// Input that is no key, and the keys the PC has that no table above names.
struct InputCase {
  const char* name;
  std::string bytes;
  std::vector<int> codes;
  std::size_t left = 0;  // bytes still unread, the next key's
  bool pasted = false;
};

TEST(TerminalKeys, ReportsRepliesStringsAndPastesAreReadWholeAndGiveNoKey) {
  const std::vector<InputCase> cases = {
      {"Alt+Shift+X", "\x1bX", {0, 0x2D}},
      {"Alt+1",
       "\x1b"
       "1",
       {0, 0x78}},
      {"Alt+0",
       "\x1b"
       "0",
       {0, 0x81}},
      {"Alt+Enter", "\x1b\r", {0, 0x1C}},
      {"Alt+Backspace", "\x1b\x7f", {0, 0x0E}},
      {"Alt+Shift+O, nothing after", "\x1bO", {0, 0x18}},
      {"Alt+Shift+P, nothing after (not a DCS)", "\x1bP", {0, 0x19}},
      {"Alt with a key the PC has no Alt code for", "\x1b#", {}},
      {"Esc Esc", "\x1b\x1b", kEsc},
      {"Alt+Down as Esc Esc O B", "\x1b\x1bOB", {0, 0xA0}},
      {"Alt+Left, xterm", "\x1b[1;3D", {0, 0x9B}},
      {"Alt+F1, xterm", "\x1bO3P", {0, 0x68}},
      {"Ctrl+@", std::string(1, '\0'), {0, 0x03}},
      {"e acute in UTF-8", "\xc3\xa9", {0x82}},
      {"a character the PC lacks", "\xe4\xb8\xad", {}},
      {"keypad 5 as SS3 E", "\x1bOE", {}},
      {"an unknown function key", "\x1b[99~", {}},
      {"focus in", "\x1b[I", {}},
      {"focus out", "\x1b[O", {}},
      {"X10 mouse report", "\x1b[M !!", {}},
      {"SGR mouse report", "\x1b[<0;10;5M", {}},
      {"SGR mouse release", "\x1b[<0;10;5m", {}},
      {"urxvt mouse report", "\x1b[32;10;5M", {}},
      {"cursor position report", "\x1b[12;40R", {}},
      {"device attributes", "\x1b[?64;1;2;6;22c", {}},
      {"secondary device attributes", "\x1b[>41;354;0c", {}},
      {"a mode report", "\x1b[?2004;2$y", {}},
      {"OSC colour reply, BEL", "\x1b]11;rgb:0000/0000/0000\x07", {}},
      {"OSC colour reply, ST", "\x1b]10;rgb:ffff/ffff/ffff\x1b\\", {}},
      {"DCS reply", "\x1bP1$r0m\x1b\\", {}},
      {"APC string", "\x1b_Gi=1;OK\x1b\\", {}},
      {"PM string", "\x1b^12\x1b\\", {}},
      {"bracketed paste with an Esc",
       "\x1b[200~12\x1b"
       "34\x1b[201~",
       {},
       0,
       true},
      {"bracketed paste of a key sequence", "\x1b[200~\x1b[11~\x1b\x1b[201~", {}, 0, true},
      {"a sequence cut short", "\x1b[12", {}},
      {"keys after a sequence stay unread", "\x1b[E5", {}, 1},
      {"keys after a report stay unread", "\x1b[<0;1;1M7", {}, 1},
      {"keys after a string stay unread",
       "\x1b]11;x\x07"
       "8",
       {},
       1},
      {"what arrives at once with a paste is part of it", "\x1b[200~1\x1b[201~9", {}, 0, true},
      {"a control key that breaks a sequence is the next key", "\x1b[1\r", {}, 1},
  };
  for (const InputCase& c : cases) {
    Bytes in(c.bytes);
    const Decoded d = in.key();
    EXPECT_EQ(codes_of(d.key), c.codes) << c.name;
    EXPECT_EQ(d.pasted, c.pasted) << c.name;
    EXPECT_EQ(in.left(), c.left) << c.name;
  }
}

// PuTTY's SCO keys: Esc [ M is F1 there and the start of a mouse report
// elsewhere; the terminfo entry says which.
TEST(TerminalKeys, EscBracketMIsF1OnlyUnderTheScoKeys) {
  DecodeRules sco;
  sco.sco_function_keys = true;
  Bytes under_sco("\x1b[M7");
  EXPECT_EQ(codes_of(under_sco.key(sco).key), kF1);
  EXPECT_EQ(under_sco.left(), 1U);  // the 7 is a key of its own
  Bytes elsewhere("\x1b[M !!");
  EXPECT_EQ(codes_of(elsewhere.key().key), std::vector<int>{});
  EXPECT_EQ(elsewhere.left(), 0U);
}

// The Esc wait: a key whose bytes arrive in two reads within it is one key;
// an Esc that nothing follows within it is Esc, and what comes later is a
// key of its own.
struct TimingCase {
  const char* name;
  std::string bytes;
  std::size_t gap_at;
  int gap_ms;
  int wait_ms;
  std::vector<int> codes;
  std::size_t left;
};

TEST(TerminalKeys, TheEscWaitJoinsAKeySplitAcrossReadsAndEndsALoneEsc) {
  const std::vector<TimingCase> cases = {
      {"Up split after the Esc, within the wait", "\x1b[A", 1, 30, 50, kUp, 0},
      {"F5 split inside its number, within the wait", "\x1b[15~", 3, 30, 50, kF5, 0},
      {"Alt+Up split after the first Esc", "\x1b\x1b[A", 1, 30, 50, kAltUp, 0},
      {"an Esc, then [ A after the wait", "\x1b[A", 1, 80, 50, kEsc, 2},
      {"the same with a longer wait set", "\x1b[A", 1, 80, 100, kUp, 0},
      {"Esc, then x after the wait", "\x1bx", 1, 80, 50, kEsc, 1},
      // A character split by a slow link (ssh) is one character however
      // late its rest comes within the string wait: its continuation byte
      // 0xA9 or 0x9D is never a C1 control standing alone.
      {"e acute split after its lead byte, 300 ms apart", "\xc3\xa9", 1, 300, 50, {0x82}, 0},
      {"a lead byte, then 0x9D and digits 300 ms later",
       "\xc3\x9d"
       "12",
       1,
       300,
       50,
       {},
       2},
      {"a lead byte that nothing continues",
       "\xc3"
       "5",
       1,
       1500,
       50,
       {},
       1},
  };
  for (const TimingCase& c : cases) {
    Bytes in(c.bytes, c.gap_at, c.gap_ms);
    DecodeRules rules;
    rules.escape_wait_ms = c.wait_ms;
    EXPECT_EQ(codes_of(in.key(rules).key), c.codes) << c.name;
    EXPECT_EQ(in.left(), c.left) << c.name;
  }
}

TEST(TerminalKeys, EscDelaySetsTheEscWaitWithinItsLimits) {
  const struct {
    const char* value;
    int ms;
  } cases[] = {{nullptr, platform::kDefaultEscapeWaitMs},
               {"", platform::kDefaultEscapeWaitMs},
               {"100", 100},
               {"1", 1},
               {"1000", 1000},
               {"0", platform::kDefaultEscapeWaitMs},
               {"1001", platform::kDefaultEscapeWaitMs},
               {"25ms", platform::kDefaultEscapeWaitMs},
               {"-5", platform::kDefaultEscapeWaitMs}};
  for (const auto& c : cases) EXPECT_EQ(platform::escape_wait_ms(c.value), c.ms) << (c.value ? c.value : "unset");
}

}  // namespace

namespace {

// Every key the input gives, in order (a key of no codes left out).
std::vector<int> all_codes(Bytes& input) {
  std::vector<int> out;
  while (input.left() > 0) {
    const Decoded d = input.key();
    const auto c = codes_of(d.key);
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

// What a hostile or broken input may do, and what it must give: never a key
// from inside a paste or a string, never a lost Esc that starts the next key.
TEST(TerminalKeys, HostileInputsGiveOnlyTheKeysAroundThem) {
  const std::string paste = "\x1b[200~", end = "\x1b[201~";
  const std::string osc_start = "\x1b]0;", up = "\x1b[A";
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> codes;
  };
  const std::vector<Case> cases = {
      {"a paste holding its own end marker and F1", paste + "hello" + end + "\x1bOP" + end, {}},
      {"a paste holding a paste", paste + "1" + paste + "2" + end + "3" + end, {}},
      {"an unfinished OSC ended by CAN, then a digit", osc_start + "x\x18" + "7", {'7'}},
      {"an unfinished OSC ended by SUB, then a digit", osc_start + "x\x1a" + "7", {'7'}},
      {"three Escs, then Up's [ A", "\x1b\x1b\x1b[A", kUp},
      {"Esc [ [ then Up", "\x1b[[" + up, kUp},
      {"Alt+] (no PC key) then Up", "\x1b]" + up, kUp},
      {"rxvt's Shift+Home", "\x1b[7$", {0, 0x47}},
      {"Esc O then Backspace", std::string("\x1bO\x7f"), {8}},
      {"an overlong Esc", "\xc0\x9b", {}},
      {"an overlong Enter", "\xe0\x80\x8d", {}},
  };
  for (const Case& c : cases) {
    Bytes input(c.bytes);
    EXPECT_EQ(all_codes(input), c.codes) << c.name << ": " << show(c.bytes);
  }
  // A string the terminal never ends is given up after kLongestReply bytes:
  // what follows is typed again.
  Bytes endless(osc_start + std::string(platform::kLongestReply, 'x') + "7");
  const std::vector<int> after = all_codes(endless);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back(), '7');
  EXPECT_LE(after.size(), 2u);
  // A key typed after a paste, after a pause, is a key.
  const std::string pasted = paste + "1" + end;
  Bytes typed_after(pasted + "9", pasted.size(), 100);
  EXPECT_TRUE(typed_after.key().pasted);
  EXPECT_EQ(typed_after.left(), 1u);  // the 9 is left for the next key
}

}  // namespace

namespace {

// Every key the input gives from now on, each read as the terminal reads
// keys: waiting for its first byte however long it takes.
std::vector<int> keys_from(Bytes& input, const DecodeRules& rules = {}) {
  std::vector<int> out;
  while (input.left() > 0) {
    const auto first = input.next(1'000'000);
    const auto c = codes_of(platform::decode_key(*first, input, rules).key);
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

const std::vector<int> kNoKey = {};

// The 8-bit C1 controls (ECMA-48 5.3: each is also Esc with a letter) as a
// terminal set to send them sends keys and replies (xterm's S8C1T sends the
// single bytes, in UTF-8 too): read whole as their 7-bit forms are. They are
// controls only where they stand alone: inside a UTF-8 character the same
// bytes are the character's.
struct C1Case {
  const char* name;
  std::string bytes;
  std::vector<int> codes;
  std::size_t left = 0;  // bytes still unread, the next key's
  bool pasted = false;
  bool utf8 = true;  // false: the C locale's 8-bit set
};

TEST(TerminalKeys, EightBitControlsAreReadWholeAsTheirSevenBitForms) {
  const std::vector<C1Case> cases = {
      {"CSI cursor position report",
       "\x9b"
       "12;40R",
       kNoKey},
      {"CSI device attributes", "\x9b?64;1;2c", kNoKey},
      {"CSI Up (a VT220 keyboard sending 8-bit controls)",
       "\x9b"
       "A",
       kUp},
      {"CSI F5",
       "\x9b"
       "15~",
       kF5},
      {"CSI Shift+Tab", "\x9bZ", kShiftTab},
      {"SS3 F1", "\x8fP", kF1},
      {"SS3 keypad 1", "\x8fq", {'1'}},
      {"DCS reply ended by the 8-bit ST",
       "\x90"
       "1$r0m\x9c",
       kNoKey},
      {"DCS reply ended by Esc \\",
       "\x90"
       "1$r0m\x1b\\",
       kNoKey},
      {"OSC colour reply ended by BEL",
       "\x9d"
       "11;rgb:0000/0000/0000\x07",
       kNoKey},
      {"OSC colour reply ended by the 8-bit ST",
       "\x9d"
       "10;rgb:ffff/ffff/ffff\x9c",
       kNoKey},
      {"OSC title holding \xc3\x9c, whose second byte is ST's", "\x9dlT\xc3\x9cR\x9c", kNoKey},
      {"PM string",
       "\x9e"
       "12\x9c",
       kNoKey},
      {"APC string", "\x9fGi=1;OK\x9c", kNoKey},
      {"SOS string", "\x98x\x9c", kNoKey},
      {"an empty OSC", "\x9d\x9c", kNoKey},
      {"a CSI that nothing follows", "\x9b", kNoKey},
      {"NEL, a control of one byte", "\x85", kNoKey},
      {"ST alone", "\x9c", kNoKey},
      {"keys after a CSI report stay unread",
       "\x9b"
       "1;1R7",
       kNoKey, 1},
      {"keys after a string stay unread",
       "\x9d"
       "11;x\x9c"
       "8",
       kNoKey, 1},
      {"Alt+Up as Esc CSI A",
       "\x1b\x9b"
       "A",
       kAltUp},
      {"an OSC string after Esc ] holding \xc3\x9c", "\x1b]lT\xc3\x9cR\x1b\\", kNoKey},
      {"a paste between 8-bit markers",
       "\x9b"
       "200~12\x9b"
       "201~",
       kNoKey, 0, true},
      {"a paste between 8-bit markers holding an Esc",
       "\x9b"
       "200~1\x1b"
       "2\x9b"
       "201~",
       kNoKey, 0, true},
      // The same bytes inside UTF-8 characters.
      {"\xe2\x95\x9b (E2 95 9B): CSI's byte ends the character", "\xe2\x95\x9b", {0xBE}},
      {"\xe2\x96\x90 (E2 96 90): DCS's byte ends the character", "\xe2\x96\x90", {0xDE}},
      {"\xe2\x95\x9d (E2 95 9D): OSC's byte ends the character", "\xe2\x95\x9d", {0xBC}},
      {"\xc3\x9c (C3 9C): ST's byte ends the character", "\xc3\x9c", {0x9A}},
      {"\xc3\xa9", "\xc3\xa9", {0x82}},
      {"\xe2\x80\xba (E2 80 BA), which the PC lacks, then a digit",
       "\xe2\x80\xba"
       "1",
       kNoKey, 1},
      // U+009B written in UTF-8 is a character no terminal sends for CSI;
      // xterm, reading it, ignores it too.
      {"U+009B as C2 9B is no CSI",
       "\xc2\x9b"
       "A",
       kNoKey, 1},
      // In an 8-bit set (the C locale's here) every byte is a character of
      // its own: 0x80 to 0x9F, named no graphic character there, are C1.
      {"8-bit set: CSI cursor position report",
       "\x9b"
       "12;40R",
       kNoKey, 0, false, false},
      {"8-bit set: CSI Up",
       "\x9b"
       "A",
       kUp, 0, false, false},
      {"8-bit set: SS3 F1", "\x8fP", kF1, 0, false, false},
      {"8-bit set: OSC ended by the 8-bit ST",
       "\x9d"
       "0;x\x9c",
       kNoKey, 0, false, false},
      {"8-bit set: DCS reply",
       "\x90"
       "1$r0m\x9c",
       kNoKey, 0, false, false},
      {"8-bit set: a paste between 8-bit markers",
       "\x9b"
       "200~12\x9b"
       "201~",
       kNoKey, 0, true, false},
  };
  for (const C1Case& c : cases) {
    DecodeRules rules;
    rules.utf8 = c.utf8;
    Bytes in(c.bytes);
    const Decoded d = in.key(rules);
    EXPECT_EQ(codes_of(d.key), c.codes) << c.name << ": " << show(c.bytes);
    EXPECT_EQ(d.pasted, c.pasted) << c.name;
    EXPECT_EQ(in.left(), c.left) << c.name << ": " << show(c.bytes);
  }
}

// A paste ends only at its end marker: a byte of one inside a UTF-8
// character ends nothing, and the rest of the paste, arriving later, is
// still the paste's.
TEST(TerminalKeys, APasteEndsAtItsEndMarkerNotAtTheSameBytesInsideACharacter) {
  const struct {
    const char* name;
    std::vector<Bytes::Piece> pieces;
  } cases[] = {
      {"8-bit markers, \xe2\x95\x9b then 201~ inside",
       {{0,
         "\x9b"
         "200~\xe2\x95\x9b"
         "201~"},
        {300,
         "34\x9b"
         "201~"},
        {700, "9"}}},
      {"8-bit markers, \xc3\x9b then 201~ inside",
       {{0,
         "\x9b"
         "200~\xc3\x9b"
         "201~"},
        {300,
         "34\x9b"
         "201~"},
        {700, "9"}}},
      {"7-bit markers, \xe2\x95\x9b then 201~ inside",
       {{0,
         "\x1b[200~\xe2\x95\x9b"
         "201~"},
        {300, "34\x1b[201~"},
        {700, "9"}}},
  };
  for (const auto& c : cases) {
    Bytes in(c.pieces);
    EXPECT_EQ(keys_from(in), std::vector<int>{'9'}) << c.name;
  }
}

// After a transfer: what was typed meanwhile is dropped, and so is what
// follows it within the Esc wait; a paste whose start is among it is
// dropped to its end marker, its pieces arriving up to kStringWaitMs apart
// (PuTTY over ssh sends a paste in pieces), and the key read after it takes
// only keys typed after it. The drop itself returns within the Esc wait
// once the input is quiet, and at once when a paste is open (its rest is
// the key read's to drop, while the result of the transfer is shown).
struct DropCase {
  const char* name;
  std::vector<Bytes::Piece> pieces;
  std::vector<int> keys;  // what the key reads after the drop give
  int drop_ends_by_ms;    // when the drop has returned at the latest
};

const std::string kStart = "\x1b[200~", kEnd = "\x1b[201~";

std::string many_kilobytes() {
  std::string text;
  for (int n = 0; n < 8000; ++n) text += "12345678\r";  // 72 kB
  return text;
}

std::vector<Bytes::Piece> pieces_every(int from_ms, int every_ms, const std::string& text, std::size_t piece) {
  std::vector<Bytes::Piece> out;
  for (std::size_t at = 0; at < text.size(); at += piece)
    out.push_back({from_ms + every_ms * static_cast<int>(at / piece), text.substr(at, piece)});
  return out;
}

std::vector<DropCase> drop_cases() {
  const int wait = platform::kDefaultEscapeWaitMs;
  std::vector<DropCase> cases = {
      {"keys typed, a key later", {{0, "12"}, {200, "x"}}, {'x'}, wait},
      {"keys still coming within the Esc wait", {{0, "1"}, {30, "2"}, {60, "3"}, {200, "x"}}, {'x'}, 60 + wait},
      {"nothing typed", {{200, "x"}}, {'x'}, wait},
      {"a whole paste typed", {{0, kStart + "1234" + kEnd}, {200, "x"}}, {'x'}, wait},
      {"a paste's start typed, its rest after a pause", {{0, kStart + "12"}, {300, "34" + kEnd}, {600, "x"}}, {'x'}, 0},
      {"a paste's start marker alone typed", {{0, kStart}, {400, "5678" + kEnd}, {800, "x"}}, {'x'}, 0},
      {"a paste in pieces 200 ms apart",
       {{0, kStart + "1"}, {200, "2"}, {400, "3"}, {600, "4"}, {800, kEnd}, {1100, "x"}},
       {'x'},
       0},
      {"a paste's start after keys typed", {{0, "9" + kStart + "12"}, {300, "34" + kEnd}, {600, "x"}}, {'x'}, 0},
      {"a paste holding a paste",
       {{0, kStart + "1" + kStart}, {300, "2" + kEnd + "3"}, {500, kEnd}, {900, "x"}},
       {'x'},
       0},
      {"a paste ended, then what arrives at once with it",
       {{0, kStart + "1" + kEnd}, {20, "9"}, {200, "x"}},
       {'x'},
       20 + wait},
      {"a paste's end alone among the keys typed", {{0, "1" + kEnd + "2"}, {200, "x"}}, {'x'}, wait},
      {"8-bit markers",
       {{0,
         "\x9b"
         "200~12"},
        {300,
         "34\x9b"
         "201~"},
        {600, "x"}},
       {'x'},
       0},
      {"a key after a paste whose end never came",
       {{0, kStart + "12"}, {300, "34"}, {300 + platform::kStringWaitMs + 100, "x"}},
       {'x'},
       0},
      // Esc typed alone is dropped like any key; an Esc wait later, a key is a key.
      {"Esc typed", {{0, "\x1b"}, {200, "x"}}, {'x'}, wait},
  };
  // A paste of 72 kB, its start typed, the rest in pieces of 1 kB every
  // 20 ms: dropped whole.
  DropCase big{"a paste of many kilobytes", {{0, kStart}}, {'x'}, 0};
  for (const Bytes::Piece& p : pieces_every(20, 20, many_kilobytes() + kEnd, 1024)) big.pieces.push_back(p);
  big.pieces.push_back({big.pieces.back().at_ms + 300, "x"});
  cases.push_back(big);
  return cases;
}

TEST(TerminalKeys, TheKeysTypedDuringATransferAreDroppedAndAPasteBegunThenToItsEnd) {
  for (const DropCase& c : drop_cases()) {
    Bytes in(c.pieces);
    const DecodeRules rules;
    platform::TypedDrop typed;
    typed.drop(in, rules);
    EXPECT_LE(in.now_ms(), static_cast<std::uint64_t>(c.drop_ends_by_ms)) << c.name;
    // The terminal's key read: the rest of an open paste first.
    std::vector<int> keys;
    while (in.left() > 0) {
      typed.finish(in, rules);
      const std::vector<int> more = keys_from(in);
      keys.insert(keys.end(), more.begin(), more.end());
    }
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

// A terminal that keeps sending: a key held down (a byte every 30 ms, well
// within the Esc wait) ends the drop after kLongestDropMs, and what comes
// after it is typed; the drop never waits on a terminal that never stops.
TEST(TerminalKeys, ADropOfKeysThatKeepComingEndsAfterTheLongestDrop) {
  std::vector<Bytes::Piece> held;
  for (int ms = 0; ms <= 10'000; ms += 30) held.push_back({ms, "7"});
  Bytes in(held);
  platform::TypedDrop typed;
  typed.drop(in, DecodeRules{});
  EXPECT_GE(in.now_ms(), static_cast<std::uint64_t>(platform::kLongestDropMs));
  EXPECT_LE(in.now_ms(), static_cast<std::uint64_t>(platform::kLongestDropMs + platform::kDefaultEscapeWaitMs));
  EXPECT_FALSE(typed.paste_open());
  const std::vector<int> after = keys_from(in);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front(), '7');
}

}  // namespace
