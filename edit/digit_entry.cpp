// Digit entry: a small modal line editor inside an address field (7 digits)
// or the frequency field (9 characters). It keeps the keyboard until the
// entry ends: on Tab or Enter, or when the last position is filled. An
// address entry starts over until calc() accepts it; a frequency entry ends
// with calc_Fre() whatever it reports.
#include <algorithm>

#include "edit/editing.h"
#include "edit/field_windows.h"
#include "platform/services.h"
#include "record/working_record.h"
#include "status/status_line.h"

using namespace platform;

namespace {

constexpr int kTab = 9;
constexpr int kEnter = 13;
constexpr int kBackspace = 8;
constexpr int kPoint = 46;

bool is_digit(int k) { return k >= '0' && k <= '9'; }

// Clears a message row in the current colour and goes back into the field.
void clear_message_row(int message_row, const FieldWindow& field) {
  open_full_screen();
  clear_row(message_row);
  open_window(field);
  goto_xy(1, 1);
}

void backspace(std::int16_t* buffer, std::int16_t& typed, int length) {
  --typed;
  for (int p = typed; p < length; ++p) buffer[p] = 0;
  goto_xy(typed + 1, 1);
  formatted_write(" ");
  goto_xy(typed + 1, 1);
}

// Opens the field's window, clears the buffer and shows the digit `x` that
// started the entry, blanking the rest of the old value.
void start_entry(const FieldWindow& field, std::int16_t* buffer, std::int16_t& typed, std::int16_t x,
                 std::int16_t length) {
  open_window(field);
  typed = 0;
  for (int p = 0; p < length; ++p) buffer[p] = 0;
  goto_xy(1, 1);
  buffer[0] = static_cast<std::int16_t>(x - '0');
  formatted_write("%d", buffer[0]);
  typed = 1;
  for (int p = typed; p < length; ++p) formatted_write(" ");
  goto_xy(typed + 1, 1);
}

void address_entry(std::int16_t x, std::int16_t length) {
  const FieldWindow& field = kAddressEntryWindows[list - 1];
  std::int16_t* buffer = value[list - 1];
  std::int16_t& typed = keysort[list - 1];
  start_entry(field, buffer, typed, x, length);
  for (;;) {
    if (typed == length) {
      if (calc() == 0) break;
      typed = 0;
      for (int p = 0; p < length; ++p) buffer[p] = 0;
    }
    const int k = read_key();
    if (typed == 0 && is_digit(k)) clear_message_row(kStatusRow, field);
    if (is_digit(k)) {
      buffer[typed] = static_cast<std::int16_t>(k - '0');
      formatted_write("%d", buffer[typed]);
      ++typed;
    } else if (k == kTab || k == kEnter) {
      if (calc() == 0) break;
      typed = 0;
      // Six positions: the last keeps the last digit of the rejected entry.
      for (int p = 0; p < length - 1; ++p) buffer[p] = 0;
    } else if (k == kBackspace && typed > 0) {
      backspace(buffer, typed, length);
    }
  }
  open_full_screen();
}

void frequency_entry(std::int16_t x, std::int16_t length) {
  std::int16_t* buffer = valuex[0];
  std::int16_t& typed = keysort[0];
  std::int16_t previous[9];
  for (int p = 0; p < 9; ++p) previous[p] = buffer[p];
  char previous_text[10];
  std::copy_n(frequency_text, 10, previous_text);
  start_entry(kFrequencyWindow, buffer, typed, x, length);
  while (typed != length) {
    const int k = read_key();
    if (typed == 0 && is_digit(k)) clear_message_row(kMessageRow, kFrequencyWindow);
    if (is_digit(k) || k == kPoint) {
      buffer[typed] = static_cast<std::int16_t>(is_digit(k) ? k - '0' : kPoint);
      if (is_digit(k))
        formatted_write("%d", buffer[typed]);
      else
        formatted_write("%c", kPoint);
      ++typed;
    } else if (k == kTab || k == kEnter) {
      break;
    } else if (k == kBackspace && typed > 0) {
      backspace(buffer, typed, length);
    }
  }
  // The field shows what was typed, and blanks after it.
  for (int p = 0; p < 9; ++p)
    frequency_text[p] = p >= typed ? ' ' : buffer[p] == kPoint ? '.' : static_cast<char>('0' + buffer[p]);
  if (calc_Fre(length) != 0) {
    // A malformed entry changes nothing: the buffer holds the previous
    // frequency again and the field shows what it showed before.
    for (int p = 0; p < 9; ++p) buffer[p] = previous[p];
    std::copy_n(previous_text, 10, frequency_text);
    goto_xy(29, 13);
    formatted_write("%s", frequency_text);
  }
  open_full_screen();
}

}  // namespace

void number_input(std::int16_t x, std::int16_t loop) {
  if (list >= 1 && list <= 4)
    address_entry(x, loop);
  else if (list == 11)
    frequency_entry(x, loop);
}
