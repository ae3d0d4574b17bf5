// Test programs that start the engine without GUI_main: the engine is handed what it asks of the
// applications, the services and the runtime as the program hands it at start-up. A program that
// replaces one of those functions with a fake of its own (a definition of the program wins over
// the library's) registers its fake this way too.
#pragma once

#include "gui/runtime/runtime.h"

/* Before the engine's start; more than once does no harm. */
inline void registerEngineHooks() { GUI_registerEngineHooks(); }
