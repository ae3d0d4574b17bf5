// The Bluetooth manager stand-in: a thread that accepts the library's connections and answers
// their call frames from the state below, one lock for the state and for the event writes.
#include "sim/btmgr/btmgr_sim.h"
#include "platform/bt/bt_wire.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/path.h"
#include "sim/peer/peer_socket.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// How a device reacts when the library asks to pair: ACCEPT and REFUSE settle it inside the call,
// SILENT leaves it open with no event, and PIN asks for a code and waits for the reply.
enum PairMode { PAIR_ACCEPT, PAIR_REFUSE, PAIR_SILENT, PAIR_PIN };
enum { kMaxVolume = 15, kStartVolume = 8, kLinkBase = 0x5000, kStatusFailed = 5, kStatusTimeout = 4 };

// One remote device as the commands script it. The id is never 0, because addDevice refuses that
// value; 0 therefore stands for "none" in Manager's pairing, linkDevice and lastConnected.
struct RemoteDevice {
    uint32_t id = 0;
    uint8_t address[BT_ADDRESS_BYTES] = {};
    uint32_t classOfDevice = 0;
    PairMode mode = PAIR_ACCEPT;
    std::string pin;
    // When true, inquiry results leave the name field zero, so the library learns the name only
    // from a name request, whose answer carries it.
    bool nameOnRequest = false;
    std::string name;
    std::string friendly;
    bool present = true;
    bool paired = false;
    int volume = kStartVolume;
    int mic = kStartVolume;
};

struct Connection {
    int fd;
    bool subscriber;
};

// All state shared between the server thread and the btmgr_sim_ functions. The lock guards it,
// except that listenFd and wakePipe are set before the thread starts and closed after it has been
// joined. Stopping leaves devices, calls and generation as they were, so a later start carries on
// from them.
struct Manager {
    std::mutex lock;
    std::condition_variable changed;
    bool running = false;
    bool service = false;
    bool inquiry = false;
    bool mute = false;
    // How many of the next get_next_device_info calls are answered BT_ERR_AGAIN before the listing
    // works again.
    int againCount = 0;
    uint32_t pairing = 0;       /* the device a pairing is under way with */
    uint32_t link = 0;          /* the service link, 0 for none */
    uint32_t linkDevice = 0;
    bool audio = false;
    // Outlives the link: linkDown does not clear it, so the last connected device can still be
    // asked for while it stays paired.
    uint32_t lastConnected = 0;
    std::map<uint32_t, RemoteDevice> devices;
    std::vector<Connection> connections;
    // Only ever appended to, so a reader may keep an index into it and fetch just the newer
    // entries, as the log writer does.
    std::vector<std::string> calls;
    // Counted up under the lock, but atomic so that btmgr_sim_generation can read it without
    // taking the lock.
    std::atomic<unsigned> generation{0};
    bool waitsEnded = false; /* btmgr_sim_wait_change returns at once: its program is stopping */
    int listenFd = -1;
    int wakePipe[2] = {-1, -1};
    std::thread server;
};
Manager mgr;

constexpr int kListenBacklog = 8;

// This table and the two below it are indexed by operation number and must stay in step. They give
// the name, the number of arguments and the number of texts that describeCall writes; entry 0
// serves numbers outside the range.
const char *const kOpNames[BT_OP_COUNT] = {
    "?", "client_init", "get_btman_state", "start", "stop", "start_service", "stop_service", "perform_inquiry",
    "cancel_inquiry", "request_device_name", "pair", "unpair", "pin_code_req_reply", "pin_code_req_neg_reply",
    "save_device_database", "get_next_device_info", "get_last_connected_device_info", "get_service_link",
    "create_service_link", "disconnect_service_link", "create_audio_link", "disconnect_audio_link",
    "set_auto_reconnect_params", "sniff_enable", "set_friendly_name", "hfg_notify_battery", "hfg_notify_signal",
    "hfg_set_inband_ringtone"};
const int kOpArgs[BT_OP_COUNT] = {0, 0, 0, 2, 1, 2, 1, 3, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0, 2, 1, 1, 1, 3, 5, 1, 1, 1, 1};
const int kOpTexts[BT_OP_COUNT] = {0, 1, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};

