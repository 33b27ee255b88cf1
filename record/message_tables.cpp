#include "record/message_tables.h"

#include <string_view>

namespace {

// The pager's display texts, 16 characters each with no terminator. The
// Cyrillic and Linguist texts are ASCII codes that the pager shows in its
// own glyphs. Rows 20 and 21 are filler and never reach the pager.
constexpr MessageTexts kCyrillic = {
    "ustan. signal   ", "ustanowitx wremq", "ustan. budilxnik", "wykl`~itx       ", "ustan. kontrast ",
    "~tenie soob}    ", "wwod priwetstwiq", "udalitx soob}   ", "za}ititx soob}.?", "udalitx?        ",
    "snqtx za}itu?   ", "     1=1        ", "    medl ?      ", "    sredn ?     ", "    bystr ?     ",
    "    000000000000", "wykl`~itx ?     ", "po~towoe soob}. ", "tolxko ton      ", "   MEMORY FULL  ",
    "5555555555555555", "6666666666666666",
};

constexpr MessageTexts kLinguist = {
    "lCTAH. ChbHAj   ", "lCTAHOBhTt BPEMw", "lCTAH. aldhjtHhK", "BsKjvohTt       ", "lCTAH. KOHTPACT ",
    "oTEHhE COOaq    ", "BBOd kPhBETCTBhw", "ldAjhTt COOaq   ", "gAqhThTt COOaq.?", "ldAjhTt ?       ",
    "CHwTt gAqhTl ?  ", "     1=1        ", "    MEdj ?      ", "    CPEdH ?     ", "    tsCTP ?     ",
    "    000000000000", "BsKjvohTt ?     ", "kOoTOBOE COOaq. ", "TOjtKO TOH      ", "   MEMORY FULL  ",
    "5555555555555555", "6666666666666666",
};

constexpr MessageTexts kSpanishPortuguese = {
    "    SET ALERT   ", "    SET TIME    ", "    SET ALARM   ", " TURN PAGER OFF ", "  SET CONTRAST  ",
    "   READ MODE    ", " INPUT GREETING ", " DELETE MECCAGES", "     LOCK  ?    ", "    DELETE  ?   ",
    "    UNLOCK  ?   ", "  PAGE-BI-PAGE  ", "     SLOW ?     ", "    MEDIUM ?    ", "     FAST ?     ",
    "    000000000000", "   PAGER OFF ?  ", "    MAIL DROP   ", "   TONE ONLY    ", "   MEMORY FULL  ",
    "5555555555555555", "6666666666666666",
};

struct Table {
  std::uint32_t rows[24][16];  // rows 22 and 23 stay zero
};

constexpr Table table_of(const MessageTexts& texts) {
  Table t{};
  fill_message_rows(texts, t.rows);
  return t;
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
