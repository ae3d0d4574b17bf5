// The gui program: the handset's user-interface process. It takes no arguments and runs until
// SIGTERM.
#include "gui/runtime/runtime.h"
#include "platform/log.h"
#include "platform/watched_file.h"

// The library's lines and the program's go through one log client: the program's (exported by
// name, see platform/log.h).
extern "C" __attribute__((visibility("default"))) void kyru_process_log_line(int priority, const char *text)
{
    kyru_log_line_here(priority, text);
}

// The library's device calls and the program's look at the stand-ins' file changes through one
// copy (see platform/watched_file.h): a one-second tick looks once for all of them.
extern "C" __attribute__((visibility("default"))) const KyruWatchedOps *kyru_process_watched_files()
{
    return kyru_watched_here();
}

int main() { GUI_main(); }
