/*
 * Messages to the GUI and small operations for card markup that every process may use.
 */
#ifndef KYRU_GUIMSG_H
#define KYRU_GUIMSG_H

#include "kyru/export.h"

KYRU_BEGIN_DECLS

/* For text that starts at an ampersand: 0 when it begins an escape the card markup accepts
 * ("&amp;", "&quot;", "&gt;", "&lt;", "&nbsp;", "&apos;", or "&#" closed by a ';' before any
 * further '&'), else 1. */
KYRU_API int IsInvalidEscapeSeq(const char *text);

KYRU_END_DECLS

#endif
