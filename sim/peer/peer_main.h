// What the stand-in peers' programs share around their own work: the stop signals taken from every
// thread to be waited for with sigwait, and the command FIFO under the sandbox root that a test or
// the `handset` tool writes command lines to.
#pragma once
#include <atomic>
#include <csignal>
#include <cstddef>
#include <string>

/* SIGTERM and SIGINT blocked in the calling thread and every thread it starts later; the set to
 * sigwait for. */
sigset_t sim_block_stop_signals();

/* Makes the FIFO at the handset path and hands each line written to it to runLine, until stopping
 * is set (sim_wake_command_reader ends the wait) or the FIFO fails. A partial line longer than
 * maxPending bytes is dropped. */
void sim_read_command_lines(const char *fifoPath, const std::atomic<bool> &stopping, size_t maxPending,
                            void (*runLine)(const std::string &line));

/* Ends sim_read_command_lines' wait with an empty line, once stopping is set. */
void sim_wake_command_reader(const char *fifoPath);
