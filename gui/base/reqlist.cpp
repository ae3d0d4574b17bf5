/*
 * Keyed lists and pools of the gui program.
 *
 * Every list of the card engine (parsed requests, application parameters, the deck store, the
 * listener chains, pending HTTP requests, element instances) is a RequestList: a circle of nodes
 * through a head, with the callbacks that compare and free keys and values chosen at creation.
 * Requests are parsed and dropped many times a second, so nodes and small records come from pools
 * that grow in blocks of 30 and never give memory back: after the first use a request list costs no
 * allocation per node.
 *
 * Ownership: a list owns the keys and values put into it and frees them with its callbacks when a
 * node is dropped or a value replaced; a key that is also its node's value is freed once.
 */
#include "gui/base/reqlist.h"

#include "gui/base/strutil.h"
#include "platform/log.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

/* The links of nodes and of list heads, reached through one type that may alias both, because the
 * head stands in for a node at both ends of the circle. Only the links of a head are ever touched
 * through it: its remaining words are the callbacks, not a key and a value. */
struct __attribute__((may_alias)) Link {
    Link *previous;
    Link *next;
    void *key;
    void *value;
};
static_assert(sizeof(Link) == sizeof(RequestListNode));
static_assert(offsetof(Link, key) == offsetof(RequestListNode, key));
static_assert(offsetof(Link, value) == offsetof(RequestListNode, value));
static_assert(offsetof(RequestList, previous) == offsetof(Link, previous));
static_assert(offsetof(RequestList, next) == offsetof(Link, next));

constexpr int NODES_PER_BLOCK = 30;
constexpr int RECORDS_PER_BLOCK = 30;
constexpr size_t QUERY_NAME_MAX = 254;

/* Lists are built on the thread that posts them (a library's callback thread may post a request),
 * so the shared free lists are taken and given back under one lock. */
struct PoolState {
    std::mutex lock;
    Link freeNodes;    /* circular free list of nodes; links to itself when empty (or not yet set) */
    void *freeRecords; /* singly linked through each record's first word */
    int nodeBlocks;
    int nodesFree;
    int recordBlocks;
    int recordsFree;
};

PoolState pools;

/* Brackets every list operation; the hooks do nothing because each list has one user at a time. */
struct ListHooks {
    explicit ListHooks(void *list) : list(GUI_lockHook(list)) {}
    ~ListHooks() { GUI_unlockHook(list); }
    void *list;
};

Link *asLink(RequestList *list) { return reinterpret_cast<Link *>(list); }
Link *asLink(RequestListNode *node) { return reinterpret_cast<Link *>(node); }
RequestListNode *asNode(Link *link) { return reinterpret_cast<RequestListNode *>(link); }

void makeEmptyCircle(Link *head)
{
    head->previous = head;
    head->next = head;
}

bool circleIsEmpty(Link *head) { return head->next == head; }

void insertAfter(Link *n, Link *x)
{
    x->previous = n;
    x->next = n->next;
    n->next = x;
    x->next->previous = x;
}

void unlink(Link *x)
{
    x->next->previous = x->previous;
    x->previous->next = x->next;
    x->previous = nullptr;
    x->next = nullptr;
}

Link *freeNodeList()
{
    if (!pools.freeNodes.next)
        makeEmptyCircle(&pools.freeNodes);
    return &pools.freeNodes;
}

bool growNodePool()
{
    Link *block = static_cast<Link *>(malloc(NODES_PER_BLOCK * sizeof(Link)));
    if (!block) {
        kyru_syslog(LOG_ERR, "list node pool: out of memory\n");
        return false;
    }
    Link *head = freeNodeList();
    for (int i = 0; i < NODES_PER_BLOCK; i++)
        insertAfter(head->previous, &block[i]);
    pools.nodeBlocks++;
    pools.nodesFree += NODES_PER_BLOCK;
    return true;
}

Link *takeNode()
{
    std::lock_guard<std::mutex> g(pools.lock);
    Link *head = freeNodeList();
    if (circleIsEmpty(head) && !growNodePool())
        return nullptr;
    Link *x = head->next;
    unlink(x);
    pools.nodesFree--;
    memset(static_cast<void *>(x), 0, sizeof *x);
    return x;
}

void giveNode(Link *x)
{
    std::lock_guard<std::mutex> g(pools.lock);
    insertAfter(freeNodeList(), x);
    pools.nodesFree++;
}

void *nextRecordOf(void *record)
{
    void *next;
    memcpy(&next, record, sizeof next);
    return next;
}

void pushRecord(void *record)
{
    memcpy(record, &pools.freeRecords, sizeof pools.freeRecords);
    pools.freeRecords = record;
    pools.recordsFree++;
}

