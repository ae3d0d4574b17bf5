// The loop the phrase benchmarks share: every row of the phrase table in turn, looked up one way.
#pragma once
#include "kyru/guivar.h"

#include <benchmark/benchmark.h>

#include "instruction_count.h"

// Measures phrase lookups through one function pointer, so the caller chooses lookup by index or
// by text through the function it passes.
typedef char *(*PhraseLookup)(int row, char *buffer);

inline char *lookupByIndex(int row, char *buffer) { return GUI_lookupPhraseByIndex(guiPhrases[row].index, buffer); }
inline char *lookupByText(int row, char *buffer) { return GUI_lookupPhrase(guiPhrases[row].text, buffer); }

inline void walkPhrases(benchmark::State &state, bool ready, const char *notReady, PhraseLookup lookup)
{
    if (!ready) {
        state.SkipWithError(notReady);
        return;
    }
    char buffer[KYRU_PHRASE_BUFFER_SIZE];
    int row = 0;
    // Runs before each lookup, outside the count: with more than two rows, the warm-up takes row 1
    // and the first counted run row 2.
    auto next = [&] {
        if (++row == KYRU_GUI_PHRASE_ROWS)
            row = 0;
    };
    if (bench_instructions::countIfAsked(state, [&] { benchmark::DoNotOptimize(lookup(row, buffer)); }, next))
        return;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup(row, buffer));
        // Unlike in the counted path, this step falls inside the measured time.
        if (++row == KYRU_GUI_PHRASE_ROWS)
            row = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
