// Keyed lists and the request-string parser, per call: the card engine parses and drops request
// lists for every key press and card, so these are on the path of every screen change.
#include "gui/base/reqlist.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

int textsEqual(const void *a, const void *b) { return strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0; }

std::vector<std::string> makeKeys(int n)
{
    std::vector<std::string> keys;
    for (int i = 0; i < n; i++)
        keys.push_back("param" + std::to_string(i));
    return keys;
}

// A list of n string keys the benchmark owns (nothing is freed by the list).
RequestList *listOf(std::vector<std::string> &keys)
{
    RequestList *list = GUI_newRequestList(textsEqual, GUI_listNoFree, GUI_listNoFree);
    for (std::string &k : keys)
        GUI_listPut(list, k.data(), k.data());
    return list;
}

// Finds the last of n keys: the longest walk a lookup makes.
void BM_ListFindLast(benchmark::State &state)
{
    std::vector<std::string> keys = makeKeys(static_cast<int>(state.range(0)));
    RequestList *list = listOf(keys);
    const char *wanted = keys.back().c_str();
    for (auto _ : state)
        benchmark::DoNotOptimize(GUI_listGet(list, wanted));
    GUI_freeRequestList(list);
}
BENCHMARK(BM_ListFindLast)->Arg(1)->Arg(20)->Arg(100);

// Inserts a new key behind n others (a lookup that misses, then an append from the node pool) and
// removes it again (the same walk, the unlink, the node back to the pool). Both halves walk the n
// keys once, so each costs about half the pair; pausing the timer between them would cost more
// than either.
void BM_ListInsertRemovePair(benchmark::State &state)
{
    std::vector<std::string> keys = makeKeys(static_cast<int>(state.range(0)));
    RequestList *list = listOf(keys);
    char fresh[] = "fresh";
    for (auto _ : state) {
        GUI_listPut(list, fresh, fresh);
        GUI_listRemove(list, fresh);
    }
    GUI_freeRequestList(list);
}
BENCHMARK(BM_ListInsertRemovePair)->Arg(1)->Arg(20)->Arg(100);

// The form the engine uses: a string list that copies name and value and frees them on removal.
void BM_StringListSetRemove(benchmark::State &state)
{
    RequestList *list = GUI_newStringList();
    for (int i = 0; i < 20; i++)
        GUI_listSet(list, ("param" + std::to_string(i)).c_str(), "value");
    for (auto _ : state) {
        GUI_listSet(list, "fresh", "value");
        GUI_listRemove(list, "fresh");
    }
    GUI_freeRequestList(list);
}
BENCHMARK(BM_StringListSetRemove);

std::string request20()
{
    std::string text = "card=dirlist&event=KEY_Select&href=kvxml://dir/list&target=app";
    for (int i = 4; i < 20; i++)
        text += "&entity" + std::to_string(i) + "=value number " + std::to_string(i);
    return text;
}

// Parses a 20-parameter request into a new list and drops it, as one request costs the engine.
void BM_ParseQueryString20(benchmark::State &state)
{
    std::string text = request20();
    for (auto _ : state) {
        RequestList *list = GUI_newStringList();
        GUI_parseQueryString(text.c_str(), list);
        benchmark::DoNotOptimize(GUI_listFirstValue(list));
        GUI_freeRequestList(list);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseQueryString20);

} // namespace
