/*
 * What the call-log module shares between its list operations and its file format. Private to the
 * library.
 */
#pragma once
#include "kyru/calllog.h"

#include <string>

/* The version line and one line per slot, all 99, as the file holds them. */
std::string cid_format_file(const CidList &list);

/* Parses a file's text into list (cleared first). True when the file is whole as its format
 * requires: the version line with major version 6 and newest not equal to first free, and exactly
 * one line for each of the 99 slots. The links are not checked here (cid_check_links). */
bool cid_parse_file(const char *text, size_t length, CidList *list, std::string *why);

/* Checks the links of a list: newest, first free and every next inside -1..98, both chains free of
 * cycles and of each other, and each slot's in-use flag agreeing with its chain. Slots that neither
 * chain reaches are added to the free chain, cleared (the count of them goes to *orphans). False
 * when the list cannot be trusted; *why says why. */
bool cid_check_links(CidList *list, int *orphans, std::string *why);

/* The number of entries on the chain from the newest, at most 99 (a broken chain counts as far as
 * it is sound). */
int cid_chain_length(const CidList &list);

/* Writes the list's whole file so that a power cut leaves either the old file or the new one: a new
 * file, flushed to the medium, renamed over the old one. Sets the versions to 6 and 1 and the
 * rewrite request to 0. handsetPath is mapped into the sandbox root. 0, or -1 (logged). */
int cid_write_file(const std::string &handsetPath, CidList *list);
