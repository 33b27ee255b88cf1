#include "adapters/adapter_lines.h"

#include <algorithm>

namespace platform {

namespace {

const AdapterLineRow* row_named(std::string_view name) {
  for (const AdapterLineRow& row : kAdapterLineRows)
    if (name == row.name) return &row;
  return nullptr;
}

std::string all_names() {
  std::string names;
  for (const AdapterLineRow& row : kAdapterLineRows) {
    if (!names.empty()) names += ", ";
    names += row.name;
  }
  return names;
}

std::optional<int> line_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  int n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > kMaxLineNumber) return std::nullopt;
  return n;
}

ParsedLineMap refused(std::string error) { return {std::nullopt, std::move(error)}; }

}  // namespace

LineMap default_line_map(LineBackend backend) {
  const auto* row = std::find_if(std::begin(kLineDefaults), std::end(kLineDefaults),
                                 [backend](const LineDefaultsRow& r) { return r.backend == backend; });
  LineMap map;
  map[AdapterLine::kCs] = row->cs;
  map[AdapterLine::kSk] = row->sk;
  map[AdapterLine::kDi] = row->di;
  map[AdapterLine::kDo] = row->data_out;
  return map;
}

ParsedLineMap parse_line_map(std::string_view text, const LineMap& defaults) {
  if (text.empty()) return refused("names no line");
  LineMap map = defaults;
  std::array<bool, kAdapterLineCount> given{};
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string item(text.substr(at, comma - at));
    at = comma + 1;
    const auto equals = item.find('=');
    if (item.empty()) return refused("an empty item");
    const std::string name = item.substr(0, equals);
    const AdapterLineRow* row = row_named(name);
    if (!row) return refused("'" + name + "' is not a line (" + all_names() + ")");
    const auto slot = static_cast<std::size_t>(row->line);
    if (given[slot]) return refused("'" + name + "' is given more than once");
    const auto number = equals == std::string::npos ? std::nullopt : line_number(item.substr(equals + 1));
    if (!number) return refused("'" + item + "': not a line number (0 to " + std::to_string(kMaxLineNumber) + ")");
    given[slot] = true;
    map[row->line] = *number;
  }
  if (map[AdapterLine::kLoopOut].has_value() != map[AdapterLine::kLoopIn].has_value())
    return refused(std::string(map.has_loop() ? "loop-out needs loop-in" : "loop-in needs loop-out") +
                   ": the loop is wired both ways or not at all");
  for (const AdapterLineRow& a : kAdapterLineRows)
    for (const AdapterLineRow& b : kAdapterLineRows) {
      if (&b <= &a || !map[a.line] || map[a.line] != map[b.line]) continue;
      // Name the one the user gave, and the other with where it came from.
      const bool b_given = given[static_cast<std::size_t>(b.line)];
      const AdapterLineRow& mine = b_given ? b : a;
      const AdapterLineRow& other = b_given ? a : b;
      const bool other_given = given[static_cast<std::size_t>(other.line)];
      const std::string number = std::to_string(*map[a.line]);
      std::string error = "'";
      error.append(mine.name).append("=").append(number).append("': line ").append(number).append(" is ");
      error.append(other.name).append(other_given ? "'s too" : "'s by default too");
      return refused(error);
    }
  return {map, {}};
}

std::string line_map_text(const LineMap& map) {
  std::string text;
  for (const AdapterLineRow& row : kAdapterLineRows) {
    const auto n = map[row.line];
    if (!n) continue;
    if (!text.empty()) text += ',';
    text.append(row.name).append("=").append(std::to_string(*n));
  }
  return text;
}

std::string line_map_text_by_number(const LineMap& map) {
  std::string text;
  for (int n = 0; n <= kMaxLineNumber; ++n)
    for (const AdapterLineRow& row : kAdapterLineRows)
      if (map[row.line] == n) {
        if (!text.empty()) text += ',';
        text.append(row.name).append("=").append(std::to_string(n));
      }
  return text;
}

}  // namespace platform
