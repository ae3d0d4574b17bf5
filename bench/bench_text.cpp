// Text conversions and phrase lookups as the handset makes them, with glibc's iconv on the same
// text in the same run for the conversions:
//  - code page to UTF-8 (ConvertString2UTF8, what every card text and phone-service page passes);
//  - UTF-8 to the code page (one UTF-8 decode and LANG_encodeChar per character, what input
//    fields and phone-service texts take);
//  - phrase lookups by index and by English text in a dictionary loaded the way the gui loads it,
//    with the generated German translations.
// Each conversion benchmark times ours and iconv's in turns and reports both and their ratio
// (ours_ns / iconv_ns: below 1 means ours is faster).
#include "gui/render/lang.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "platform/path.h"

#include <benchmark/benchmark.h>

#include "phrase_walk.h"
#include <chrono>
#include <filesystem>
#include <iconv.h>
#include <string>
#include <vector>

const char *LANG_getCharsetName() { return "ISO-8859-1"; }

namespace {

struct Language {
    int code;
    const char *iconvName;
    const char *encFile;
    const char *hashFile; // null: compiled-in table or none
    const char *sample;   // UTF-8
};
const Language kLanguages[] = {
    {KYRU_LANG_LATIN1, "ISO-8859-1", nullptr, nullptr,
     "Anrufe in Abwesenheit: 3. Gr\xC3\xBC\xC3\x9F" "e aus M\xC3\xBCnchen, \xC3\xA4rger \xC3\xBC" "ber Stra\xC3\x9F" "en. "},
    {KYRU_LANG_WIN1251, "CP1251", "win1251.enc", nullptr,
     "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xBF\xD1\x83\xD1\x89\xD0\xB5\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5 "
     "\xD0\xB2\xD1\x8B\xD0\xB7\xD0\xBE\xD0\xB2\xD1\x8B: 3. \xD0\x9D\xD0\xB0\xD1\x81\xD1\x82\xD1\x80\xD0\xBE"
     "\xD0\xB9\xD0\xBA\xD0\xB8 \xD1\x82\xD0\xB5\xD0\xBB\xD0\xB5\xD1\x84\xD0\xBE\xD0\xBD\xD0\xB0. "},
    {KYRU_LANG_SHIFT_JIS, "SHIFT_JIS", "shiftjis.enc", "shiftJIShash.tbl",
     "\xE4\xB8\x8D\xE5\x9C\xA8\xE7\x9D\x80\xE4\xBF\xA1 3 \xE4\xBB\xB6\xE3\x80\x82\xE8\xA8\xAD\xE5\xAE\x9A"
     "\xE3\x82\x92\xE4\xBF\x9D\xE5\xAD\x98\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\xE3\x80\x82 "
     "\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3 OK. "},
    {KYRU_LANG_GB2312, "GB2312", "gb2312.enc", "gb2312hash.tbl",
     "\xE6\x9C\xAA\xE6\x8E\xA5\xE6\x9D\xA5\xE7\x94\xB5 3 \xE4\xB8\xAA\xE3\x80\x82\xE8\xAE\xBE\xE7\xBD\xAE"
     "\xE5\xB7\xB2\xE4\xBF\x9D\xE5\xAD\x98\xE3\x80\x82 OK. "},
};

constexpr size_t kTextBytes = 4096;

bool blockReady()
{
    static bool ready = [] {
        if (init_shstruct(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, 0) != 1)
            return false; // run it inside the sandbox, where key 1 is this run's own
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::create_directories(kyru_path("/usr/share/graphics"), ec);
        fs::create_directories(kyru_path("/etc"), ec);
        fs::copy(std::string(KYRU_RESOURCE_ROOT) + "/usr/share/graphics", kyru_path("/usr/share/graphics"),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        fs::copy_file(std::string(KYRU_LOCALE_DIR) + "/de/Kyru-dictionary.bin", kyru_path("/etc/Kyru-dictionary.bin"),
                      fs::copy_options::overwrite_existing, ec);
        return GUI_initGGuiVarStruct() == 0;
    }();
    return ready;
}

std::string iconvAll(iconv_t cd, const std::string &in)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out(in.size() * 4 + 16, '\0');
    char *ip = const_cast<char *>(in.data()), *op = out.data();
    size_t il = in.size(), ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    out.resize(out.size() - ol);
    return out;
}

std::string repeatTo(const std::string &unit, size_t bytes)
{
    std::string out;
    while (out.size() + unit.size() <= bytes)
        out += unit;
    return out;
}

/* Selects the language for both directions; false when its files are missing. */
bool useLanguage(const Language &l)
{
    if (!blockReady())
        return false;
    GUI_setLanguage(l.code);
    if (GUI_InitEncodingTbl(l.code) != 1)
        return false;
    if (l.hashFile)
        return LANG_loadHashTable((std::string("/usr/share/graphics/") + l.hashFile).c_str()) == 0;
    if (l.code >= 2 && l.code <= 4)
        LANG_useBuiltinTable(l.code);
    else
        LANG_resetEncoder();
    return true;
}

/* UTF-8 into the code page, one character at a time, as the input fields and services do. */
size_t utf8ToCodePage(const char *text, char *out, size_t cap)
{
    size_t o = 0;
    while (*text && o + 2 < cap) {
        unsigned c = 0;
        text += GUI_decodeUTF8(&c, text);
        o += size_t(LANG_encodeChar(c, out + o));
    }
    out[o] = '\0';
    return o;
}

using Clock = std::chrono::steady_clock;

void report(benchmark::State &state, Clock::duration ours, Clock::duration theirs, size_t bytes)
{
    double n = double(state.iterations() ? state.iterations() : 1);
    double oursNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(ours).count()) / n;
    double iconvNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(theirs).count()) / n;
    state.counters["ours_ns"] = oursNs;
    state.counters["iconv_ns"] = iconvNs;
    state.counters["ratio"] = iconvNs > 0 ? oursNs / iconvNs : 0;
    state.counters["ours_MBps"] = oursNs > 0 ? double(bytes) * 1e3 / oursNs : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_CodePageToUtf8(benchmark::State &state)
{
    const Language &l = kLanguages[state.range(0)];
    state.SetLabel(l.iconvName);
    if (!useLanguage(l)) {
        state.SkipWithError("no GUI block or code-page files (run inside the sandbox, after the build)");
        return;
    }
    iconv_t toCp = iconv_open(l.iconvName, "UTF-8"), toUtf8 = iconv_open("UTF-8", l.iconvName);
    std::string text = iconvAll(toCp, repeatTo(l.sample, kTextBytes));
    std::vector<char> out(text.size() * 3 + 1);
    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        ConvertString2UTF8(text.c_str(), out.data(), int(out.size()));
        benchmark::DoNotOptimize(out.data());
        Clock::time_point t1 = Clock::now();
        benchmark::DoNotOptimize(iconvAll(toUtf8, text));
        Clock::time_point t2 = Clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    if (iconvAll(toUtf8, text) != out.data())
        state.SkipWithError("the two conversions differ");
    report(state, ours, theirs, text.size());
    iconv_close(toCp);
    iconv_close(toUtf8);
}
BENCHMARK(BM_CodePageToUtf8)->DenseRange(0, 3);

