// Process-local table that turns object pointers into 32-bit frame words and back.
#include "platform/handle.h"

#include <mutex>
#include <vector>

namespace {

constexpr uint32_t kMaxSlots = 0xFFFF;

struct Slot {
    void *object = nullptr;
    uint16_t generation = 1;
    uint8_t kind = 0;
};

struct HandleTable {
    std::mutex lock;
    std::vector<Slot> slots;
    std::vector<uint32_t> freeSlots;
    unsigned live = 0;
};
HandleTable table;

// The index is stored plus one, so a handle is nonzero even when the generation has wrapped to 0:
// slot 0 in generation 1 gives 0x00010001.
uint32_t makeHandle(uint32_t index, uint16_t generation) { return ((index + 1) << 16) | generation; }

// Call with table.lock held and finish with the result before releasing it: growing the vector may
// move the slots.
Slot *slotOf(uint32_t handle, uint8_t kind)
{
    uint32_t index = (handle >> 16);
    if (index == 0 || index > table.slots.size())
        return nullptr;
    Slot &s = table.slots[index - 1];
    // A freed slot already carries the generation of its next handle, so the null object is what
    // refuses that handle until the slot is filled again.
    if (!s.object || s.generation != uint16_t(handle) || s.kind != kind)
        return nullptr;
    return &s;
}

} // namespace

uint32_t kyru_handle_put(void *p, uint8_t kind)
{
    if (!p)
        return 0;
    std::lock_guard<std::mutex> g(table.lock);
    uint32_t index;
    if (!table.freeSlots.empty()) {
        index = table.freeSlots.back();
        table.freeSlots.pop_back();
    } else {
        // Stops at 65534 slots, so index plus one peaks at 0xFFFE and fits the upper 16 bits.
        if (table.slots.size() >= kMaxSlots - 1)
            return 0;
        index = uint32_t(table.slots.size());
        table.slots.emplace_back();
    }
    Slot &s = table.slots[index];
    s.object = p;
    s.kind = kind;
    table.live++;
    return makeHandle(index, s.generation);
}

void *kyru_handle_take(uint32_t handle, uint8_t kind)
{
    std::lock_guard<std::mutex> g(table.lock);
    Slot *s = slotOf(handle, kind);
    if (!s)
        return nullptr;
    void *p = s->object;
    s->object = nullptr;
    s->generation++; // a stale copy of the handle no longer matches
    table.freeSlots.push_back((handle >> 16) - 1);
    table.live--;
    return p;
}

// The lock covers only the lookup: another thread may take the object as soon as this returns.
void *kyru_handle_peek(uint32_t handle, uint8_t kind)
{
    std::lock_guard<std::mutex> g(table.lock);
    Slot *s = slotOf(handle, kind);
    return s ? s->object : nullptr;
}

unsigned kyru_handle_live()
{
    std::lock_guard<std::mutex> g(table.lock);
    return table.live;
}