std::string fieldText(const char *field, size_t width)
{
    char text[BT_NAME_BYTES + 1];
    kyru_field_get(text, sizeof text, field, width);
    return text;
}

/* ---- events (under the lock) ---- */

void broadcast(const BtEventRecord &ev)
{
    if (mgr.mute)
        return;
    // Zeroed first, so the parts of the frame an event does not use go out as zeros and not as
    // leftover stack bytes.
    BtWireFrame f{};
    f.kind = BT_WIRE_EVENT;
    memcpy(f.record, &ev, sizeof ev);
    for (auto &c : mgr.connections) {
        // A library that does not read its events loses them rather than stopping the manager.
        if (c.subscriber && send(c.fd, &f, sizeof f, MSG_DONTWAIT | MSG_NOSIGNAL) != ssize_t(sizeof f))
            fprintf(stderr, "kyru-btmgr: event %d not delivered\n", ev.event);
    }
}

BtEventRecord eventOf(int event, int status, uint32_t id)
{
    BtEventRecord ev{};
    ev.event = event;
    ev.status = status;
    BT_setEventWord(&ev, BT_EVF_ID, id);
    return ev;
}

// Copies at most width bytes and adds no terminator: a shorter text is ended by the zeros eventOf
// put there, while one that fills the field has none. The caller must pass an offset and width
// that lie inside the record.
void putField(BtEventRecord *ev, int at, const std::string &text, size_t width)
{
    memcpy(reinterpret_cast<uint8_t *>(ev) + at, text.data(), std::min(text.size(), width));
}

// Shares its name with the socket call; the three arguments here against four there tell them
// apart.
void send(int event, int status, uint32_t id) { broadcast(eventOf(event, status, id)); }

// Builds the wire form of a device. Name and friendly name are cut to their fields and
// zero-padded, so a name that fills its field carries no terminator.
BtDeviceRecord recordOf(const RemoteDevice &d)
{
    BtDeviceRecord r{};
    r.id = d.id;
    memcpy(r.address, d.address, sizeof r.address);
    memcpy(r.name, d.name.data(), std::min(d.name.size(), sizeof r.name));
    r.classOfDevice = d.classOfDevice;
    memcpy(r.friendlyName, d.friendly.data(), std::min(d.friendly.size(), sizeof r.friendlyName));
    return r;
}

void sendInquiryResult(const RemoteDevice &d)
{
    BtEventRecord ev = eventOf(BT_EV_INQUIRY_RESULT, 0, d.id);
    memcpy(reinterpret_cast<uint8_t *>(&ev) + BT_EVF_ADDRESS, d.address, BT_ADDRESS_BYTES);
    if (!d.nameOnRequest)
        putField(&ev, BT_EVF_NAME, d.name, BT_NAME_BYTES);
    BT_setEventWord(&ev, BT_EVF_CLASS, d.classOfDevice);
    broadcast(ev);
}

void sendDeviceFound(const RemoteDevice &d)
{
    BtEventRecord ev = eventOf(BT_EV_DEVICE_FOUND, 0, d.id);
    BtDeviceRecord r = recordOf(d);
    memcpy(reinterpret_cast<uint8_t *>(&ev) + BT_EVF_DEVICE, &r, sizeof r);
    broadcast(ev);
}

// Closes the pairing under way and reports it. The status counts only for a failure; success is
// reported as 0 whatever the caller passes.
void pairingEnds(RemoteDevice &d, bool paired, int status)
{
    mgr.pairing = 0;
    d.paired = paired;
    send(BT_EV_PAIR_RESULT, paired ? 0 : status, d.id);
}

void linkUp(RemoteDevice &d)
{
    // The link number is derived from the device id, so device 0x2 gets link 0x5002. Calls on the
    // link must name this number, not the device id.
    mgr.link = kLinkBase + d.id;
    mgr.linkDevice = d.id;
    mgr.lastConnected = d.id;
    BtEventRecord ev = eventOf(BT_EV_SERVICE_CONNECTED, 0, d.id);
    BT_setEventWord(&ev, BT_EVF_LINK, mgr.link);
    broadcast(ev);
}

