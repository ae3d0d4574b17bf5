// The folders and device files of a fresh sandbox root.
#pragma once
#include <string>

/* Creates the handset's folders and the stand-in devices under root. Returns 0, or -1 with a
 * message on standard error. */
int kyru_layout_root(const std::string &root);

/* The platform's command-line tools that handset processes start, each a copy of the recording
 * stub (sim/tools/tool_stub.cpp) under its path in the root; a tool already there is kept.
 * Returns 0, or -1 with a message on standard error. */
int kyru_layout_tools(const std::string &root, const std::string &stub);
