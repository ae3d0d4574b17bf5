// The gui program: the handset's user-interface process. It takes no arguments and runs until
// SIGTERM.
#include "gui/runtime/runtime.h"

int main() { GUI_main(); }
