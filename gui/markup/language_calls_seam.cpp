// Stand-in for the language module's character encoding until it lands: no code-page table, so a
// character is written as its low byte (what the module does without a table).
#include "gui/markup/keypad_charts.h"
#include "platform/seam.h"

KYRU_SEAM int LANG_encodeChar(unsigned c, char *out)
{
    if (out)
        out[0] = char(c & 0xFF);
    return 1;
}
