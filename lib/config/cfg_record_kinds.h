/*
 * What the whole-record copies need to know of each settings record: where it lives in the block,
 * its size, the change it is announced as, and its validator with the line logged when that fails.
 */
#pragma once
#include <cstddef>

struct CfgRecordKind {
    int type;                     /* CfgDataType */
    size_t offset;                /* in the block */
    size_t size;
    int event;                    /* ConfigEventId announced on change, -1 for none */
    const char *failureMessage;   /* printf form with one %s: the text of the failed check */
    int (*validate)(const void *record); /* the failed check's number, 0 when it passes; null:
                                          * the record has a setter of its own */
};

/* The records that only one model has (null for a type this model does not know). */
const CfgRecordKind *cfg_model_record_kind(int type);
