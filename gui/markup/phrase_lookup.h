/*
 * The dictionary lookups of the library that the markup uses (the library's GUI-block header
 * declares them the same way once it lands; this one goes then). Both fill a 96-byte buffer and
 * return it.
 */
#pragma once

extern "C" {
char *GUI_lookupPhrase(const char *text, char *buffer);
char *GUI_lookupPhraseByIndex(int index, char *buffer);
}
