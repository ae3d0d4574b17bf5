/*
 * The gui program's one list type: a circular doubly linked list of key/value pairs with three
 * callbacks chosen at creation. It holds parsed requests, application parameters, the deck store,
 * the application and listener lists, pending HTTP requests and element instances. Nodes come from
 * a pool; a second pool hands out 28-byte records. Also the string hash and the query-string parser.
 */
#pragma once
#include <cstdint>

struct RequestListNode {
    RequestListNode *previous;
    RequestListNode *next;
    void *key;
    void *value;
};

typedef int (*RequestListCompare)(const void *wanted, const void *nodeKey);
typedef void (*RequestListFree)(void *p);

/* The head shares the node's first two links, so a node's neighbour may be the head itself. */
struct RequestList {
    RequestListNode *previous;
    RequestListNode *next;
    RequestListCompare compare;
    RequestListFree freeKey;
    RequestListFree freeValue;
};

/* An iterator: a pool node whose key holds the list and whose value the current node. */
typedef RequestListNode RequestListIter;

RequestList *GUI_newRequestList(RequestListCompare compare, RequestListFree freeKey, RequestListFree freeValue);
RequestList *GUI_newStringList();
void GUI_freeRequestList(RequestList *list);
RequestListNode *GUI_listFind(RequestList *list, const void *key);
void *GUI_listGet(RequestList *list, const void *key);
void GUI_listPut(RequestList *list, void *key, void *value);
void GUI_listSet(RequestList *list, const char *name, const char *value);
void GUI_listRemove(RequestList *list, const void *key);
void GUI_listAddValue(RequestList *list, void *value);
void GUI_listPushValue(RequestList *list, void *value);
void *GUI_listPopValue(RequestList *list);
void *GUI_listFirstValue(RequestList *list);
void *GUI_listSecondValue(RequestList *list);
RequestListIter *GUI_listIterBegin(RequestList *list);
int GUI_listIterAtEnd(RequestListIter *iter);
void GUI_listIterNext(RequestListIter *iter);
void *GUI_listIterKey(RequestListIter *iter);
void *GUI_listIterValue(RequestListIter *iter);
void GUI_listIterEnd(RequestListIter *iter);
int GUI_listSamePointer(const void *a, const void *b);
void GUI_listNoFree(void *p);
void *GUI_lockHook(void *p);
void *GUI_unlockHook(void *p);

/* Record pool of small records (message-listener nodes, element instances): seven words, 28 bytes
 * on the handset. The records hold pointers, so a word is pointer-sized here and every record is
 * pointer-aligned; callers check their record fits with static_assert(sizeof(T) <= GUI_POOL_RECORD_SIZE). */
struct GuiPoolRecord {
    void *words[7];
};
enum { GUI_POOL_RECORD_SIZE = sizeof(GuiPoolRecord) };
/* The static records GUI_initEngine hands over: an array of `count` GuiPoolRecord. */
void GUI_poolSeed(void *records, int count);
void *GUI_poolAlloc();
void GUI_poolFree(void *record);

/* What the pools hold, for tests and benchmarks: blocks taken from the system and records free. */
struct GuiPoolStats {
    int nodeBlocks;
    int nodesFree;
    int recordBlocks;
    int recordsFree;
};
void GUI_poolStats(GuiPoolStats *stats);

uint32_t GUI_stringHash(const void *bytes, uint16_t n);
void GUI_parseQueryString(const char *text, RequestList *list);
