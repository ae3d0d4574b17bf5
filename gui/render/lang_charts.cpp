/*
 * Keypad charts: the characters each key cycles through in multi-tap entry, per chart (Alpha,
 * Upper, Lower, Equation and the language's own letters), and the key labels shown beside input
 * fields. The built-in charts come first; the language's chart file replaces the charts it names.
 * The directory's predictive search learns the Alpha keys from here. GUI thread only.
 */
#include "gui/render/lang.h"
#include "kyru/directory.h"
#include "kyru/evmgr.h"
#include "kyru/fifo.h"
#include "kyru/initclient.h"
#include "kyru/settings.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cstring>
#include <fcntl.h>
#include <strings.h>

namespace {

/* The chart file: 5 charts of a 12-byte name and 12 key texts of 44 bytes. */
constexpr size_t kNameSize = 12;
constexpr size_t kChartSize = kNameSize + LANG_CHART_KEYS * LANG_CHART_TEXT_SIZE;
constexpr int kFileCharts = 5;
constexpr size_t kFileSize = kFileCharts * kChartSize;
static_assert(kChartSize == 540 && kFileSize == 2700, "chart file layout");

constexpr size_t kLabelMax = 40;

const char *const kChartNames[LANG_CHARTS] = {"Alpha", "Upper", "Lower", "Equation", "Native"};

struct ChartState {
    char labels[LANG_CHART_KEYS][kLabelMax + 1];
};
ChartState charts;

int chartByName(const char *name)
{
    for (int c = 0; c < LANG_CHARTS; c++)
        if (strcasecmp(name, kChartNames[c]) == 0)
            return c;
    return -1;
}

/* A chart of the file whose name or key texts lack their NUL makes the whole file corrupt. */
bool chartIsSound(const uint8_t *chart)
{
    if (strnlen(reinterpret_cast<const char *>(chart), kNameSize) == kNameSize)
        return false;
    for (int k = 0; k < LANG_CHART_KEYS; k++)
        if (strnlen(reinterpret_cast<const char *>(chart + kNameSize + k * LANG_CHART_TEXT_SIZE),
                    LANG_CHART_TEXT_SIZE) == LANG_CHART_TEXT_SIZE)
            return false;
    return true;
}

/* Reads the chart file over the chart table; true when it was read. */
bool readChartFile()
{
    KyruFd fd(open(kyru_path(LANG_CHARTS_FILE).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) {
        LANG_loadDefaultCharts();
        kyru_syslog(LOG_WARNING, "Fail to open %s\n", LANG_CHARTS_FILE);
        return false;
    }
    uint8_t bytes[kFileSize];
    ssize_t got = kyru_read_all(fd.fd, bytes, sizeof bytes);
    if (got != ssize_t(sizeof bytes)) {
        kyru_syslog(LOG_WARNING, "%s is short: keypad charts kept\n", LANG_CHARTS_FILE);
        return false;
    }
    for (int c = 0; c < kFileCharts; c++)
        if (!chartIsSound(bytes + c * kChartSize)) {
            kyru_syslog(LOG_ERR, "%s is corrupt at chart %d: keypad charts kept\n", LANG_CHARTS_FILE, c);
            return false;
        }
    for (int c = 0; c < kFileCharts; c++) {
        const uint8_t *chart = bytes + c * kChartSize;
        int id = chartByName(reinterpret_cast<const char *>(chart));
        if (id < 0)
            continue;
        const char *texts[LANG_CHART_KEYS];
        for (int k = 0; k < LANG_CHART_KEYS; k++)
            texts[k] = reinterpret_cast<const char *>(chart + kNameSize + k * LANG_CHART_TEXT_SIZE);
        LANG_setChart(id, texts);
    }
    return true;
}

/* Copies text into out cut to at most max bytes, never inside a UTF-8 sequence; returns its length. */
size_t copyWholeCharacters(char *out, size_t max, const char *text)
{
    size_t n = strnlen(text, LANG_CHART_TEXT_SIZE);
    if (n > max) {
        n = max;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n--;
    }
    memcpy(out, text, n);
    out[n] = '\0';
    return n;
}

/* Keys 0, 1, '*' and '#' show their Alpha characters; the letter keys their capitals and digit. */
void buildKeyLabels()
{
    for (int k = 0; k < LANG_CHART_KEYS; k++) {
        char *label = charts.labels[k];
        if (k >= 2 && k <= 9) {
            size_t n = copyWholeCharacters(label, kLabelMax - 1, LANG_keypadChart(LANG_CHART_UPPER)->keys[k]);
            label[n] = char('0' + k);
            label[n + 1] = '\0';
        } else {
            copyWholeCharacters(label, kLabelMax, LANG_keypadChart(LANG_CHART_ALPHA)->keys[k]);
        }
    }
}

} // namespace

void LANG_setChart(int chart, const char *const texts[LANG_CHART_KEYS])
{
    if (chart < 0 || chart >= LANG_CHARTS)
        return;
    for (int k = 0; k < LANG_CHART_KEYS; k++)
        kyru_copy(LANG_keypadChart(chart)->keys[k], LANG_CHART_TEXT_SIZE, texts ? texts[k] : nullptr);
}

const KeypadChart *LANG_getChart(int chart)
{
    return chart >= 0 && chart < LANG_CHARTS ? LANG_keypadChart(chart) : nullptr;
}

int LANG_loadKeypadCharts()
{
    bool read = readChartFile();
    const char *alpha[LANG_CHART_KEYS];
    for (int k = 0; k < LANG_CHART_KEYS; k++)
        alpha[k] = LANG_keypadChart(LANG_CHART_ALPHA)->keys[k];
    gDir_update_keypad_chart(alpha);
    buildKeyLabels();
    return read ? 0 : -1;
}

const char *LANG_keyLabel(int key) { return key >= 0 && key < LANG_CHART_KEYS ? charts.labels[key] : ""; }
