// The Bluetooth library of a PC: every call is one frame to the manager stand-in and its reply;
// the registered callback gets the manager's events on a thread of the library. A manager that is
// not there or does not answer within kAnswerMs fails the call with BT_ERR_NO_MANAGER, so no
// caller waits longer than that.
#include "platform/bt/bt_wire.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Calls and events travel on separate connections: one socket shared by all calls, opened on
// demand and kept until an exchange fails, and one socket per event subscription, read by its own
// detached thread. A bt_ function packs its arguments into a fixed-size frame and passes it to
// call, which overwrites that frame with the reply, so results are read from it afterwards. The
// callback runs with neither lock held, so it may make calls or register again itself.
constexpr int kAnswerMs = 2000;

// The two locks are never held together, so a call waiting for its reply does not hold up a
// registration or the end of an event thread.
struct Library {
    std::mutex callLock;
    int callFd = -1;        /* under callLock */
    std::mutex eventLock;
    int eventFd = -1;       /* the subscription the event thread reads */
};
Library lib;

int connectManager()
{
    std::string path = kyru_path(BT_MANAGER_SOCKET);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminating NUL has to fit as well: with the 108 bytes Linux gives sun_path, 107
    // characters is the longest path accepted.
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int rc;
    do
        rc = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        kyru_close(fd);
        return -1;
    }
    return fd;
}

