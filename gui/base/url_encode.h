/*
 * Percent-encoding of the parameters that go into service URLs.
 */
#pragma once

/* A new percent-encoded text, at least 256 bytes (null when memory runs out); the caller frees it. */
char *STR_urlEncode(const char *text);
