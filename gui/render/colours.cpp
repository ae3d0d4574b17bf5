/*
 * The named colour table and its two lookups. Rows are what display text carries, so a row number
 * read back from text is checked here before it indexes the table.
 */
#include "gui/render/colours.h"

#include <cstring>

const ColourEntry ColourTable[COLOUR_ROWS] = {
    {0x000000, "DUMMY"},         {0x000000, "BLACK"},        {0x0000FF, "BLUE"},
    {0x696969, "DIMGRAY"},       {0x808080, "GRAY"},         {0xD3D3D3, "LIGHTGRAY"},
    {0xA9A9A9, "DARKGRAY"},      {0x008000, "GREEN"},        {0xADFF2F, "GREENYELLOW"},
    {0xE6E6FA, "LAVENDER"},      {0xADD8E6, "LIGHTBLUE"},    {0x5F9EA0, "CADETBLUE"},
    {0xFF0000, "RED"},           {0xFFFFFF, "WHITE"},        {0xF5F5F5, "WHITESMOKE"},
    {0xFFFF00, "YELLOW"},        {0x9ACD32, "YELLOWGREEN"},  {0xA7C3D9, "LINESEPARATOR"},
    {0x214C60, "MENUTEXT"},      {0x228B22, "FORESTGREEN"},  {0x3074A8, "REVERSEBLUE"},
    {0xEBEBEB, "REVERSEWHITE"},  {0xFFFACD, "LEMONCHIFFON"},
};

int DRAW_colourByName(uint32_t colour, const char *name)
{
    for (int row = 0; row < COLOUR_ROWS; row++) {
        const ColourEntry &e = ColourTable[row];
        if (name ? strncmp(e.name, name, COLOUR_NAME_BYTES) == 0 && strlen(name) < COLOUR_NAME_BYTES
                 : e.colour == colour)
            return row;
    }
    return COLOUR_WHITE;
}

uint16_t DRAW_colourRgb565(int row)
{
    if (row < 0 || row >= COLOUR_ROWS)
        row = COLOUR_WHITE;
    uint32_t c = ColourTable[row].colour;
    return uint16_t(((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F));
}