bool growRecordPool()
{
    GuiPoolRecord *block = static_cast<GuiPoolRecord *>(malloc(RECORDS_PER_BLOCK * sizeof(GuiPoolRecord)));
    if (!block) {
        kyru_syslog(LOG_ERR, "record pool: out of memory\n");
        return false;
    }
    /* Pushed from the back, so the block is handed out front to back; its last record ends the chain. */
    for (int i = RECORDS_PER_BLOCK - 1; i >= 0; i--)
        pushRecord(&block[i]);
    pools.recordBlocks++;
    return true;
}

int stringsEqual(const void *wanted, const void *nodeKey)
{
    if (!wanted || !nodeKey)
        return 0;
    return strcmp(static_cast<const char *>(wanted), static_cast<const char *>(nodeKey)) == 0;
}

void freeText(void *p) { free(p); }

Link *findLink(RequestList *list, const void *key)
{
    if (!list || !key)
        return nullptr;
    Link *head = asLink(list);
    for (Link *n = head->next; n != head; n = n->next)
        if (list->compare(key, n->key))
            return n;
    return nullptr;
}

void dropContents(RequestList *list, Link *x)
{
    if (x->key != x->value)
        list->freeKey(x->key);
    list->freeValue(x->value);
}

void removeLink(RequestList *list, Link *x)
{
    unlink(x);
    dropContents(list, x);
    giveNode(x);
}

/* A node holding key and value, linked in behind `after`. */
void insertPair(Link *after, void *key, void *value)
{
    Link *x = takeNode();
    if (!x)
        return; /* logged by the pool; the pair stays with the caller's memory, never freed twice */
    x->key = key;
    x->value = value;
    insertAfter(after, x);
}

/* Replaces the value of an existing node. The given key and the old value are freed unless they
 * live on in the node (as its key or as the new value), so that no live memory is freed and no
 * pointer is freed twice. */
void replaceValue(RequestList *list, Link *n, void *key, void *value)
{
    void *old = n->value;
    bool dropKey = key != n->key && key != value;
    bool dropOld = old != value && old != n->key && !(dropKey && old == key);
    if (dropKey)
        list->freeKey(key);
    if (dropOld)
        list->freeValue(old);
    n->value = value;
}

char *copyText(const char *text, size_t length)
{
    char *copy = static_cast<char *>(GUI_zalloc(length + 1));
    if (copy)
        memcpy(copy, text, length);
    return copy;
}

Link *iterList(RequestListIter *iter) { return static_cast<Link *>(asLink(iter)->key); }
Link *iterCurrent(RequestListIter *iter) { return static_cast<Link *>(asLink(iter)->value); }

} // namespace

RequestList *GUI_newRequestList(RequestListCompare compare, RequestListFree freeKey, RequestListFree freeValue)
{
    RequestList *list = static_cast<RequestList *>(GUI_zalloc(sizeof(RequestList)));
    if (!list)
        return nullptr;
    makeEmptyCircle(asLink(list));
    list->compare = compare ? compare : GUI_listSamePointer;
    list->freeKey = freeKey ? freeKey : GUI_listNoFree;
    list->freeValue = freeValue ? freeValue : GUI_listNoFree;
    return list;
}

RequestList *GUI_newStringList() { return GUI_newRequestList(stringsEqual, freeText, freeText); }

void GUI_freeRequestList(RequestList *list)
{
    if (!list)
        return;
    {
        ListHooks hooks(list);
        Link *head = asLink(list);
        while (!circleIsEmpty(head))
            removeLink(list, head->next);
    }
    free(list);
}

RequestListNode *GUI_listFind(RequestList *list, const void *key)
{
    ListHooks hooks(list);
    return asNode(findLink(list, key));
}

void *GUI_listGet(RequestList *list, const void *key)
{
    ListHooks hooks(list);
    Link *n = findLink(list, key);
    return n ? n->value : nullptr;
}

void GUI_listPut(RequestList *list, void *key, void *value)
{
    if (!list)
        return;
    ListHooks hooks(list);
    if (Link *n = findLink(list, key))
        replaceValue(list, n, key, value);
    else
        insertPair(asLink(list)->previous, key, value);
}

void GUI_listSet(RequestList *list, const char *name, const char *value)
{
    if (!list || !name || !value)
        return;
    char *nameCopy = copyText(name, strlen(name));
    char *valueCopy = copyText(value, strlen(value));
    if (!nameCopy || !valueCopy) {
        free(nameCopy);
        free(valueCopy);
        return;
    }
    GUI_listPut(list, nameCopy, valueCopy);
}

void GUI_listRemove(RequestList *list, const void *key)
{
    ListHooks hooks(list);
    if (Link *n = findLink(list, key))
        removeLink(list, n);
}

void GUI_listAddValue(RequestList *list, void *value)
{
    if (!list)
        return;
    ListHooks hooks(list);
    insertPair(asLink(list)->previous, value, value);
}