void linkDown()
{
    // The event is built before the fields are cleared, because it must still name the device and
    // link that are going away.
    BtEventRecord ev = eventOf(BT_EV_SERVICE_DISCONNECTED, 0, mgr.linkDevice);
    BT_setEventWord(&ev, BT_EVF_LINK, mgr.link);
    mgr.link = 0;
    mgr.linkDevice = 0;
    mgr.audio = false;
    broadcast(ev);
}

// The pointer stays good as long as the lock is held: map nodes do not move when others are added,
// and devices are never erased. Null for an unknown id.
RemoteDevice *deviceOf(uint32_t id)
{
    auto it = mgr.devices.find(id);
    return it == mgr.devices.end() ? nullptr : &it->second;
}

/* ---- calls (under the lock) ---- */

int startInquiry()
{
    if (!mgr.running)
        return BT_ERR_FAILED;
    mgr.inquiry = true;
    // The whole inquiry runs inside the call with the lock held, so the results and the done event
    // are sent before the call's own reply. Vanished devices are passed over.
    for (auto &[id, d] : mgr.devices)
        if (d.present)
            sendInquiryResult(d);
    mgr.inquiry = false;
    send(BT_EV_INQUIRY_DONE, 0, 0);
    return BT_OK;
}

// BT_OK means only that the pairing began; the outcome is an event. For ACCEPT and REFUSE that
// event is sent before the reply to this call. For SILENT and PIN the pairing stays open until a
// pin reply or a vanish command ends it, or another pair call takes its place.
int pair(uint32_t id)
{
    RemoteDevice *d = deviceOf(id);
    if (!d || !d->present)
        return BT_ERR_NOT_FOUND;
    if (d->paired)
        return BT_ERR_ALREADY_PAIRED;
    mgr.pairing = id;
    switch (d->mode) {
    case PAIR_ACCEPT: pairingEnds(*d, true, 0); break;
    case PAIR_REFUSE: pairingEnds(*d, false, kStatusFailed); break;
    case PAIR_SILENT: break;
    case PAIR_PIN: {
        BtEventRecord ev = eventOf(BT_EV_PIN_REQUEST, 0, id);
        putField(&ev, BT_EVF_NAME, d->name, BT_NAME_BYTES);
        broadcast(ev);
        break;
    }
    }
    return BT_OK;
}

// A null pin is the library's refusal to give one. The call is valid only for the device being
// paired, and ends that pairing either way: it succeeds only in PIN mode with exactly the scripted
// code, so a reply to a SILENT device makes the pairing fail.
int pinReply(uint32_t id, const std::string *pin)
{
    RemoteDevice *d = deviceOf(id);
    if (!d || mgr.pairing != id)
        return BT_ERR_NOT_FOUND;
    pairingEnds(*d, pin && d->mode == PAIR_PIN && *pin == d->pin, kStatusFailed);
    return BT_OK;
}

// Failure is told twice, by the event and by the result. On success a live link goes down first,
// so a subscriber sees the disconnection before the unpair result.
int unpair(uint32_t id)
{
    RemoteDevice *d = deviceOf(id);
    if (!d || !d->paired) {
        send(BT_EV_UNPAIR_RESULT, BT_ERR_NOT_FOUND, id);
        return BT_ERR_NOT_FOUND;
    }
    if (mgr.linkDevice == id)
        linkDown();
    d->paired = false;
    d->friendly.clear();
    send(BT_EV_UNPAIR_RESULT, 0, id);
    return BT_OK;
}

int nextDevice(uint32_t previous, BtWireFrame *f)
{
    if (mgr.againCount > 0) {
        mgr.againCount--;
        return BT_ERR_AGAIN;
    }
    // The map is ordered by id, so the first paired id above the previous one is the next in the
    // list, and 0 starts it. With 2 and 5 paired and 3 not, 0 gives 2, 2 gives 5, and 5 gives
    // BT_ERR_NOT_FOUND.
    for (auto &[id, d] : mgr.devices) {
        if (id > previous && d.paired) {
            BtDeviceRecord r = recordOf(d);
            memcpy(f->record, &r, sizeof r);
            return BT_OK;
        }
    }
    return BT_ERR_NOT_FOUND;
}

