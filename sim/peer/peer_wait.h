#pragma once
/* A stand-in's wait for what its own threads record: with a limit in milliseconds, or none when the
 * limit is negative (a log writer that sleeps until there is something to write). */

#include <chrono>
#include <condition_variable>
#include <mutex>

template <class Done>
void peer_waitUntil(std::condition_variable &changed, std::unique_lock<std::mutex> &hold, int limitMs, Done done)
{
    if (limitMs < 0)
        changed.wait(hold, done);
    else
        changed.wait_for(hold, std::chrono::milliseconds(limitMs), done);
}
