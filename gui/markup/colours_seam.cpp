// Stand-in for the named colour table until the markup's colour module lands: the same 23 rows,
// so that drawing shows the handset's colours meanwhile.
#include "gui/render/render_deps.h"
#include "platform/seam.h"

namespace {
const uint32_t kColourRgb[COLOUR_ROWS] = {
    0x000000, 0x000000, 0x0000FF, 0x696969, 0x808080, 0xD3D3D3, 0xA9A9A9, 0x008000,
    0xADFF2F, 0xE6E6FA, 0xADD8E6, 0x5F9EA0, 0xFF0000, 0xFFFFFF, 0xF5F5F5, 0xFFFF00,
    0x9ACD32, 0xA7C3D9, 0x214C60, 0x228B22, 0x3074A8, 0xEBEBEB, 0xFFFACD,
};
} // namespace

KYRU_SEAM uint16_t DRAW_colourRgb565(int row)
{
    uint32_t c = kColourRgb[row >= 0 && row < COLOUR_ROWS ? row : COLOUR_WHITE];
    return uint16_t(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
}
