#include "record/message_tables.h"

#include <string_view>

namespace {

// The pager's display texts, 16 characters each with no terminator. The
// Cyrillic and Linguist texts are ASCII codes that the pager shows in its
// own glyphs. Rows 20 and 21 are filler and never reach the pager.
constexpr std::string_view kCyrillic[22] = {
    "ustan. signal   ", "ustanowitx wremq", "ustan. budilxnik", "wykl`~itx       ", "ustan. kontrast ",
    "~tenie soob}    ", "wwod priwetstwiq", "udalitx soob}   ", "za}ititx soob}.?", "udalitx?        ",
    "snqtx za}itu?   ", "     1=1        ", "    medl ?      ", "    sredn ?     ", "    bystr ?     ",
    "    000000000000", "wykl`~itx ?     ", "po~towoe soob}. ", "tolxko ton      ", "   MEMORY FULL  ",
    "5555555555555555", "6666666666666666",
};

constexpr std::string_view kLinguist[22] = {
    "lCTAH. ChbHAj   ", "lCTAHOBhTt BPEMw", "lCTAH. aldhjtHhK", "BsKjvohTt       ", "lCTAH. KOHTPACT ",
    "oTEHhE COOaq    ", "BBOd kPhBETCTBhw", "ldAjhTt COOaq   ", "gAqhThTt COOaq.?", "ldAjhTt ?       ",
    "CHwTt gAqhTl ?  ", "     1=1        ", "    MEdj ?      ", "    CPEdH ?     ", "    tsCTP ?     ",
    "    000000000000", "BsKjvohTt ?     ", "kOoTOBOE COOaq. ", "TOjtKO TOH      ", "   MEMORY FULL  ",
    "5555555555555555", "6666666666666666",
};

constexpr std::string_view kSpanishPortuguese[22] = {
    "    SET ALERT   ", "    SET TIME    ", "    SET ALARM   ", " TURN PAGER OFF ", "  SET CONTRAST  ",
    "   READ MODE    ", " INPUT GREETING ", " DELETE MECCAGES", "     LOCK  ?    ", "    DELETE  ?   ",
    "    UNLOCK  ?   ", "  PAGE-BI-PAGE  ", "     SLOW ?     ", "    MEDIUM ?    ", "     FAST ?     ",
    "    000000000000", "   PAGER OFF ?  ", "    MAIL DROP   ", "   TONE ONLY    ", "   MEMORY FULL  ",
    "5555555555555555", "6666666666666666",
};

struct Table {
  std::uint32_t rows[24][16];  // rows 22 and 23 stay zero
};

constexpr Table table_of(const std::string_view (&texts)[22]) {
  Table t{};
  for (int m = 0; m < 22; ++m)
    for (int k = 0; k < 16; ++k) t.rows[m][k] = static_cast<unsigned char>(texts[m][static_cast<std::size_t>(k)]);
  return t;
}

constexpr bool all_sixteen(const std::string_view (&texts)[22]) {
  for (const auto& t : texts)
    if (t.size() != 16) return false;
  return true;
}
static_assert(all_sixteen(kCyrillic) && all_sixteen(kLinguist) && all_sixteen(kSpanishPortuguese));

constexpr Table kCyri = table_of(kCyrillic);
constexpr Table kLing = table_of(kLinguist);
constexpr Table kSpan = table_of(kSpanishPortuguese);
constexpr Table kPort = table_of(kSpanishPortuguese);

}  // namespace

const std::uint32_t (&CyriMessage)[24][16] = kCyri.rows;
const std::uint32_t (&LingMessage)[24][16] = kLing.rows;
const std::uint32_t (&SpanMessage)[24][16] = kSpan.rows;
const std::uint32_t (&PortMessage)[24][16] = kPort.rows;
