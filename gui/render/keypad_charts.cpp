/*
 * The keypad-chart table and its built-in charts. Multi-tap entry cycles through the characters of
 * a key's text; the language module replaces the loadable charts from the keypad-chart file, and
 * the digit and hexadecimal charts never change.
 */
#include "gui/render/keypad_charts.h"

#include <cstring>

namespace {

struct BuiltinChart {
    const char *keys[KEYPAD_KEYS];
};

const BuiltinChart kAlpha = {{"0+ ,.'\"|_~`", "1!@<>$%^&", "abc2ABC", "def3DEF", "ghi4GHI", "jkl5JKL", "mno6MNO",
                              "pqrs7PQRS", "tuv8TUV", "wxyz9WXYZ", "*+-/=\\:;", "#?()[]{}"}};
const BuiltinChart kUpper = {{" ", " ", "ABC", "DEF", "GHI", "JKL", "MNO", "PQRS", "TUV", "WXYZ", " ", " "}};
const BuiltinChart kLower = {{" ", " ", "abc", "def", "ghi", "jkl", "mno", "pqrs", "tuv", "wxyz", " ", " "}};
const BuiltinChart kEquation = {{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*/(.", "+-)^"}};
const BuiltinChart kDigits = {{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "#"}};
const BuiltinChart kDigitsPlain = {{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "", ""}};
const BuiltinChart kHex = {{"0", "1", "abc2", "def3", "4", "5", "6", "7", "8", "9", "", ""}};

struct ChartTable {
    KeypadChart charts[CHART_COUNT];
    bool fixedChartsSet; /* the digit and hexadecimal charts are in place */
};
ChartTable table;

void fill(KeypadChart &chart, const BuiltinChart &from)
{
    for (int k = 0; k < KEYPAD_KEYS; k++) {
        strncpy(chart.keys[k], from.keys[k], KEYPAD_TEXT_BYTES - 1);
        chart.keys[k][KEYPAD_TEXT_BYTES - 1] = '\0';
    }
}

/* The digit and hexadecimal charts, and the built-in loadable ones until the loader runs. */
void setFixedCharts()
{
    if (table.fixedChartsSet)
        return;
    table.fixedChartsSet = true;
    fill(table.charts[CHART_DIGITS], kDigits);
    fill(table.charts[CHART_DIGITS_PLAIN], kDigitsPlain);
    fill(table.charts[CHART_HEX], kHex);
    LANG_loadDefaultCharts();
}

} // namespace

KeypadChart *LANG_keypadChart(int n)
{
    if (n < 0 || n >= CHART_COUNT)
        return nullptr;
    setFixedCharts();
    return &table.charts[n];
}

void LANG_loadDefaultCharts()
{
    fill(table.charts[CHART_ALPHA], kAlpha);
    fill(table.charts[CHART_LOWER], kLower);
    fill(table.charts[CHART_UPPER], kUpper);
    fill(table.charts[CHART_EQUATION], kEquation);
    setFixedCharts();
}