/* One whole frame within the time left (timeoutMs < 0: no limit). */
bool readFrame(int fd, BtWireFrame *f, int timeoutMs)
{
    // The deadline is fixed once for the whole frame, so a reply arriving in pieces gets no extra
    // time: if the first piece takes 1500 of 2000 ms, 500 remain for the rest.
    int64_t deadline = kyru_real_ms() + timeoutMs;
    size_t got = 0;
    auto *bytes = reinterpret_cast<uint8_t *>(f);
    while (got < sizeof *f) {
        int64_t left = timeoutMs < 0 ? -1 : deadline - kyru_real_ms();
        if (timeoutMs >= 0 && left <= 0)
            return false;
        if (kyru_poll_one(fd, POLLIN, left) <= 0)
            return false;
        ssize_t n = kyru_read_retry(fd, bytes + got, sizeof *f - got);
        // Zero means the peer closed the connection; a frame cut off there counts as failed,
        // though f may already be partly overwritten.
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

/* The whole frame; a manager that went away is an error here, never a SIGPIPE for the caller. */
bool sendFrame(int fd, const BtWireFrame *f)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(f);
    size_t done = 0;
    while (done < sizeof *f) {
        // A stream socket may accept only part of the frame, so the loop continues from the bytes
        // already taken.
        ssize_t n = send(fd, bytes + done, sizeof *f - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// The caller holds callLock. Resetting the descriptor to -1 is what makes the next call connect
// again.
void closeCallConnection()
{
    if (lib.callFd >= 0)
        kyru_close(lib.callFd);
    lib.callFd = -1;
}

/* Sends the call and waits for its reply in place; the result of the call. */
int call(BtWireFrame *f)
{
    f->kind = BT_WIRE_CALL;
    // Held from sending to reply, so one exchange is under way at a time and a second thread waits
    // here for its turn.
    std::lock_guard<std::mutex> hold(lib.callLock);
    if (lib.callFd < 0)
        lib.callFd = connectManager();
    if (lib.callFd < 0)
        return BT_ERR_NO_MANAGER;
    // Kept aside because the reply is read into the same frame and replaces the op that was sent.
    int32_t op = f->op;
    if (!sendFrame(lib.callFd, f) || !readFrame(lib.callFd, f, kAnswerMs) ||
        f->kind != BT_WIRE_REPLY || f->op != op) {
        // A late reply must not answer the next call: start that one on a new connection.
        closeCallConnection();
        return BT_ERR_NO_MANAGER;
    }
    return f->result;
}

// The frame starts zeroed, so unused arguments, texts and record bytes go out as zero. Arguments
// beyond BT_WIRE_ARGS are dropped silently, so a call with more needs a larger frame.
BtWireFrame frameOf(int op, std::initializer_list<int32_t> args = {})
{
    BtWireFrame f{};
    f.op = op;
    int i = 0;
    for (int32_t a : args)
        if (i < BT_WIRE_ARGS)
            f.args[i++] = a;
    return f;
}

// A null text leaves the slot zeroed, which reads as an empty string.
void putText(BtWireFrame *f, int slot, const char *text)
{
    if (text)
        kyru_field_put(f->text[slot], sizeof f->text[slot], text, false); // a full field has no terminator
}

int simpleCall(int op, std::initializer_list<int32_t> args = {})
{
    BtWireFrame f = frameOf(op, args);
    return call(&f);
}

// Event 17 is tested in byte 2, bit 1. The range check comes first because the number arrives from
// the socket and would otherwise index outside the four mask bytes.
bool wanted(const uint8_t *mask, int event)
{
    if (event < 0 || event >= BT_EVENT_MASK_BYTES * 8)
        return false;
    return (mask[event / 8] >> (event % 8)) & 1;
}

// On failure the record is cleared, so the caller never sees stale data. To walk the database,
// pass 0 first and then the id of each record returned, until the result is no longer BT_OK.
int deviceCall(int op, uint32_t previous, BtDeviceRecord *out)
{
    BtWireFrame f = frameOf(op, {int32_t(previous)});
    int rc = call(&f);
    if (out) {
        if (rc == BT_OK)
            memcpy(out, f.record, sizeof *out);
        else
            memset(out, 0, sizeof *out);
    }
    return rc;
}

// Owns fd and closes it at the end. The wait has no time limit, so the loop ends only when the
// connection closes, fails or is shut down by a newer registration.
void runEvents(int fd, BtEventCallback callback, std::array<uint8_t, BT_EVENT_MASK_BYTES> mask)
{
    BtWireFrame f{};
    while (readFrame(fd, &f, -1)) {
        if (f.kind != BT_WIRE_EVENT)
            continue;
        BtEventRecord ev{};
        memcpy(&ev, f.record, sizeof ev);
        if (wanted(mask.data(), ev.event))
            callback(&ev);
    }
    {
        // The shared descriptor is cleared before the close, so a registration cannot shut down a
        // number the system has since reused. If a newer subscription has already replaced it,
        // that one is left alone.
        std::lock_guard<std::mutex> hold(lib.eventLock);
        if (lib.eventFd == fd)
            lib.eventFd = -1;
    }
    kyru_close(fd);
    // This also runs when a newer registration ended the connection, so a callback must accept
    // null.
    callback(nullptr); // the manager went away
}

} // namespace

extern "C" {

int bt_client_init(const char *model)
{
    BtWireFrame f = frameOf(BT_OP_INIT);
    putText(&f, 0, model);
    return call(&f);
}

int bt_register_event_callback(BtEventCallback callback, const uint8_t mask[BT_EVENT_MASK_BYTES])
{
    if (!callback || !mask)
        return BT_ERR_FAILED;
    int fd = connectManager();
    if (fd < 0)
        return BT_ERR_NO_MANAGER;
    // Sent directly rather than through call, which would mark it as a call and use the shared
    // connection.
    BtWireFrame f = frameOf(0);
    f.kind = BT_WIRE_SUBSCRIBE;
    memcpy(f.record, mask, BT_EVENT_MASK_BYTES);
    // Events sent after the manager's answer reach this connection: none of a later call is lost.
    if (!sendFrame(fd, &f) || !readFrame(fd, &f, kAnswerMs) || f.kind != BT_WIRE_REPLY) {
        kyru_close(fd);
        return BT_ERR_NO_MANAGER;
    }
    // The thread outlives this function, so it gets its own copy rather than the caller's pointer.
    std::array<uint8_t, BT_EVENT_MASK_BYTES> copy{};
    memcpy(copy.data(), mask, copy.size());
    {
        std::lock_guard<std::mutex> hold(lib.eventLock);
        // Shut down but not closed: this wakes the old thread from its wait, and that thread
        // closes the descriptor itself.
        if (lib.eventFd >= 0)
            shutdown(lib.eventFd, SHUT_RDWR); // the older subscription's thread ends
        lib.eventFd = fd;
    }
    std::thread(runEvents, fd, callback, copy).detach();
    return BT_OK;
}

// When the manager cannot be asked, the state reads as idle and the return value tells the
// difference.
int bt_get_btman_state(int *state)
{
    BtWireFrame f = frameOf(BT_OP_MANAGER_STATE);
    int rc = call(&f);
    if (state)
        *state = rc == BT_OK ? f.args[0] : BT_MANAGER_IDLE;
    return rc;
}

int bt_start(const char *name, uint32_t classOfDevice, int mode, int *result)
{
    BtWireFrame f = frameOf(BT_OP_START, {int32_t(classOfDevice), mode});
    putText(&f, 0, name);
    int rc = call(&f);
    if (result)
        *result = rc;
    return rc;
}

// The timeout is only passed on to the manager; the wait for the reply is still bounded by
// kAnswerMs.
int bt_stop(int timeoutUs) { return simpleCall(BT_OP_STOP, {timeoutUs}); }

int bt_start_service(int service, const char *name, const char *description, int option)
{
    BtWireFrame f = frameOf(BT_OP_START_SERVICE, {service, option});
    putText(&f, 0, name);
    putText(&f, 1, description);
    return call(&f);
}

int bt_stop_service(int service) { return simpleCall(BT_OP_STOP_SERVICE, {service}); }
int bt_perform_inquiry(int seconds, int maxDevices, int mode)
{
    return simpleCall(BT_OP_INQUIRY, {seconds, maxDevices, mode});
}
int bt_cancel_inquiry(void) { return simpleCall(BT_OP_CANCEL_INQUIRY); }
int bt_request_device_name(uint32_t device) { return simpleCall(BT_OP_REQUEST_NAME, {int32_t(device)}); }
int bt_pair(uint32_t device) { return simpleCall(BT_OP_PAIR, {int32_t(device)}); }
int bt_unpair(uint32_t device) { return simpleCall(BT_OP_UNPAIR, {int32_t(device)}); }

int bt_pin_code_req_reply(uint32_t device, const char *pin)
{
    BtWireFrame f = frameOf(BT_OP_PIN_REPLY, {int32_t(device)});
    putText(&f, 0, pin);
    return call(&f);
}

int bt_pin_code_req_neg_reply(uint32_t device) { return simpleCall(BT_OP_PIN_NEG_REPLY, {int32_t(device)}); }
int bt_save_device_database(void) { return simpleCall(BT_OP_SAVE_DATABASE); }

int bt_get_next_device_info(uint32_t previous, BtDeviceRecord *out)
{
    return deviceCall(BT_OP_NEXT_DEVICE, previous, out);
}

int bt_get_last_connected_device_info(BtDeviceRecord *out) { return deviceCall(BT_OP_LAST_CONNECTED, 0, out); }

// Both ids are zero unless the call succeeds, and either pointer may be null.
int bt_get_service_link(uint32_t *link, uint32_t *device)
{
    BtWireFrame f = frameOf(BT_OP_SERVICE_LINK);
    int rc = call(&f);
    if (link)
        *link = rc == BT_OK ? uint32_t(f.args[0]) : 0;
    if (device)
        *device = rc == BT_OK ? uint32_t(f.args[1]) : 0;
    return rc;
}

int bt_create_service_link(uint32_t device, int service)
{
    return simpleCall(BT_OP_CREATE_SERVICE_LINK, {int32_t(device), service});
}
int bt_disconnect_service_link(uint32_t link) { return simpleCall(BT_OP_DISCONNECT_SERVICE_LINK, {int32_t(link)}); }
int bt_create_audio_link(uint32_t link) { return simpleCall(BT_OP_CREATE_AUDIO_LINK, {int32_t(link)}); }
int bt_disconnect_audio_link(uint32_t link) { return simpleCall(BT_OP_DISCONNECT_AUDIO_LINK, {int32_t(link)}); }
int bt_set_auto_reconnect_params(uint32_t link, int tries, int interval)
{
    return simpleCall(BT_OP_AUTO_RECONNECT, {int32_t(link), tries, interval});
}
int bt_sniff_enable(uint32_t device, int attempts, int maxInterval, int minInterval, int timeout)
{
    return simpleCall(BT_OP_SNIFF, {int32_t(device), attempts, maxInterval, minInterval, timeout});
}

int bt_set_friendly_name(uint32_t device, const char *name)
{
    BtWireFrame f = frameOf(BT_OP_FRIENDLY_NAME, {int32_t(device)});
    putText(&f, 0, name);
    return call(&f);
}

int bt_hfg_notify_battery(int level) { return simpleCall(BT_OP_NOTIFY_BATTERY, {level}); }
int bt_hfg_notify_signal(int bars) { return simpleCall(BT_OP_NOTIFY_SIGNAL, {bars}); }
int bt_hfg_set_inband_ringtone(int on) { return simpleCall(BT_OP_INBAND_RING, {on}); }
}
