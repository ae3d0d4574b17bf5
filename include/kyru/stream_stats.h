/*
 * The audio server's statistics of one media stream: the 320-byte answer to the stream-statistics
 * request (AUD_MT_GetStreamStats). The server fills it and the call-statistics page reads it, so
 * both take the layout from here: fixed-width fields, little-endian, at the offsets below; the
 * texts are NUL-padded and need not be terminated when they fill their field.
 */
#ifndef KYRU_STREAM_STATS_H
#define KYRU_STREAM_STATS_H

#include <stddef.h>
#include <stdint.h>

#include "kyru/settings.h"

#define KYRU_STREAM_STATS_BYTES 320
#define KYRU_STREAM_STATS_TEXT 16
#define KYRU_STREAM_STATS_TOS_VALUES 4

typedef struct StreamStats {
    char rcvrCodec[KYRU_STREAM_STATS_TEXT];       /* 0: the codec received, e.g. "G711u" */
    char senderCodec[KYRU_STREAM_STATS_TEXT];     /* 16 */
    int32_t rcvrSizeMs;                           /* 32: packet size received, milliseconds */
    int32_t senderSizeMs;                         /* 36 */
    uint32_t rcvrPackets;                         /* 40 */
    uint32_t senderPackets;                       /* 44 */
    int32_t avgJitter;                            /* 48: milliseconds */
    int32_t maxJitter;                            /* 52 */
    uint32_t rcvrDiscarded;                       /* 56 */
    uint32_t rcvrLostPackets;                     /* 60 */
    char mosLqk[KYRU_STREAM_STATS_TEXT];          /* 64: listening quality, e.g. "4.1000" */
    char avgMosLqk[KYRU_STREAM_STATS_TEXT];       /* 80 */
    char minMosLqk[KYRU_STREAM_STATS_TEXT];       /* 96 */
    char maxMosLqk[KYRU_STREAM_STATS_TEXT];       /* 112 */
    char mosLqkVersion[KYRU_STREAM_STATS_TEXT];   /* 128 */
    char cumConcealRatio[KYRU_STREAM_STATS_TEXT]; /* 144: concealment ratios, e.g. "0.0012" */
    char intConcealRatio[KYRU_STREAM_STATS_TEXT]; /* 160 */
    char maxConcealRatio[KYRU_STREAM_STATS_TEXT]; /* 176 */
    uint32_t concealSecs;                         /* 192 */
    uint32_t sevConcealSecs;                      /* 196 */
    int32_t tos[KYRU_STREAM_STATS_TOS_VALUES];    /* 200: the TOS bytes of the stream's packets */
    uint8_t reserved216[104];
} StreamStats;
KYRU_SIZE_IS(StreamStats, KYRU_STREAM_STATS_BYTES);
KYRU_FIELD_AT(StreamStats, rcvrSizeMs, 32);
KYRU_FIELD_AT(StreamStats, rcvrPackets, 40);
KYRU_FIELD_AT(StreamStats, rcvrLostPackets, 60);
KYRU_FIELD_AT(StreamStats, mosLqk, 64);
KYRU_FIELD_AT(StreamStats, maxConcealRatio, 176);
KYRU_FIELD_AT(StreamStats, concealSecs, 192);
KYRU_FIELD_AT(StreamStats, tos, 200);

#endif