int deviceRecord(uint32_t id, BtWireFrame *f)
{
    RemoteDevice *d = deviceOf(id);
    if (!d || !d->paired)
        return BT_ERR_NOT_FOUND;
    BtDeviceRecord r = recordOf(*d);
    memcpy(f->record, &r, sizeof r);
    return BT_OK;
}

int createServiceLink(uint32_t id)
{
    RemoteDevice *d = deviceOf(id);
    if (!mgr.running || !d || !d->paired)
        return BT_ERR_NOT_FOUND;
    if (mgr.link)
        return BT_ERR_FAILED;
    // An absent or silent device does not fail the call: it returns BT_OK and the timeout comes as
    // a connected event with status 4, leaving no link behind.
    if (!d->present || d->mode == PAIR_SILENT) {
        send(BT_EV_SERVICE_CONNECTED, kStatusTimeout, id);
        return BT_OK;
    }
    linkUp(*d);
    return BT_OK;
}

// Carries out one call and returns its result code. Output values are written into the same frame
// the arguments came in, so a case must read its arguments before it stores anything there, and a
// caller that wants the original request must copy it first.
int answer(BtWireFrame *f)
{
    const int32_t *a = f->args;
    switch (f->op) {
    case BT_OP_INIT: return BT_OK;
    case BT_OP_MANAGER_STATE: f->args[0] = mgr.running ? BT_MANAGER_RUNNING : BT_MANAGER_IDLE; return BT_OK;
    case BT_OP_START:
        mgr.running = true;
        send(BT_EV_STARTED, 0, 0);
        return BT_OK;
    case BT_OP_STOP:
        // The link goes down before the manager stops, so subscribers get the disconnected event
        // ahead of the stopped one and no link outlives the manager.
        if (mgr.link)
            linkDown();
        mgr.running = false;
        mgr.service = false;
        send(BT_EV_STOPPED, 0, 0);
        return BT_OK;
    case BT_OP_START_SERVICE:
        if (!mgr.running)
            return BT_ERR_FAILED;
        if (mgr.service)
            return BT_ERR_SERVICE_RUNNING;
        mgr.service = true;
        return BT_OK;
    case BT_OP_STOP_SERVICE: mgr.service = false; return BT_OK;
    case BT_OP_INQUIRY: return startInquiry();
    case BT_OP_CANCEL_INQUIRY: mgr.inquiry = false; return BT_OK;
    case BT_OP_REQUEST_NAME: {
        RemoteDevice *d = deviceOf(uint32_t(a[0]));
        if (!d || !d->present) {
            send(BT_EV_DEVICE_FOUND, kStatusTimeout, uint32_t(a[0]));
            return BT_OK;
        }
        sendDeviceFound(*d);
        return BT_OK;
    }
    case BT_OP_PAIR: return pair(uint32_t(a[0]));
    case BT_OP_UNPAIR: return unpair(uint32_t(a[0]));
    case BT_OP_PIN_REPLY: {
        std::string pin = fieldText(f->text[0], sizeof f->text[0]);
        return pinReply(uint32_t(a[0]), &pin);
    }
    case BT_OP_PIN_NEG_REPLY: return pinReply(uint32_t(a[0]), nullptr);
    case BT_OP_NEXT_DEVICE: return nextDevice(uint32_t(a[0]), f);
    case BT_OP_LAST_CONNECTED: return mgr.lastConnected ? deviceRecord(mgr.lastConnected, f) : BT_ERR_NOT_FOUND;
    case BT_OP_SERVICE_LINK:
        if (!mgr.link)
            return BT_ERR_NOT_FOUND;
        f->args[0] = int32_t(mgr.link);
        f->args[1] = int32_t(mgr.linkDevice);
        return BT_OK;
    case BT_OP_CREATE_SERVICE_LINK: return createServiceLink(uint32_t(a[0]));
    case BT_OP_DISCONNECT_SERVICE_LINK:
        if (!mgr.link || uint32_t(a[0]) != mgr.link)
            return BT_ERR_NOT_FOUND;
        linkDown();
        return BT_OK;
    case BT_OP_CREATE_AUDIO_LINK:
        if (!mgr.link || uint32_t(a[0]) != mgr.link)
            return BT_ERR_NOT_FOUND;
        mgr.audio = true;
        // Audio events carry the link number in the id field, where the pairing and service link
        // events carry the device id.
        send(BT_EV_AUDIO_CONNECTED, 0, mgr.link);
        return BT_OK;
    case BT_OP_DISCONNECT_AUDIO_LINK:
        if (!mgr.audio)
            return BT_ERR_NOT_FOUND;
        mgr.audio = false;
        send(BT_EV_AUDIO_DISCONNECTED, 0, mgr.link);
        return BT_OK;
    case BT_OP_FRIENDLY_NAME: {
        RemoteDevice *d = deviceOf(uint32_t(a[0]));
        if (!d || !d->paired)
            return BT_ERR_NOT_FOUND;
        d->friendly = fieldText(f->text[0], BT_FRIENDLY_NAME_BYTES);
        return BT_OK;
    }
    default: return BT_OK; // recorded: the database save, sniff, reconnect and gateway notices
    }
}

