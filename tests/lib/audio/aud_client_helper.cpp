// A process that sends one audio request and exits, so that tests can give it the process name they
// need (argv[0]). Its log lines go to standard output.
#include "kyru/audio.h"
#include "platform/log.h"

#include <cstdio>

namespace {
void printLine(int, const char *text, void *) { printf("%s", text); }
} // namespace

int main()
{
    kyru_log_set_capture(printLine, nullptr);
    AUD_handleEvent("AUD_SetState", 1, 2, 3);
    fflush(stdout);
    return 0;
}
