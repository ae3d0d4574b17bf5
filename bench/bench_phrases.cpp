// Phrase lookups as the card engine makes them: by phrase index and by English text, over the
// whole English dictionary in a GUI block of this sandbox. Each lookup takes and gives back the
// block, so the figure includes the attach and the semaphore of the shared-structure store; the
// OverFloor pair sets each against that access done bare, touching the bytes the lookup reads.
#include "kyru/guivar.h"
#include "kyru/shstruct.h"

#include <benchmark/benchmark.h>

#include "block_floor.h"
#include "phrase_walk.h"
#include "syscall_count.h"
#include <cstring>
#include <vector>

namespace {

bool dictionaryReady()
{
    // The lambda runs on the first call only, and its result is kept: a failure is remembered as
    // well as a success, so later benchmarks skip at once and the block is not set up again.
    static bool ready = [] {
        if (init_shstruct(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, 0) != 1)
            return false; // run it inside the sandbox, where key 1 is this run's own
        if (GUI_initGGuiVarStruct() != 0)
            return false;
        void *block;
        int semId;
        // From here the block is held. The loop below has no early return, so the release after it
        // is always reached, and the lookups can then take the block for themselves.
        if (getGGuiVarPoint(&block, &semId) != 0)
            return false;
        PhraseRecord *records = reinterpret_cast<PhraseRecord *>(static_cast<char *>(block) + KYRU_GGUI_PHRASES);
        // A row with index 0 ends the table. Table row n goes into record n, and touchesOf()
        // relies on that when it works out a record's offset from its row.
        for (int n = 0; guiPhrases[n].index != 0; n++) {
            // Zeroing first and then copying at most one byte less than the field leaves a
            // terminating zero, even when the text fills the field.
            memset(&records[n], 0, sizeof records[n]);
            strncpy(records[n].english, guiPhrases[n].text, sizeof records[n].english - 1);
            records[n].index = guiPhrases[n].index;
            // The record is complete before its row number is handed to the indexes.
            GUI_insertDictLookup(block, n);
        }
        releaseGGuiVarPoint(block, &semId);
        return true;
    }();
    return ready;
}

// dictionaryReady() is an argument, so the dictionary is loaded before walkPhrases() starts and is
// not part of its timing.
void BM_PhraseByIndex(benchmark::State &state) { walkPhrases(state, dictionaryReady(), "no GUI block of our own (run inside the sandbox)", lookupByIndex); }
BENCHMARK(BM_PhraseByIndex);

void BM_PhraseByEnglishText(benchmark::State &state) { walkPhrases(state, dictionaryReady(), "no GUI block of our own (run inside the sandbox)", lookupByText); }
BENCHMARK(BM_PhraseByEnglishText);

void BM_PhraseByUnknownText(benchmark::State &state)
{
    if (!dictionaryReady()) {
        state.SkipWithError("no GUI block of our own (run inside the sandbox)");
        return;
    }
    char buffer[KYRU_PHRASE_BUFFER_SIZE];
    for (auto _ : state)
        benchmark::DoNotOptimize(GUI_lookupPhrase("A text the dictionary does not hold", buffer));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PhraseByUnknownText);

// The dictionary search alone, with the block held: what the indexes cost without the store.
struct HeldBlock {
    // Taken in the constructor and given back in the destructor; pointers from at() and records()
    // are for use only while the object lives.
    void *block = nullptr;
    int semId = -1;
    HeldBlock() { getGGuiVarPoint(&block, &semId); }
    ~HeldBlock() { releaseGGuiVarPoint(block, &semId); }
    // The offset counts bytes, not entries: it is added before the cast to 16-bit values.
    const uint16_t *at(int offset) const
    {
        return reinterpret_cast<const uint16_t *>(static_cast<const char *>(block) + offset);
    }
    const void *records() const { return static_cast<const char *>(block) + KYRU_GGUI_PHRASES; }
};

void BM_SearchOnlyByIndex(benchmark::State &state)
{
    if (!dictionaryReady()) {
        state.SkipWithError("no GUI block of our own (run inside the sandbox)");
        return;
    }
    // Taken once, after dictionaryReady() has released it, so the loop pays for no attach or
    // semaphore.
    HeldBlock held;
    int row = 0;
    for (auto _ : state) {
        int index = guiPhrases[row].index;
        // The phrase index is both the key to compare and the hash value. No link array is passed
        // here, unlike in the search by text.
        benchmark::DoNotOptimize(hash_search_entry(&index, index, 0, held.records(), GUI_compareDictId,
                                                   held.at(KYRU_GGUI_ID_HEADS), KYRU_GGUI_ID_BUCKETS, nullptr));
        if (++row == KYRU_GUI_PHRASE_ROWS)
            row = 0;
    }
}
BENCHMARK(BM_SearchOnlyByIndex);

void BM_SearchOnlyByEnglishText(benchmark::State &state)
{
    if (!dictionaryReady()) {
        state.SkipWithError("no GUI block of our own (run inside the sandbox)");
        return;
    }
    HeldBlock held;
    int row = 0;
    for (auto _ : state) {
        const char *text = guiPhrases[row].text;
        // Hashing is inside the loop, so its cost counts as part of the search by text.
        int32_t h = hash_get_str_hash_value(text, int32_t(strlen(text)));
        benchmark::DoNotOptimize(hash_search_entry(text, h, 0, held.records(), GUI_compareDictStr,
                                                   held.at(KYRU_GGUI_TEXT_HEADS), KYRU_GGUI_TEXT_BUCKETS,
                                                   held.at(KYRU_GGUI_TEXT_LINKS)));
        if (++row == KYRU_GUI_PHRASE_ROWS)
            row = 0;
    }
}
BENCHMARK(BM_SearchOnlyByEnglishText);

/* The bytes a lookup of table row `row` reads: the edition flag, its index head, its record. */
struct Touches {
    int offsets[3];
};

Touches touchesOf(int row, bool byText)
{
    const char *text = guiPhrases[row].text;
    // The mask picks the bucket, which needs a power of two as bucket count, and each head takes
    // two bytes. With 256 buckets, for example, hash 0x1234 would give bucket 0x34 (52), 104 bytes
    // past the first head.
    uint32_t head = byText ? KYRU_GGUI_TEXT_HEADS + 2 * (uint32_t(hash_get_str_hash_value(text, int32_t(strlen(text)))) &
                                                         (KYRU_GGUI_TEXT_BUCKETS - 1))
                           : KYRU_GGUI_ID_HEADS + 2 * (uint32_t(guiPhrases[row].index) & (KYRU_GGUI_ID_BUCKETS - 1));
    return Touches{{KYRU_GGUI_USE_DVP, int(head), KYRU_GGUI_PHRASES + row * int(sizeof(PhraseRecord))}};
}

void lookupOverFloor(benchmark::State &state, bool byText)
{
    if (!dictionaryReady()) {
        state.SkipWithError("no GUI block of our own (run inside the sandbox)");
        return;
    }
    // Worked out for every row beforehand, so that the bare side is not charged for hashing the
    // text.
    std::vector<Touches> touches;
    for (int row = 0; row < KYRU_GUI_PHRASE_ROWS; row++)
        touches.push_back(touchesOf(row, byText));
    char buffer[KYRU_PHRASE_BUFFER_SIZE];
    int row = 0;
    // Both lambdas capture row by reference: within a round they work on the same phrase, and they
    // follow when the loop moves on.
    auto ours = [&] { benchmark::DoNotOptimize(byText ? lookupByText(row, buffer) : lookupByIndex(row, buffer)); };
    auto bare = [&] {
        // The count 3 must match the length of Touches::offsets.
        benchmark::DoNotOptimize(
            bench_floor::bareBlockAccess(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, touches[size_t(row)].offsets, 3));
    };
    bench_floor::Turns turns;
    for (auto _ : state) {
        turns.run(ours, bare);
        // Advanced only after both sides have run; wrapping here keeps row a valid subscript for
        // touches, also after the loop ends.
        if (++row == KYRU_GUI_PHRASE_ROWS)
            row = 0;
    }
    turns.report(state);
    // The system calls are counted after the timed loop, so counting does not disturb the times;
    // the lambdas then use the row at which the loop stopped.
    bench_syscalls::report(state, "ours_syscalls", ours);
    bench_syscalls::report(state, "floor_syscalls", bare);
}

void BM_PhraseByIndexOverFloor(benchmark::State &state) { lookupOverFloor(state, false); }
BENCHMARK(BM_PhraseByIndexOverFloor);
void BM_PhraseByTextOverFloor(benchmark::State &state) { lookupOverFloor(state, true); }
BENCHMARK(BM_PhraseByTextOverFloor);

} // namespace
