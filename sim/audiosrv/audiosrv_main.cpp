// kyru-audiosrv: the audio server stand-in as a process of the sandbox. It serves the request queue,
// writes every request to <root>/sim/log/audio.log ("type T code C bytes N a A b B c C reply L") and
// answers as told, until SIGTERM or SIGINT. Its stream statistics are what the files of
// <root>/sim/dev/audiosrv/ say (audiosrv_sim.h).
//   kyru-audiosrv [--answer on-time|late|never|too-long|twice] [--delay MS] [--extra BYTES]
//                 [--battery TEXT]
#include "sim/audiosrv/audiosrv_sim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace {

bool parseAnswer(const char *name, AudioSrvAnswer *answer)
{
    static const struct {
        const char *name;
        AudioSrvAnswer answer;
    } kinds[] = {{"on-time", AUDIOSRV_ON_TIME}, {"late", AUDIOSRV_LATE},   {"never", AUDIOSRV_NEVER},
                 {"too-long", AUDIOSRV_TOO_LONG}, {"twice", AUDIOSRV_TWICE}};
    for (const auto &k : kinds)
        if (strcmp(name, k.name) == 0) {
            *answer = k.answer;
            return true;
        }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    AudioSrvAnswer answer = AUDIOSRV_ON_TIME;
    int delay = 0;
    int extra = 0;
    for (int i = 1; i < argc; i++) {
        bool more = i + 1 < argc;
        if (more && strcmp(argv[i], "--answer") == 0 && parseAnswer(argv[i + 1], &answer)) {
            i++;
        } else if (more && strcmp(argv[i], "--delay") == 0) {
            delay = atoi(argv[++i]);
        } else if (more && strcmp(argv[i], "--extra") == 0) {
            extra = atoi(argv[++i]);
        } else if (more && strcmp(argv[i], "--battery") == 0) {
            audiosrv_sim_set_battery_text(argv[++i]);
        } else {
            fprintf(stderr, "usage: kyru-audiosrv [--answer on-time|late|never|too-long|twice] [--delay MS] "
                            "[--extra BYTES] [--battery TEXT]\n");
            return 2;
        }
    }
    audiosrv_sim_set_answer(-1, answer, delay, extra);
    audiosrv_sim_use_stream_stat_files(true); // what `handset event stream-stat` sets
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    if (audiosrv_sim_start() < 0) {
        perror("kyru-audiosrv: cannot open the request queue");
        return 1;
    }
    int sig = 0;
    sigwait(&stopSignals, &sig);
    audiosrv_sim_stop();
    return 0;
}
