#include "terminal/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/monotonic_clock.h"
#include "platform/signals.h"
#include "terminal/charset.h"
#include "terminal/keys.h"

// curses last: its macros must not meet the program's names.
#include <curses.h>
#include <term.h>

namespace platform {

namespace {

constexpr int kKeyPollMs = 100;                   // how often a waiting key read looks for signals
constexpr std::uint64_t kTickNs = 40'000'000;     // redraw during long work at most this often
constexpr std::uint64_t kNoteNs = 3'000'000'000;  // how long the note on a paste stays
constexpr Cell kNeverDrawn{0xFF, 0xFF};           // matches no cell of the screen: drawn afresh next time
constexpr const char* kPasteNote = "A paste is not taken: type the value.";

// Bracketed paste: the terminal marks pasted text, so that it is never read
// as typed keys. Off again on every way out.
constexpr const char* kPasteOn = "\033[?2004h";
constexpr const char* kPasteOff = "\033[?2004l";

// PC colour order is black, blue, green, cyan, red, magenta, brown, light
// grey; curses swaps blue with red and cyan with brown (yellow).
constexpr short kCursesBase[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void put_utf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

std::string cap(const char* name) {
  char* s = tigetstr(name);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): tigetstr's documented "not a string capability" value
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

// What a fatal signal needs to give the terminal back: the settings from
// before the program took it, and the sequence that leaves the alternate
// screen with normal attributes and a visible cursor. Filled before any
// handler can run; the handler uses only write() and tcsetattr().
termios saved_settings{};
bool settings_saved = false;
char restore_sequence[256] = {};
std::size_t restore_length = 0;

extern "C" void restore_and_die(int sig) {
  if (restore_length) {
    const ssize_t written = ::write(STDOUT_FILENO, restore_sequence, restore_length);
    static_cast<void>(written);  // nothing more can be done about a failure here
  }
  if (settings_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

char resume_sequence[128] = {};
std::size_t resume_length = 0;
volatile std::sig_atomic_t resumed = 0;

// SIGTSTP (sent by another program: in raw mode Ctrl+Z sends none): the
// terminal is given back while the program is stopped, and taken again,
// to be drawn afresh, when it goes on.
extern "C" void stop_politely(int) {
  const int saved_errno = errno;
  termios raw_settings{};
  const bool have_raw = ::tcgetattr(STDIN_FILENO, &raw_settings) == 0;
  if (restore_length) {
    const ssize_t written = ::write(STDOUT_FILENO, restore_sequence, restore_length);
    static_cast<void>(written);
  }
  if (settings_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);  // blocked while its handler runs
  std::raise(SIGTSTP);                       // stopped here until SIGCONT
  std::signal(SIGTSTP, stop_politely);
  if (have_raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
  if (resume_length) {
    const ssize_t written = ::write(STDOUT_FILENO, resume_sequence, resume_length);
    static_cast<void>(written);
  }
  resumed = 1;
  errno = saved_errno;
}

// The signals whose default action ends or stops the program at once.
constexpr int kFatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

void restore_terminal_on_fatal_signals(bool on) {
  for (const int sig : kFatalSignals) {
    struct sigaction sa {};
    sa.sa_handler = on ? restore_and_die : SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  struct sigaction stop {};
  stop.sa_handler = on ? stop_politely : SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
}

}  // namespace

std::unique_ptr<Terminal> Terminal::open(std::string* error) {
  if (!isatty(STDIN_FILENO)) {
    *error = "standard input is not a terminal";
    return nullptr;
  }
  if (!isatty(STDOUT_FILENO)) {
    *error = "standard output is not a terminal";
    return nullptr;
  }
  std::setlocale(LC_ALL, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  const char* term = std::getenv("TERM");
  int err = 0;
  if (term == nullptr || *term == '\0' || setupterm(nullptr, STDOUT_FILENO, &err) != OK) {
    *error = std::string("the terminal type TERM=") + (term ? term : "") + " is not usable";
    return nullptr;
  }
  if (cap("cup").empty()) {
    *error = std::string("the terminal type TERM=") + term + " cannot place the cursor";
    del_curterm(cur_term);
    return nullptr;
  }
  const std::string restore = kPasteOff + cap("rmcup") + cap("sgr0") + cap("cnorm");
  if (restore.size() < sizeof restore_sequence) {
    std::memcpy(restore_sequence, restore.c_str(), restore.size() + 1);
    restore_length = restore.size();
  }
  const std::string resume = cap("smcup") + kPasteOn;
  if (resume.size() < sizeof resume_sequence) {
    std::memcpy(resume_sequence, resume.c_str(), resume.size() + 1);
    resume_length = resume.size();
  }
  settings_saved = ::tcgetattr(STDIN_FILENO, &saved_settings) == 0;
  // PuTTY's SCO keyboard sends F1 as Esc [ M, which elsewhere starts a mouse
  // report: its terminfo entry says which this terminal means.
  const bool sco_function_keys = cap("kf1") == "\033[M";
  del_curterm(cur_term);
  SCREEN* s = newterm(nullptr, stdout, stdin);
  if (s == nullptr) {
    *error = std::string("the terminal type TERM=") + term + " is not usable";
    return nullptr;
  }
  return std::unique_ptr<Terminal>(new Terminal(s, utf8, sco_function_keys));
}

Terminal::Terminal(SCREEN* screen, bool utf8, bool sco_function_keys) : screen_(screen), utf8_(utf8) {
  set_term(screen_);
  restore_terminal_on_fatal_signals(true);
  raw();
  noecho();
  nonl();
  // The key decoder reads the bytes themselves: ncurses' keypad mode knows
  // only the forms of the terminfo entry (keys.h says more).
  keypad(stdscr, FALSE);
  meta(stdscr, TRUE);
  rules_.escape_wait_ms = escape_wait_ms(std::getenv("ESCDELAY"));
  rules_.utf8 = utf8;
  rules_.sco_function_keys = sco_function_keys;
  wtimeout(stdscr, kKeyPollMs);
  // No mouse reports or focus events: the screen is driven from the keyboard
  // alone, and a terminal left in one of these modes by another program would
  // otherwise send sequences for them. Terminals that lack a mode ignore its
  // reset. Bracketed paste on, so that a paste is known as one.
  std::fputs("\033[?1000l\033[?1002l\033[?1003l\033[?1006l\033[?1015l\033[?1004l", stdout);
  std::fputs(kPasteOn, stdout);
  std::fflush(stdout);
  if (has_colors()) {
    start_color();
    colours_ = true;
    colours16_ = COLORS >= 16;
    for (short c = 0; c < 16; ++c) {
      const short fg = static_cast<short>(kCursesBase[c & 7] + ((c & 8) && colours16_ ? 8 : 0));
      init_pair(static_cast<short>(c + 1), fg, COLOR_BLACK);
    }
  }
}

Terminal::~Terminal() { close(nullptr); }

void Terminal::close(const Console* last) {
  if (!open_) return;
  open_ = false;
  restore_terminal_on_fatal_signals(false);
  std::fputs(kPasteOff, stdout);
  std::fflush(stdout);
  endwin();
  if (last) write_back(*last);
  std::fflush(stdout);
  delscreen(screen_);
}

void Terminal::write_back(const Console& console) {
  std::string out = cap("sgr0") + cap("clear");
  const std::string cup = cap("cup");
  const std::string setaf = cap("setaf");
  const std::string bold = cap("bold");
  for (int r = 1; r <= kRows; ++r) {
    int last = kColumns;
    while (last >= 1 && console.cell(last, r).ch == ' ') --last;
    if (last == 0) continue;
    out += tiparm(cup.c_str(), r - 1, 0);
    int colour = -1;
    for (int c = 1; c <= last; ++c) {
      const Cell& cell = console.cell(c, r);
      if (colours_ && !setaf.empty() && cell.colour != colour) {
        colour = cell.colour;
        out += cap("sgr0");
        const int fg = kCursesBase[colour & 7] + ((colour & 8) && colours16_ ? 8 : 0);
        out += tiparm(setaf.c_str(), fg);
        if ((colour & 8) && !colours16_) out += bold;
      }
      if (utf8_)
        put_utf8(out, pc_to_unicode(cell.ch));
      else
        out.push_back(pc_to_ascii(cell.ch));
    }
    out += cap("sgr0");
  }
  out += tiparm(cup.c_str(), console.cursor_row() - 1, console.cursor_col() - 1);
  std::fputs(out.c_str(), stdout);
}

void Terminal::draw(const Console& console) {
  console_ = &console;
  last_draw_ns_ = monotonic_ns();
  if (console.bells() != bells_seen_) {
    bells_seen_ = console.bells();
    beep();
  }
  if (LINES < kRows || COLS < kColumns) {
    draw_too_small();
    return;
  }
  if (!drawn_valid_) werase(stdscr);
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const Cell& cell = console.cell(c, r);
      Cell& seen = drawn_[r - 1][c - 1];
      if (drawn_valid_ && seen == cell) continue;
      seen = cell;
      wchar_t glyph[2] = {
          utf8_ ? static_cast<wchar_t>(pc_to_unicode(cell.ch)) : static_cast<wchar_t>(pc_to_ascii(cell.ch)), 0};
      attr_t attr = A_NORMAL;
      short pair = 0;
      if (colours_) {
        pair = static_cast<short>(cell.colour + 1);
        if ((cell.colour & 8) && !colours16_) attr = A_BOLD;
      } else if (cell.colour & 8) {
        attr = A_BOLD;
      }
      cchar_t cc{};
      setcchar(&cc, glyph, attr, pair, nullptr);
      mvwadd_wch(stdscr, r - 1, c - 1, &cc);
    }
  }
  drawn_valid_ = true;
  if (note_until_ns_ && note_row_ >= 1 && note_row_ <= kRows) {
    // Over the status line until it ends; its cells are drawn afresh then.
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
    mvwprintw(stdscr, note_row_ - 1, 0, "%-*s", kColumns - 1, kPasteNote);
    for (Cell& seen : drawn_[note_row_ - 1]) seen = kNeverDrawn;
  }
  wmove(stdscr, console.cursor_row() - 1, console.cursor_col() - 1);
  wrefresh(stdscr);
}

void Terminal::draw_too_small() {
  // The first time, ask the terminal to grow (xterm's window size request,
  // which many terminals honour and the rest ignore), to no less than it is.
  if (!grow_asked_) {
    grow_asked_ = true;
    std::fprintf(stdout, "\033[8;%d;%dt", LINES > kRows ? LINES : kRows, COLS > kColumns ? COLS : kColumns);
    std::fflush(stdout);
  }
  werase(stdscr);
  wattr_set(stdscr, A_NORMAL, 0, nullptr);
  mvwprintw(stdscr, 0, 0, "KM7704 needs a terminal of at least %d x %d.", kColumns, kRows);
  mvwprintw(stdscr, 1, 0, "This one is %d x %d: make it larger to go on.", COLS, LINES);
  mvwprintw(stdscr, 2, 0, "Drag its corner, choose a smaller font,");
  mvwprintw(stdscr, 3, 0, "or set its size (xterm -geometry %dx%d,", kColumns, kRows);
  mvwprintw(stdscr, 4, 0, "PuTTY: Window, Rows %d; tmux: resize-pane).", kRows);
  mvwprintw(stdscr, 5, 0, "Keys typed until then are not taken.");
  drawn_valid_ = false;
  wrefresh(stdscr);
}

void Terminal::show(const Console& console) { draw(console); }

void Terminal::tick(const Console& console) {
  if (monotonic_ns() - last_draw_ns_ >= kTickNs) draw(console);
}

bool Terminal::terminal_gone() {
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (::poll(&in, 1, 0) < 0) return errno != EINTR;
  return (in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// The bytes of a key after its first, for the decoder: a size change met on
// the way is remembered and handled once the key is read.
class Terminal::Input : public ByteInput {
 public:
  explicit Input(Terminal& t) : t_(t) {}
  std::optional<std::uint8_t> next(int wait_ms) override {
    if (!t_.unread_.empty()) {
      const std::uint8_t b = t_.unread_.front();
      t_.unread_.pop_front();
      return b;
    }
    const int b = t_.read_byte(wait_ms);
    if (b == KEY_RESIZE) {
      resized = true;
      return next(wait_ms);
    }
    if (b == ERR) return std::nullopt;
    return static_cast<std::uint8_t>(b);
  }
  void put_back(std::uint8_t byte) override { t_.unread_.push_front(byte); }
  std::uint64_t now_ms() override { return monotonic_ns() / 1'000'000; }
  bool resized = false;

 private:
  Terminal& t_;
};

void Terminal::discard_typed() {
  // Read and dropped rather than flushed: a paste whose start is among the
  // keys typed must be known, so that its rest, arriving later, is dropped
  // as well and never typed.
  pending_.clear();
  Input input(*this);
  typed_drop_.drop(input, rules_);
  if (input.resized) redraw();
}

// One byte, KEY_RESIZE, or ERR when none came within `wait_ms`.
int Terminal::read_byte(int wait_ms) {
  wtimeout(stdscr, wait_ms);
  int b = wgetch(stdscr);
  if (resumed) {  // back from a stop: the terminal shows something else
    resumed = 0;
    clearok(curscr, TRUE);
    redraw();
  }
  if (b != ERR && b != KEY_RESIZE && (b < 0 || b > 0xFF)) b = ERR;  // no other curses code comes with keypad off
  return b;
}

void Terminal::redraw() {
  drawn_valid_ = false;
  if (console_) draw(*console_);
}

void Terminal::note_paste() {
  note_until_ns_ = monotonic_ns() + kNoteNs;
  if (console_) draw(*console_);
}

void Terminal::end_note() {
  if (!note_until_ns_) return;
  note_until_ns_ = 0;
  if (console_) draw(*console_);
}

int Terminal::read_code() {
  if (!pending_.empty()) {
    const int code = pending_.front();
    pending_.pop_front();
    return code;
  }
  for (;;) {
    if (const int sig = pending_signal()) throw ProgramEnd{128 + sig};
    if (typed_drop_.paste_open()) {  // a paste begun while the program was busy: its rest is no key
      Input input(*this);
      typed_drop_.finish(input, rules_);
      if (input.resized) redraw();
      continue;
    }
    if (note_until_ns_ && monotonic_ns() >= note_until_ns_) end_note();
    int first = ERR;
    if (!unread_.empty()) {
      first = unread_.front();
      unread_.pop_front();
    } else {
      first = read_byte(kKeyPollMs);
    }
    if (first == ERR) {
      // Either no key yet, or a terminal that has gone away without a
      // hang-up signal (its pty closed): end the run as a hang-up does.
      if (terminal_gone()) throw ProgramEnd{128 + SIGHUP};
      continue;
    }
    if (first == KEY_RESIZE) {
      redraw();
      continue;
    }
    Input input(*this);
    const Decoded d = decode_key(static_cast<std::uint8_t>(first), input, rules_);
    if (input.resized) redraw();
    // Keys typed while the screen cannot be shown are dropped: nothing acts
    // unseen.
    if (LINES < kRows || COLS < kColumns) continue;
    if (d.pasted) {
      note_paste();
      continue;
    }
    if (d.key.count == 0) continue;
    end_note();
    if (d.key.count == 2) pending_.push_back(d.key.codes[1]);
    return d.key.codes[0];
  }
}

}  // namespace platform
