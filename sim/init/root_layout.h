// The folders and device files of a fresh sandbox root.
#pragma once
#include <string>

/* Creates the handset's folders and the stand-in devices under root. Returns 0, or -1 with a
 * message on standard error. */
int kyru_layout_root(const std::string &root);
