/*
 * Stand-in for the handset's event manager, as a library that runs in a test's own process (on a
 * thread) or inside the kyru-evmgr program. It serves the subscribers' stream socket
 * /var/tmp/evmgrsoc, answers "EVMGR_REG" as scripted, broadcasts scripted events of every class,
 * reads the event FIFO /var/tmp/evmgrque and records every event it receives there (in memory and
 * in <root>/sim/log/evmgr.log), and owns the block GEvmgrVar, created and removed through the
 * library's own calls.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct EvmgrSimOptions {
    bool createBlock = true;  /* create GEvmgrVar at start, remove it at stop */
    bool rebroadcast = true;  /* events read on the FIFO go out to every subscriber */
    bool controlFifo = false; /* read command lines from <root>/sim/evmgr.ctl (the program) */
};

/* How the manager answers "EVMGR_REG". */
enum EvmgrSimRegMode {
    EVSIM_REG_ACK,     /* one non-acknowledging event per registration first (framesBefore), then the ack */
    EVSIM_REG_SILENT,  /* never answers */
    EVSIM_REG_GARBAGE, /* answers with a header whose count is negative */
    EVSIM_REG_CLOSE,   /* closes the connection */
};

/* How a broadcast frame is written. */
enum EvmgrSimStyle {
    EVSIM_WHOLE, /* one write */
    EVSIM_SPLIT, /* header and payload in small pieces with pauses, as a busy kernel may deliver them */
};

struct EvmgrSimEvent {
    int32_t id;
    std::vector<int32_t> words;
};

/* 0 when the socket and the FIFO are up; -1 otherwise (nothing left running). */
int evmgr_sim_start(const EvmgrSimOptions &options = EvmgrSimOptions());
/* Closes every connection, removes the socket, the FIFO and (when created) the block. */
void evmgr_sim_stop();
bool evmgr_sim_running();

void evmgr_sim_script_registration(EvmgrSimRegMode mode, int framesBefore = 0);
size_t evmgr_sim_registrations();

size_t evmgr_sim_clients();
bool evmgr_sim_wait_clients(size_t count, int timeoutMs);
/* Closes every subscriber's connection, as a manager that restarts would. */
void evmgr_sim_drop_clients();

/* Sends an event to every subscriber. Returns the number of subscribers written to. */
int evmgr_sim_broadcast(int32_t id, const std::vector<int32_t> &words, EvmgrSimStyle style = EVSIM_WHOLE);
/* Sends raw bytes (garbage) to every subscriber. */
int evmgr_sim_broadcast_raw(const void *bytes, size_t n);
/* Event classes by name: ac, battery, charging, usb, dock, headset, config, network. 0 if unknown. */
int32_t evmgr_sim_class_of(const char *name);
/* The block's words as the manager last wrote them (from the block itself); false without a block. */
bool evmgr_sim_block_word(int offset, int32_t *value);

/* Events read on the FIFO, in order. */
std::vector<EvmgrSimEvent> evmgr_sim_received();
bool evmgr_sim_wait_received(size_t count, int timeoutMs);

/* The command a control line asks for, for the program ("event NAME W...", "raw ID W...",
 * "drop"). Returns 0 when understood. */
int evmgr_sim_command(const std::string &line);
/* The control FIFO's real path. */
std::string evmgr_sim_control_path();
