// The directory's predictive search with the directory full (100 contacts): the store's search
// step as the list runs it on each key (the first key walks every contact, later keys narrow the
// cached hits), against a plain linear scan of the same names with the same key compare.
#include "kyru/directory.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kContacts = 100;
const char *const kKeyLetters[12] = {" ", "", "abcABC", "defDEF", "ghiGHI", "jklJKL", "mnoMNO", "pqrsPQRS", "tuvTUV", "wxyzWXYZ", "", ""};
const char *const kTyped[] = {"5", "52", "526"}; /* one key after another, as the user types */

struct Name {
    std::string first, last;
};

std::vector<Name> &names()
{
    static std::vector<Name> all = [] {
        std::vector<Name> n;
        const char *firsts[] = {"jack", "karl", "lena", "anna", "bob", "carl", "dana", "eve", "fred", "gina"};
        const char *lasts[] = {"cole", "bane", "lamb", "jones", "kane", "ford", "hill", "moss", "nash", "page"};
        for (int i = 0; i < kContacts; i++)
            n.push_back({firsts[i % 10] + std::to_string(i / 10), lasts[(i / 10 + i) % 10]});
        return n;
    }();
    return all;
}

void ensureFullDirectory()
{
    static bool made = [] {
        if (gDir_initVarStruct(0) != 1 || gDir_initBuffers() != 1) {
            fprintf(stderr, "bench_directory: cannot create the directory block (run it inside sim/sandbox)\n");
            exit(1);
        }
        gDir_update_keypad_chart(kKeyLetters);
        for (const Name &n : names()) {
            PerdirContact c{};
            snprintf(c.firstName, sizeof c.firstName, "%s", n.first.c_str());
            snprintf(c.lastName, sizeof c.lastName, "%s", n.last.c_str());
            snprintf(c.phone[0], sizeof c.phone[0], "555%04d", int(&n - names().data()));
            perdir_add_entry(&c);
        }
        return true;
    }();
    (void)made;
}

int countVisitor(const char *, int, const PerdirContact *, int, int, int, int, intptr_t word1, intptr_t)
{
    ++*reinterpret_cast<int *>(word1);
    return 1;
}

/* The keys of a letter, as the store's chart has them. */
char keyOf(char c)
{
    for (int k = 0; k < 10; k++)
        if (strchr(kKeyLetters[k], c) && c != '\0')
            return char('0' + k);
    return 0;
}

int predictiveLength(const std::string &typed, const std::string &field)
{
    if (field.size() < typed.size())
        return 0;
    size_t i = 0, j = 0;
    while (j < typed.size() && i < field.size()) {
        char key = keyOf(field[i]);
        if (key == typed[j]) {
            i++;
            j++;
        } else if (typed[j] >= '2' && typed[j] <= '9' && !(key >= '2' && key <= '9')) {
            i++;
        } else {
            break;
        }
    }
    return j == typed.size() ? int(i) : 0;
}

void BM_PredictiveSearchPerKey(benchmark::State &state)
{
    ensureFullDirectory();
    int hits = 0;
    for (auto _ : state) {
        // A name change empties the search cache, as a new search from the list's start does.
        gDir_update_keypad_chart(kKeyLetters);
        for (const char *typed : kTyped) {
            hits = 0;
            perdir_search_multi_fields(typed, 1, 0, 0, reinterpret_cast<intptr_t>(&hits), 0, countVisitor);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 3);
    state.counters["hits"] = hits;
}
BENCHMARK(BM_PredictiveSearchPerKey)->Unit(benchmark::kMicrosecond);

void BM_LinearScanPerKey(benchmark::State &state)
{
    ensureFullDirectory();
    int hits = 0;
    for (auto _ : state) {
        for (const char *typed : kTyped) {
            hits = 0;
            for (const Name &n : names())
                if (predictiveLength(typed, n.first) > 0 || predictiveLength(typed, n.last) > 0)
                    hits++;
            benchmark::DoNotOptimize(hits);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 3);
    state.counters["hits"] = hits;
}
BENCHMARK(BM_LinearScanPerKey)->Unit(benchmark::kMicrosecond);

} // namespace
