/* The character set the user-interface settings name for the user's language ("" when none). */
#pragma once

const char *LANG_getCharsetName();
