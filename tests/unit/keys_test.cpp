// What the terminal delivers, turned into the codes of the raw key read.
#include "terminal/keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using platform::Decoded;
using platform::DecodeRules;

// The bytes of the input as they arrive: `gap_ms` of silence before the
// byte at `gap_at` (none when `gap_at` is past the end).
class Bytes : public platform::ByteInput {
 public:
  explicit Bytes(std::string bytes, std::size_t gap_at = std::string::npos, int gap_ms = 0)
      : bytes_(std::move(bytes)), gap_at_(gap_at), gap_ms_(gap_ms) {}
  std::optional<std::uint8_t> next(int wait_ms) override {
    if (at_ == bytes_.size()) return std::nullopt;
    if (at_ == gap_at_ && wait_ms < gap_ms_) return std::nullopt;
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }
  void put_back(std::uint8_t) override { --at_; }
  // Decodes the first key of the input.
  Decoded key(const DecodeRules& rules = {}) { return platform::decode_key(*next(0), *this, rules); }
  std::size_t left() const { return bytes_.size() - at_; }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
  std::size_t gap_at_;
  int gap_ms_;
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