void BM_Utf8ToCodePage(benchmark::State &state)
{
    const Language &l = kLanguages[state.range(0)];
    state.SetLabel(l.iconvName);
    if (!useLanguage(l)) {
        state.SkipWithError("no GUI block or code-page files (run inside the sandbox, after the build)");
        return;
    }
    iconv_t toCp = iconv_open(l.iconvName, "UTF-8");
    std::string text = repeatTo(l.sample, kTextBytes);
    std::vector<char> out(text.size() + 3);
    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        utf8ToCodePage(text.c_str(), out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
        Clock::time_point t1 = Clock::now();
        benchmark::DoNotOptimize(iconvAll(toCp, text));
        Clock::time_point t2 = Clock::now();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    if (iconvAll(toCp, text) != out.data())
        state.SkipWithError("the two conversions differ");
    report(state, ours, theirs, text.size());
    iconv_close(toCp);
}
BENCHMARK(BM_Utf8ToCodePage)->DenseRange(0, 3);

/* The dictionary as the gui loads it at start: built-in English, then the German translations. */
bool dictionaryReady()
{
    static bool ready = [] {
        if (!blockReady())
            return false;
        LANG_resetLanguage();
        return LANG_loadDictionary(0) == 0;
    }();
    return ready;
}

void BM_PhraseByIndexTranslated(benchmark::State &state) { walkPhrases(state, dictionaryReady(), "no dictionary (run inside the sandbox, after the build)", lookupByIndex); }
BENCHMARK(BM_PhraseByIndexTranslated);

void BM_PhraseByEnglishTextTranslated(benchmark::State &state) { walkPhrases(state, dictionaryReady(), "no dictionary (run inside the sandbox, after the build)", lookupByText); }
BENCHMARK(BM_PhraseByEnglishTextTranslated);

} // namespace