// Makes the log line for a call, such as pair 0x2 -> 0, or pin_code_req_reply 0x2 "1234" -> 0 with
// a text. It needs the request as it arrived, since answer overwrites arguments with results.
std::string describeCall(const BtWireFrame &f, int result)
{
    int op = f.op > 0 && f.op < BT_OP_COUNT ? f.op : 0;
    std::string line = kOpNames[op];
    char number[24];
    for (int i = 0; i < kOpArgs[op]; i++) {
        snprintf(number, sizeof number, " 0x%x", unsigned(f.args[i]));
        line += number;
    }
    for (int i = 0; i < kOpTexts[op]; i++)
        line += " \"" + fieldText(f.text[i], sizeof f.text[i]) + "\"";
    snprintf(number, sizeof number, " -> %d", result);
    return line + number;
}

// Call with the lock held. A waiter tests the generation under the same lock, so the increase
// cannot slip in between its test and its sleep and be missed.
void changed()
{
    mgr.generation++;
    mgr.changed.notify_all();
}

/* ---- the server thread ---- */

void serveFrame(Connection &c, BtWireFrame *f)
{
    // Held until the reply is sent. Events a call causes therefore precede its reply, and no event
    // from a command can come between the two.
    std::lock_guard<std::mutex> hold(mgr.lock);
    if (f->kind == BT_WIRE_SUBSCRIBE) {
        c.subscriber = true;
        // The caller passes a copy of the connection, so the flag is also set in the shared list
        // that broadcast walks. As the lock is still held, the subscription's reply goes out
        // before the first event.
        for (auto &k : mgr.connections)
            if (k.fd == c.fd)
                k.subscriber = true;
        mgr.calls.push_back("subscribe");
        changed();
        f->kind = BT_WIRE_REPLY;
        if (send(c.fd, f, sizeof *f, MSG_NOSIGNAL) != ssize_t(sizeof *f))
            fprintf(stderr, "kyru-btmgr: subscription not answered: %s\n", strerror(errno));
        return;
    }
    if (f->kind != BT_WIRE_CALL)
        return;
    // Copied because answer writes its results into the frame, and the log has to show what was
    // asked.
    BtWireFrame request = *f;
    int result = answer(f);
    f->kind = BT_WIRE_REPLY;
    f->result = result;
    mgr.calls.push_back(describeCall(request, result));
    changed();
    if (send(c.fd, f, sizeof *f, MSG_NOSIGNAL) != ssize_t(sizeof *f))
        fprintf(stderr, "kyru-btmgr: reply lost: %s\n", strerror(errno));
}