void GUI_listPushValue(RequestList *list, void *value)
{
    if (!list)
        return;
    ListHooks hooks(list);
    insertPair(asLink(list), value, value);
}

void *GUI_listPopValue(RequestList *list)
{
    if (!list || circleIsEmpty(asLink(list)))
        return nullptr;
    ListHooks hooks(list);
    Link *first = asLink(list)->next;
    void *value = first->value;
    unlink(first);
    giveNode(first);
    return value;
}

void *GUI_listFirstValue(RequestList *list)
{
    if (!list || circleIsEmpty(asLink(list)))
        return nullptr;
    return asLink(list)->next->value;
}

void *GUI_listSecondValue(RequestList *list)
{
    if (!list || circleIsEmpty(asLink(list)))
        return nullptr;
    Link *second = asLink(list)->next->next;
    return second == asLink(list) ? nullptr : second->value;
}

RequestListIter *GUI_listIterBegin(RequestList *list)
{
    Link *iter = takeNode();
    if (!iter)
        return nullptr;
    iter->key = list;
    iter->value = list ? asLink(list)->next : nullptr;
    return asNode(iter);
}

int GUI_listIterAtEnd(RequestListIter *iter)
{
    if (!iter || !iterList(iter))
        return 1;
    Link *current = iterCurrent(iter);
    return !current || current == iterList(iter);
}

void GUI_listIterNext(RequestListIter *iter)
{
    if (!GUI_listIterAtEnd(iter))
        asLink(iter)->value = iterCurrent(iter)->next;
}

void *GUI_listIterKey(RequestListIter *iter) { return GUI_listIterAtEnd(iter) ? nullptr : iterCurrent(iter)->key; }

void *GUI_listIterValue(RequestListIter *iter)
{
    return GUI_listIterAtEnd(iter) ? nullptr : iterCurrent(iter)->value;
}

void GUI_listIterEnd(RequestListIter *iter)
{
    if (iter)
        giveNode(asLink(iter));
}

int GUI_listSamePointer(const void *a, const void *b) { return a == b; }

void GUI_listNoFree(void *) {}

void *GUI_lockHook(void *p) { return p; }

void *GUI_unlockHook(void *p) { return p; }

void GUI_poolSeed(void *records, int count)
{
    if (!records || count <= 0)
        return;
    GuiPoolRecord *r = static_cast<GuiPoolRecord *>(records);
    std::lock_guard<std::mutex> g(pools.lock);
    for (int i = count - 1; i >= 0; i--)
        pushRecord(&r[i]);
}

void *GUI_poolAlloc()
{
    std::lock_guard<std::mutex> g(pools.lock);
    if (!pools.freeRecords && !growRecordPool())
        return nullptr;
    void *record = pools.freeRecords;
    pools.freeRecords = nextRecordOf(record);
    pools.recordsFree--;
    memset(record, 0, sizeof(GuiPoolRecord));
    return record;
}

void GUI_poolFree(void *record)
{
    if (!record)
        return;
    std::lock_guard<std::mutex> g(pools.lock);
    pushRecord(record);
}

void GUI_poolStats(GuiPoolStats *stats)
{
    if (!stats)
        return;
    std::lock_guard<std::mutex> g(pools.lock);
    stats->nodeBlocks = pools.nodeBlocks;
    stats->nodesFree = pools.nodesFree;
    stats->recordBlocks = pools.recordBlocks;
    stats->recordsFree = pools.recordsFree;
}

uint32_t GUI_stringHash(const void *bytes, uint16_t n)
{
    uint32_t h = 0xA5C3960Fu;
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    if (!p)
        return h;
    for (uint16_t i = 0; i < n; i++) {
        h ^= p[i];
        h = (h << 7) | (h >> 25);
    }
    return h;
}

void GUI_parseQueryString(const char *text, RequestList *list)
{
    if (!text || !list)
        return;
    const char *at = text;
    for (;;) {
        /* A segment without '=' ends the parse: a name never reaches across an '&'. */
        size_t segment = strcspn(at, "=&");
        if (at[segment] != '=')
            return;
        const char *equals = at + segment;
        size_t nameLength = static_cast<size_t>(equals - at);
        if (nameLength > QUERY_NAME_MAX)
            nameLength = QUERY_NAME_MAX;
        const char *valueStart = equals + 1;
        const char *amp = strchr(valueStart, '&');
        size_t valueLength = amp ? static_cast<size_t>(amp - valueStart) : strlen(valueStart);
        char *name = copyText(at, nameLength);
        char *value = copyText(valueStart, valueLength);
        if (!name || !value) {
            free(name);
            free(value);
            return;
        }
        GUI_listPut(list, name, value);
        if (!amp)
            return;
        at = amp + 1;
    }
}
