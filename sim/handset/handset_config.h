/*
 * The table behind `handset config`: each configuration group the tool knows, with its record
 * size, its getter and setter, and its fields by offset and kind. A field named with "#" repeats
 * (count times, stride bytes apart) and "#" stands for its index. Most groups store a changed
 * record whole through their setter; fields with their own apply function (the status fields) are
 * stored through that instead, from the record as changed by the tool.
 */
#pragma once
#include <cstddef>
#include <cstdint>

enum ConfigFieldKind {
    CF_I32,   /* int32, decimal */
    CF_U32,   /* uint32, decimal */
    CF_HEX32, /* uint32 shown in hex (flag words) */
    CF_U16,
    CF_U8,
    CF_TEXT,  /* NUL-terminated text within size bytes; at most size - 1 characters are stored */
    CF_IP,    /* IPv4 address, first octet in the most significant byte */
    CF_MAC,   /* 6 bytes, shown 00:11:22:33:44:55 */
    CF_FLOAT,
    CF_BIT,   /* one bit (mask) of the uint32 at offset, 0 or 1 */
};

struct ConfigField;
/* Stores one field of a changed record; 1 on success, 0 when the setter failed. */
typedef int (*ConfigApply)(const uint8_t *record, const ConfigField &field, int index);

struct ConfigField {
    const char *name;
    size_t offset;
    ConfigFieldKind kind;
    size_t size;            /* CF_TEXT: the field's bytes */
    int count;              /* repeated fields; 0 or 1 for one */
    size_t stride;
    uint32_t mask;          /* CF_BIT */
    bool secret;            /* left out of a group's listing; shown when asked for by name */
    ConfigApply apply;      /* null: the group's setter stores the whole record */
};

struct ConfigGroup {
    const char *name;
    size_t size;
    int (*get)(void *record);
    int (*set)(const void *record); /* null: only fields with an apply function can be set */
    const ConfigField *fields;
    size_t fieldCount;
};

/* The groups that exist in this model only (none in the model without Bluetooth). */
const ConfigGroup *handset_model_groups(size_t *count);

template <typename T, int (*Get)(T *)> int configGetAs(void *record) { return Get(static_cast<T *>(record)); }
template <typename T, int (*Set)(const T *)> int configSetAs(const void *record)
{
    return Set(static_cast<const T *>(record));
}

#define CF_FIELD(T, member, kind) {#member, offsetof(T, member), kind, sizeof(((T *)nullptr)->member), 1, 0, 0, false, nullptr}
#define CF_TEXTF(T, member) CF_FIELD(T, member, CF_TEXT)