void acceptOne()
{
    int fd = accept4(mgr.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    std::lock_guard<std::mutex> hold(mgr.lock);
    mgr.connections.push_back({fd, false});
}

// The server loop. Each round polls the listening socket, the wake pipe and the connections, in
// that order, so entries from index 2 on are connections. While it runs, this thread alone adds
// and removes connections, and a connection accepted in one round is first polled in the next.
void serve()
{
    std::vector<BtWireFrame> partial;
    // For each descriptor, the frame being read and how many of its bytes have arrived; a new
    // entry starts at 0. A frame may come in pieces over several rounds without holding up other
    // connections.
    std::map<int, std::pair<BtWireFrame, size_t>> reading;
    for (;;) {
        std::vector<pollfd> fds{{mgr.listenFd, POLLIN, 0}, {mgr.wakePipe[0], POLLIN, 0}};
        {
            std::lock_guard<std::mutex> hold(mgr.lock);
            for (auto &c : mgr.connections)
                fds.push_back({c.fd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN)
            acceptOne();
        for (size_t i = 2; i < fds.size(); i++) {
            if (!fds[i].revents)
                continue;
            int fd = fds[i].fd;
            auto &[frame, got] = reading[fd];
            // Reads no further than the end of the current frame, so bytes of a following frame
            // stay in the socket for the next round.
            ssize_t n = kyru_read_retry(fd, reinterpret_cast<uint8_t *>(&frame) + got, sizeof frame - got);
            std::unique_lock<std::mutex> hold(mgr.lock);
            auto it = std::find_if(mgr.connections.begin(), mgr.connections.end(),
                                   [fd](const Connection &c) { return c.fd == fd; });
            if (it == mgr.connections.end())
                continue;
            // End of file or an error drops the connection. The partial frame must go with it,
            // because the system hands the same descriptor number to a later connection, which
            // would otherwise start in the middle of a frame.
            if (n <= 0) {
                kyru_close(fd);
                mgr.connections.erase(it);
                reading.erase(fd);
                continue;
            }
            got += size_t(n);
            if (got < sizeof frame)
                continue;
            got = 0;
            Connection c = *it;
            // serveFrame takes the lock itself and the mutex is not recursive, so holding it
            // across the call would deadlock.
            hold.unlock();
            serveFrame(c, &frame);
            hold.lock();
            for (auto &k : mgr.connections)
                if (k.fd == fd)
                    k.subscriber = c.subscriber;
        }
    }
}

/* ---- commands ---- */

bool parseMode(const std::string &text, RemoteDevice *d)
{
    std::string mode = text;
    // Suffixes are taken out wherever they stand and in either order, before the mode is compared.
    // Thus pin:1234+noname+paired leaves pin:1234, which gives PIN mode with the code 1234; pin:
    // with no code is refused.
    for (const char *suffix : {"+noname", "+paired"}) {
        size_t plus = mode.find(suffix);
        if (plus == std::string::npos)
            continue;
        (strcmp(suffix, "+noname") == 0 ? d->nameOnRequest : d->paired) = true;
        mode.erase(plus, strlen(suffix));
    }
    if (mode == "accept")
        d->mode = PAIR_ACCEPT;
    else if (mode == "refuse")
        d->mode = PAIR_REFUSE;
    else if (mode == "silent")
        d->mode = PAIR_SILENT;
    else if (mode.rfind("pin:", 0) == 0 && mode.size() > 4)
        d->mode = PAIR_PIN, d->pin = mode.substr(4);
    else
        return false;
    return true;
}

bool addDevice(std::istringstream &in, const std::string &line)
{
    std::string id, cls, mode;
    if (!(in >> id >> cls >> mode))
        return false;
    RemoteDevice d;
    // Base 0 accepts decimal, 0x hexadecimal and, with a leading 0, octal: 010 is device 8. The
    // class below is read as hexadecimal with or without 0x.
    d.id = uint32_t(strtoul(id.c_str(), nullptr, 0));
    d.classOfDevice = uint32_t(strtoul(cls.c_str(), nullptr, 16));
    if (!d.id || !parseMode(mode, &d))
        return false;
    // The name is the rest of the line, inner spaces included. When the mode was the last word the
    // stream is at its end and tellg gives -1, which means no name.
    std::streamoff at = in.tellg();
    d.name = at < 0 ? "" : line.substr(size_t(at));
    size_t start = d.name.find_first_not_of(' ');
    d.name = start == std::string::npos ? "" : d.name.substr(start);
    // The address follows from the id: two zero bytes, 0x1b, then the id's low 24 bits, highest
    // first. Id 0x123456 gives 00 00 1b 12 34 56. Ids that differ only above those 24 bits share
    // an address.
    for (int i = 0; i < BT_ADDRESS_BYTES; i++)
        d.address[i] = uint8_t(i < 2 ? 0x00 : i == 2 ? 0x1b : d.id >> (8 * (5 - i)));
    // Describing a known device again keeps its pairing and friendly name; presence and both
    // volume levels go back to their defaults, and a link to it is left alone.
    auto old = mgr.devices.find(d.id);
    if (old != mgr.devices.end())
        d.paired = d.paired || old->second.paired, d.friendly = old->second.friendly;
    mgr.devices[d.id] = d;
    return true;
}

bool deviceCommand(const std::string &verb, RemoteDevice *d, std::istringstream &in)
{
    std::string arg;
    in >> arg;
    // Ends whatever is under way with the device: an open pairing fails with the timeout status
    // and a link goes down. A finished pairing is kept, as when a paired headset goes out of
    // range.
    if (verb == "vanish") {
        d->present = false;
        if (mgr.pairing == d->id)
            pairingEnds(*d, false, kStatusTimeout);
        if (mgr.linkDevice == d->id)
            linkDown();
        return true;
    }
    // Plays a link the device itself opens: it needs a paired device, a running manager and no
    // other link, brings a vanished device back, and does not look at the pairing mode.
    if (verb == "connect") {
        if (!d->paired || mgr.link || !mgr.running)
            return false;
        d->present = true;
        linkUp(*d);
        return true;
    }
    if (verb == "drop") {
        if (mgr.linkDevice != d->id)
            return false;
        linkDown();
        return true;
    }
    if (verb == "vol" || verb == "mic") {
        int &level = verb == "vol" ? d->volume : d->mic;
        if (arg != "up" && arg != "down")
            return false;
        // Held to 0 to 15. At a limit the level stays, but the event is still sent: up at 15
        // reports 15 again.
        level = std::clamp(level + (arg == "up" ? 1 : -1), 0, int(kMaxVolume));
        BtEventRecord ev = eventOf(verb == "vol" ? BT_EV_SPEAKER_VOLUME : BT_EV_MIC_VOLUME, 0, d->id);
        BT_setEventWord(&ev, BT_EVF_VALUE, uint32_t(level));
        broadcast(ev);
        return true;
    }
    if (verb == "button") {
        if (mgr.linkDevice != d->id)
            return false;
        send(BT_EV_BUTTON, 0, mgr.link);
        return true;
    }
    if (verb == "audio") {
        if (mgr.linkDevice != d->id || (arg != "on" && arg != "off"))
            return false;
        mgr.audio = arg == "on";
        send(mgr.audio ? BT_EV_AUDIO_CONNECTED : BT_EV_AUDIO_DISCONNECTED, 0, mgr.link);
        return true;
    }
    return false;
}

// Runs one command line with the lock held; false means it was not understood. A blank line counts
// as understood.
bool runLine(const std::string &line)
{
    std::istringstream in(line);
    std::string verb;
    if (!(in >> verb))
        return true;
    if (verb == "device")
        return addDevice(in, line);
    if (verb == "mute") {
        std::string on;
        in >> on;
        mgr.mute = on == "on";
        return on == "on" || on == "off";
    }
    if (verb == "again") {
        // With no number after the verb the -1 stays, so the command is refused and the count is
        // set to 0.
        int n = -1;
        in >> n;
        mgr.againCount = std::max(n, 0);
        return n >= 0;
    }
    std::string id;
    in >> id;
    // A missing or non-numeric id is read as 0, which is no device's id, so the line is refused.
    RemoteDevice *d = deviceOf(uint32_t(strtoul(id.c_str(), nullptr, 0)));
    return d && deviceCommand(verb, d, in);
}

// Replaces control characters with a question mark, so that a name containing a line break cannot
// split a line of the state text. Bytes from 0x80 up pass, which keeps UTF-8 names whole; the loop
// variable must be unsigned, or they could compare as negative and be replaced.
std::string printable(const std::string &text)
{
    std::string out;
    for (unsigned char c : text)
        out += c < 0x20 || c == 0x7f ? '?' : char(c);
    return out;
}

} // namespace

// Makes the socket and wake pipe before the thread that polls them. Returns -1 with no thread
// started if either fails. This does not set the manager running; the library's start call does
// that.
int btmgr_sim_start()
{
    int fd = sim_listen_unix(kyru_path(BT_MANAGER_SOCKET), kListenBacklog);
    if (fd < 0 || pipe2(mgr.wakePipe, O_CLOEXEC) != 0) {
        if (fd >= 0)
            kyru_close(fd);
        return -1;
    }
    mgr.listenFd = fd;
    {
        std::lock_guard<std::mutex> hold(mgr.lock);
        mgr.waitsEnded = false;
    }
    mgr.server = std::thread(serve);
    return 0;
}

void btmgr_sim_stop()
{
    if (mgr.listenFd < 0)
        return;
    // A byte in the pipe ends the server's endless poll; its value does not matter.
    if (kyru_write_retry(mgr.wakePipe[1], "x", 1) != 1)
        return;
    // Joined before the lock is taken, as the thread may need the lock to finish its current
    // frame. After this nothing else uses the descriptors, so they can be closed.
    mgr.server.join();
    std::lock_guard<std::mutex> hold(mgr.lock);
    for (auto &c : mgr.connections)
        kyru_close(c.fd);
    mgr.connections.clear();
    kyru_close(mgr.listenFd);
    kyru_close(mgr.wakePipe[0]);
    kyru_close(mgr.wakePipe[1]);
    // Marks the server as stopped, so a second stop returns at once.
    mgr.listenFd = -1;
    unlink(kyru_path(BT_MANAGER_SOCKET).c_str());
}

// Runs each line in turn, continuing past one it does not understand; -1 tells that at least one
// was refused. The lock is held for the whole batch, so no library call is answered between its
// lines, and waiters are woken once at the end.
int btmgr_sim_run(const std::string &lines)
{
    std::lock_guard<std::mutex> hold(mgr.lock);
    std::istringstream in(lines);
    int rc = 0;
    for (std::string line; std::getline(in, line);)
        if (!runLine(line)) {
            fprintf(stderr, "kyru-btmgr: not understood: %s\n", printable(line).c_str());
            rc = -1;
        }
    changed();
    return rc;
}

std::vector<std::string> btmgr_sim_calls()
{
    std::lock_guard<std::mutex> hold(mgr.lock);
    return mgr.calls;
}

// Looks through the whole record, so a call made before the wait satisfies it at once. The match
// is on the start of the log line: "start" also fits start_service, while "start " with a space
// does not.
bool btmgr_sim_wait_call(const std::string &prefix, int timeoutMs)
{
    std::unique_lock<std::mutex> hold(mgr.lock);
    return mgr.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&prefix] {
        return std::any_of(mgr.calls.begin(), mgr.calls.end(),
                           [&prefix](const std::string &c) { return c.rfind(prefix, 0) == 0; });
    });
}

