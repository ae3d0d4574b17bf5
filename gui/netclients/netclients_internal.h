/*
 * What the network clients' tests may change: how long a wait may last on the GUI thread (the
 * stuck watchdog ends the program when that thread is held for ten seconds), and how the clients
 * tell that they run on it.
 */
#pragma once

struct NetcTuning {
    int guiWaitLimitMs;       /* handset milliseconds */
    bool (*onGuiThread)();
};

/* Null restores the defaults. */
void NETC_setTuning(const NetcTuning *tuning);
const NetcTuning &NETC_tuning();
/* Milliseconds of real time that a wait on the caller's thread may last; -1 for no limit. */
int NETC_waitLimitMs();
