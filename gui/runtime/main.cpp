// The gui program: the handset's user-interface process. It takes no arguments and runs until
// SIGTERM.
#include "gui/runtime/runtime.h"
#include "platform/log.h"

// The library's lines and the program's go through one log client: the program's (exported by
// name, see platform/log.h).
extern "C" __attribute__((visibility("default"))) void kyru_process_log_line(int priority, const char *text)
{
    kyru_log_line_here(priority, text);
}

int main() { GUI_main(); }