std::string btmgr_sim_state()
{
    std::lock_guard<std::mutex> hold(mgr.lock);
    std::ostringstream out;
    out << "running " << mgr.running << "\nservice " << mgr.service << "\nmute " << mgr.mute << "\n";
    char link[64];
    snprintf(link, sizeof link, "link 0x%x 0x%x audio %d\n", mgr.linkDevice, mgr.link, mgr.audio);
    out << link;
    for (auto &[id, d] : mgr.devices) {
        char head[64];
        snprintf(head, sizeof head, "device 0x%x", id);
        out << head << " paired=" << d.paired << " present=" << d.present << " volume=" << d.volume
            << " mic=" << d.mic << " name=" << printable(d.name) << " friendly=" << printable(d.friendly) << "\n";
    }
    return out.str();
}

unsigned btmgr_sim_generation() { return mgr.generation.load(); }

// Sleeps until the generation differs from seen, and returns at once if it already does. After
// btmgr_sim_end_waits it may return seen itself, so the caller must compare the two before
// treating the return as a change.
unsigned btmgr_sim_wait_change(unsigned seen)
{
    std::unique_lock<std::mutex> hold(mgr.lock);
    mgr.changed.wait(hold, [seen] { return mgr.generation.load() != seen || mgr.waitsEnded; });
    return mgr.generation.load();
}

// Lets waiters go without counting a change. Later waits return at once too, until the next
// btmgr_sim_start resets the flag.
void btmgr_sim_end_waits()
{
    std::lock_guard<std::mutex> hold(mgr.lock);
    mgr.waitsEnded = true;
    mgr.changed.notify_all();
}
