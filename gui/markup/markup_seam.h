/*
 * The markup parser and deck store calls the engine spine makes (their module declares them once
 * it lands; until then markup_seam.cpp stands in).
 */
#pragma once
#include <cstdint>

#include "gui/engine/reqlist.h"

/* Scans text (textMode 1, up to '<') with its escapes decoded into buffer; returns its length. */
int MKP_scanText(const char **cursor, char *buffer, int size, int textMode, RequestList *entities);
/* Parses one element from *cursor with grammar record `record` as context; 1 when closed properly. */
int MKP_parseElement(const char **cursor, int record, RequestList *entities);
void MKP_initDeckStore();
const char *MKP_findCard(const char *deck, const char *card);
/* The compiled grammar. */
const uint8_t *MKP_grammar();
extern bool MKP_keepLineFeeds;
extern bool MKP_keepWhitespace;
extern char *MKP_tokenBuffer;
extern int MKP_tokenBufferSize;
