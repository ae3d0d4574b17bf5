/*
 * The document of all decks built into the program (NUL-terminated): the applications' cards,
 * generated from the deck files of gui/engine/deck. The engine hands it to the deck store at its start.
 */
#pragma once
#include <cstddef>

extern const char CompiledDeck[];
extern const size_t CompiledDeckLength;
