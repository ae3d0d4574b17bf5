// The call-control block and the requests to call control: the request frames that event names
// give, the block's layout as each setter writes it, the getters' fixed values, the reset, the
// line and server accessors, and the WLAN classifiers of server connections.
#include "calls_fixture.h"
#include "kyru/shstruct.h"
#include "lib/state/shstruct_internal.h"
#include "platform/wlan/wlan_standin.h"

#include <arpa/inet.h>
#include <functional>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

/* ---- Requests ------------------------------------------------------------------------------ */

struct EventCase {
    const char *name;
    const char *data;  /* text handed over, or null */
    // With 0, no frame may arrive and the three fields after this one are not looked at.
    int result;
    // Bits 16-23 of the frame's id.
    int code;
    // Bits 24-31 of the frame's id, so it has to fit in one byte.
    int argument;
    const char *text;  /* the 64 bytes of words 1-16 as text ("" for none) */
};

// A key name without a code of its own, such as Foo, gives code 123 with the name as text. Data is
// sent only for some events: DIAL is handed a number, yet its text stays empty. Text longer than
// the field is cut at 64 bytes without a terminator, as the AUTODIAL row shows.
const EventCase kEventCases[] = {
    {"KVSK_Redial03", nullptr, 1, 53, 3, ""},
    {"KVSK_Foo07", nullptr, 1, 123, 7, "Foo"},
    {"KVSK_Hold25", nullptr, 1, 86, 0, ""},        // indices above 24 carry 0
    {"KVSK_Hold5", nullptr, 1, 123, 0, "Hol"},     // a one-digit index still takes two characters
    {"KEY_5", nullptr, 1, 24, '5', ""},
    {"KEY_POUND", nullptr, 1, 24, '#', ""},
    {"DIGIT#", nullptr, 1, 23, '#', ""},
    {"STAR", nullptr, 1, 23, '*', ""},
    {"LCD_STATE1", nullptr, 1, 110, 1, ""},
    {"CID_MISSED:4", nullptr, 1, 19, 4, ""},
    {"CID_MISSED", nullptr, 1, 19, 0, ""},         // nothing behind the name: nothing to skip
    {"REQ_BLF", nullptr, 1, 119, 0, ""},
    {"REQ_BLF2", nullptr, 1, 119, 2, ""},
    {"CLOG_BLF_CANCEL3", nullptr, 1, 120, 3, ""},
    {"SPDIAL105", nullptr, 1, 18, 105, ""},
    {"key_onhook", nullptr, 1, 2, 0, ""},          // names match without regard to case
    {"DIAL_EDITDIAL", "5551234", 1, 41, 0, "5551234"}, // beats DIAL, which comes later in the table
    {"DIAL", "5551234", 1, 15, 0, ""},
    {"RESUME_FG", nullptr, 1, 49, 0, ""},
    {"KEY_FLASH", nullptr, 1, 6, 0, ""},
    {"AUTODIAL", "1234567890123456789012345678901234567890123456789012345678901234567890", 1, 103, 0,
     "1234567890123456789012345678901234567890123456789012345678901234"},
    {"SK_USERDATA_RESP", "ok", 1, 109, 0, "ok"},
    {"NoSuchEvent", nullptr, 0, 0, 0, ""},
};

// GoogleTest finds this function by the argument's type and prints the row's name in its messages;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const EventCase &c, std::ostream *out) { *out << c.name; }

class EventFrames : public CallsTest, public ::testing::WithParamInterface<EventCase> {};

// The reader puts id and count in front, so word k of the message is frame[2 + k]. The text in
// words 1-16 therefore starts at frame[3], and the last word, 17, is frame[19].
TEST_P(EventFrames, NameAndDataGiveTheFrame)
{
    const EventCase &c = GetParam();
    // Has to exist before the event is sent, because it creates the FIFO the frame is posted to.
    FifoReader reader("/var/tmp/skcpque");
    ASSERT_GE(reader.fd, 0);
    EXPECT_EQ(SK_handleEvent(c.name, c.data), c.result);
    // An expected frame ends the wait as soon as it comes, but a frame that must not come costs
    // the whole wait, hence the short one.
    std::vector<int32_t> frame = reader.next(c.result ? 2000 : 100);
    if (!c.result) {
        EXPECT_TRUE(frame.empty());
        return;
    }
    // Has to be fatal: the lines below index the vector up to word 17.
    ASSERT_EQ(frame.size(), 2u + KYRU_SKCP_EVENT_WORDS);
    // Unsigned, so that an argument of 128 or more does not drag the sign along when shifted down.
    // For SPDIAL105 the upper half is 0x6912: 0x69 is the argument 105 and 0x12 the code 18.
    uint32_t id = uint32_t(frame[0]);
    EXPECT_EQ(frame[1], KYRU_SKCP_EVENT_WORDS);
    EXPECT_EQ(id & 0xFFFF, uint32_t(KYRU_SKCP_GUI_EVENT));
    EXPECT_EQ(int((id >> 16) & 0xFF), c.code);
    EXPECT_EQ(int(id >> 24), c.argument);
    EXPECT_EQ(frame[2], frame[0]) << "word 0 repeats the id";
    EXPECT_EQ(frame[2 + 17], 0);
    // One byte more than the field, so that a text filling all 64 bytes still ends in a zero.
    char text[65] = {};
    memcpy(text, &frame[3], 64);
    EXPECT_STREQ(text, c.text);
    // Bytes after the text are zero: nothing of the caller's memory past its text is sent.
    size_t n = strlen(text);
    // For a text of 64 bytes n is 64 and there is nothing left to look at.
    for (size_t i = n; i < 64; i++)
        ASSERT_EQ(text[i], 0) << "byte " << i;
}

// The tests are named by row number because names like DIGIT# or CID_MISSED:4 hold characters a
// test name may not have. A row put in the middle renames the tests after it.
INSTANTIATE_TEST_SUITE_P(Table, EventFrames, ::testing::ValuesIn(kEventCases),
                         [](const ::testing::TestParamInfo<EventCase> &info) { return "row" + std::to_string(info.index); });

// The data of this event is a record of fixed size, not text. Byte 0 of the pattern is already 0,
// so a copy that stopped at a terminator would lose everything and the comparison would fail at
// byte 1.
TEST_F(CallsTest, UserDataRecordGoesAsItIs)
{
    FifoReader reader("/var/tmp/skcpque");
    uint8_t record[64];
    for (int i = 0; i < 64; i++)
        record[i] = uint8_t(i * 7); // with NULs inside
    EXPECT_EQ(SK_handleEvent("SK_SENDUSERDATA", record), 1);
    std::vector<int32_t> frame = reader.next();
    ASSERT_EQ(frame.size(), 20u);
    EXPECT_EQ(memcmp(&frame[3], record, 64), 0);
}

TEST_F(CallsTest, ConstantSoftKeyNameIsNotWritten)
{
    FifoReader reader("/var/tmp/skcpque");
    static const char name[] = "KVSK_Redial03"; // read-only storage: a write would crash
    EXPECT_EQ(SK_handleEvent(name, nullptr), 1);
    // Where the literal can be written after all, this still notices an index cut off the name and
    // not put back.
    EXPECT_STREQ(name, "KVSK_Redial03");
}

// No FifoReader is made here, so the result of 1 says that the name was recognised, not that
// somebody received the frame.
TEST_F(CallsTest, RequestWithoutReaderStillCounts)
{
    LogCapture log;
    EXPECT_EQ(SK_handleEvent("TIMEOUT", nullptr), 1);
    EXPECT_TRUE(log.contains("GUI Event = TIMEOUT"));
}

// Each frame is read before the next request to the same FIFO, so that every check sees the frame
// of its own call.
TEST_F(CallsTest, LcdStateTspecAndLegacyAudioFrames)
{
    FifoReader skcp("/var/tmp/skcpque");
    FifoReader audev("/var/tmp/audevque");
    EXPECT_EQ(SK_Notify_LCD_State_Change(0), 1);
    std::vector<int32_t> lcd = skcp.next();
    ASSERT_FALSE(lcd.empty());
    // State 0 leaves the top byte empty, so the id is just the code 110 above the message number
    // 9.
    EXPECT_EQ(uint32_t(lcd[0]), (110u << 16) | 9u);

    EXPECT_EQ(PostTspecResponse(5, -6), 1);
    // Id 21 and count 6, then the six words: the id again, the two arguments as signed numbers,
    // and three zeros.
    EXPECT_EQ(skcp.next(), (std::vector<int32_t>{21, 6, 21, 5, -6, 0, 0, 0}));

    EXPECT_EQ(AUD_handleEvent_old("AUD_SetState", 1, 0x12345, 7), 1);
    std::vector<int32_t> old = audev.next();
    ASSERT_EQ(old.size(), 20u);
    EXPECT_EQ(old[0], 83 << 16 | 20);
    EXPECT_EQ(old[2], old[0]);
    EXPECT_EQ(old[3], 1);
    // Word 2 packs two arguments: the low 16 bits of 0x12345, which are 0x2345, and 7 in the upper
    // half, together 0x00072345.
    EXPECT_EQ(uint32_t(old[4]), 0x2345u | 7u << 16);
    EXPECT_EQ(AUD_handleEvent_old("aud_setstate", 0, 0, 0), 0); // exact names only
    EXPECT_TRUE(audev.next(100).empty());
}

/* ---- Layout: each setter writes its bytes and nothing else ---------------------------------- */

struct Range {
    // Counted in bytes from the start of the block.
    size_t offset;
    size_t width;
};

struct SetterCase {
    const char *what;
    std::function<void()> set;
    // Every byte the setter may touch. The order matters for the first range only, since check is
    // handed its start.
    std::vector<Range> writes;
    // Looks at the bytes written; null where it is enough that something changed there.
    std::function<void(const uint8_t *)> check;
};

// Runs through 26 characters and starts over: text(40, 'A') is A to Z followed by A to N. With the
// starts used here no byte is 0 or 0xAA, so each one written shows against the fill pattern.
std::string text(size_t n, char first)
{
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += char(first + i % 26);
    return s;
}

// The end of a range is not part of it: {8, 17} covers bytes 8 to 24, and byte 25 belongs to the
// time template.
bool insideAny(size_t at, const std::vector<Range> &ranges)
{
    for (const Range &r : ranges)
        if (at >= r.offset && at < r.offset + r.width)
            return true;
    return false;
}

// Fills the whole block with a pattern, runs one setter and looks for bytes that differ, reading
// through the raw mapping. A setter that spills into a neighbouring field is caught even if its
// own getter would return the right value.
TEST_F(CallsTest, EachSetterWritesExactlyItsField)
{
    // The lambdas below hold these by reference, so they must live as long as the cases. They fill
    // their fields to the last byte and leave no room for a terminator.
    const std::string number24 = text(24, 'a'), label40 = text(40, 'A'), name128 = text(128, 'k');
    std::vector<SetterCase> cases = {
        {"call state", [] { setCurrentCallState(0x01020304); }, {{0, 4}},
         [](const uint8_t *b) { EXPECT_EQ(kyru_get_u32(b), 0x01020304u); }},
        {"security mode", [] { setCurrentCallSecurityMode(9); }, {{4, 4}}, nullptr},
        {"registered", [] { SIG3_setRegisterOk(1); }, {{166444, 4}}, nullptr},
        {"basic view", [] { setBasicView(1); }, {{166512, 4}}, nullptr},
        {"message waiting", [] { setMessageWaiting(1); }, {{166920, 4}}, nullptr},
        {"forward all", [] { setCFwdAll(1); }, {{166924, 4}}, nullptr},
        {"unicode", [] { setUnicodeKV(1); }, {{167096, 4}}, nullptr},
        {"primary line, full fields", [&] { setPrimaryLineNumber(number24.c_str(), label40.c_str()); },
         {{166448, 64}},
         [&](const uint8_t *b) {
             EXPECT_EQ(std::string(reinterpret_cast<const char *>(b), 24), number24); // no terminator added
             EXPECT_EQ(std::string(reinterpret_cast<const char *>(b) + 24, 40), label40);
         }},
        {"line 5 number", [&] { setMultiLineNumber(5, number24.c_str()); }, {{166928 + 5 * 24, 24}}, nullptr},
        {"line 2 button", [] { setMultiLineButtonDef(2, 0x55); }, {{167072 + 8, 4}}, nullptr},
        {"standby server", [&] { SIG3GUI_setStandbyQVX(name128.c_str(), 0x0A000002, 0x1234); },
         {{166534 + 128, 128}, {166516 + 4, 4}, {166528 + 2, 2}}, nullptr},
        {"fallback server", [&] { SIG3GUI_setFLBK("f", 0x0A000003, 0x4321); },
         {{166534 + 256, 128}, {166516 + 8, 4}, {166528 + 4, 2}}, nullptr},
        {"server table entry 4", [] { SIG3GUI_storeQVXEntry(4, 0x0B000004, 0x2222); },
         {{167100 + 16, 4}, {167120 + 8, 2}},
         [](const uint8_t *b) { EXPECT_EQ(kyru_get_u32(b), 0x0B000004u); }},
        {"date template", [] { SIG3GUI_setDateTemplate("0123456789ABCDEFXYZ"); }, {{8, 17}},
         [](const uint8_t *b) { EXPECT_STREQ(reinterpret_cast<const char *>(b), "0123456789ABCDEF"); }},
        {"time template", [] { SIG3GUI_setTimeTemplate("hh:mm"); }, {{25, 17}}, nullptr},
    };
    uint8_t *raw = reinterpret_cast<uint8_t *>(block);
    for (const SetterCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Filled anew for each case, otherwise the bytes of the setter before would count as
        // changes of this one.
        memset(raw, 0xAA, KYRU_GSCCPVAR_SIZE);
        c.set();
        // Counted and checked once, so that a setter gone wrong gives one message instead of one
        // for each byte.
        size_t changedOutside = 0;
        for (size_t at = 0; at < KYRU_GSCCPVAR_SIZE; at++)
            if (!insideAny(at, c.writes) && raw[at] != 0xAA)
                changedOutside++;
        EXPECT_EQ(changedOutside, 0u);
        // Needed beside the count above, which a setter that writes nothing would also pass.
        bool changedInside = false;
        for (const Range &r : c.writes)
            for (size_t at = r.offset; at < r.offset + r.width; at++)
                changedInside |= raw[at] != 0xAA;
        EXPECT_TRUE(changedInside);
        // The pointer is moved to the first range, so offsets inside a check are relative to that
        // field: the label is at 24, behind the number.
        if (c.check)
            c.check(raw + c.writes[0].offset);
    }
}

TEST_F(CallsTest, ServerTableRefusesIndexesOutsideIt)
{
    // Covers the five addresses (20 bytes), the five ports (10 bytes) and two bytes more. An
    // unchecked index 5 would put its address at 167120, over the first ports, and its port at
    // 167130. With -1 the port would land at 167118, inside the last address.
    uint8_t before[32];
    memcpy(before, reinterpret_cast<uint8_t *>(block) + 167100, sizeof before);
    EXPECT_EQ(SIG3GUI_storeQVXEntry(5, 0xFFFFFFFF, 0xFFFF), -1);
    EXPECT_EQ(SIG3GUI_storeQVXEntry(-1, 0xFFFFFFFF, 0xFFFF), -1);
    EXPECT_EQ(memcmp(before, reinterpret_cast<uint8_t *>(block) + 167100, sizeof before), 0);
}

/* ---- Getters -------------------------------------------------------------------------------- */

TEST_F(CallsTest, FreshBlockReadsIdle)
{
    // Nothing has set a state yet, so this is what a new block gives. An existing block is kept by
    // the init call, so the test depends on none being left from an earlier one.
    EXPECT_EQ(getCurrentCallState(), 2);
    setCurrentCallState(4);
    EXPECT_EQ(getCurrentCallState(), 4);
    setCurrentCallState(0);
    EXPECT_EQ(getCurrentCallState(), 2);
}

// Holds the snapshot against the one-field getters. Values outside the usual ones, such as -3 or
// 9, must pass through unchanged; only a stored state of 0 is turned into 2.
TEST_F(CallsTest, TheSnapshotGivesWhatEachGetterGives)
{
    const struct {
        int registered, stored, view, state;
    } rows[] = {{0, 0, 0, 2}, {1, 2, 0, 2}, {1, 4, 2, 4}, {0, 12, 1, 12}, {7, -3, 9, -3}};
    for (const auto &r : rows) {
        SIG3_setRegisterOk(r.registered);
        setCurrentCallState(r.stored);
        setBasicView(r.view);
        // No row expects -1, so a member the call forgets to fill is noticed.
        KyruCallSnapshot s{-1, -1, -1};
        ASSERT_EQ(getCallSnapshot(&s), 1);
        EXPECT_EQ(s.registered, SIG3_getRegisterOk()) << r.registered;
        EXPECT_EQ(s.callState, getCurrentCallState()) << r.stored;
        EXPECT_EQ(s.callState, r.state) << "a stored 0 reads as idle";
        EXPECT_EQ(s.basicView, getBasicView()) << r.view;
    }
    EXPECT_EQ(getCallSnapshot(nullptr), 0);
    // The hold is given back: the one-field accessors still get the block.
    EXPECT_EQ(SIG3_setRegisterOk(1), 0);
    EXPECT_EQ(SIG3_getRegisterOk(), 1);
}

// A plain TEST without the fixture, so initGSCCPVarStruct is not called and there is no block to
// read. The values differ by getter: unicode and message waiting give -1, the call state gives
// idle, and the others here give 0.
TEST(CallsWithoutBlock, GettersGiveTheirFixedValues)
{
    const struct {
        const char *what;
        int (*get)();
        int value;
    } rows[] = {
        {"call state", getCurrentCallState, 2}, {"security mode", getCurrentCallSecurityMode, 0},
        {"registered", SIG3_getRegisterOk, 0},  {"unicode", getUnicodeKV, -1},
        {"basic view", getBasicView, 0},        {"message waiting", getMessageWaiting, -1},
        {"forward all", getCFwdAll, 0},
    };
    for (const auto &r : rows)
        EXPECT_EQ(r.get(), r.value) << r.what;
    // Starts with other values to show that the snapshot is filled with the idle values even
    // though the call reports 0.
    KyruCallSnapshot snapshot{5, 5, 5};
    EXPECT_EQ(getCallSnapshot(&snapshot), 0);
    EXPECT_EQ(snapshot.registered, 0);
    EXPECT_EQ(snapshot.callState, 2);
    EXPECT_EQ(snapshot.basicView, 0);
    char number[25] = "x", label[41] = "y";
    EXPECT_EQ(getPrimaryLineNumber(number, label), -1);
    EXPECT_STREQ(number, "x") << "out-parameters left alone";
    uint32_t address = 7;
    uint16_t port = 7;
    // Address and port are set to 0 on failure, unlike the number, label and template buffers,
    // which keep what they had.
    EXPECT_EQ(SIG3GUI_getPrimaryQVX(nullptr, &address, &port), 0);
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(port, 0u);
    char buffer[17] = "untouched";
    EXPECT_EQ(SIG3GUI_getDateTemplate(buffer), 0);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(SIG3GUI_FindQVXEntry(0, 0), -1);
    EXPECT_EQ(SIG3GUI_removeSccpCosInfo(1, 1), 10);
}

// Each field is first given a value other than its reset value, so that what is read afterwards
// can only come from the reset.
TEST_F(CallsTest, ResetClearsCallFieldsAndKeepsTheRest)
{
    setCurrentCallState(3);
    setCurrentCallSecurityMode(2);
    SIG3_setRegisterOk(1);
    SIG3GUI_setPrimaryQVX("primary", 1, 2);
    setMessageWaiting(1);
    setCFwdAll(1);
    setUnicodeKV(1);
    setPrimaryLineNumber("1000", "Line");
    setMultiLineNumber(3, "1003");
    setMultiLineButtonDef(3, 9);
    SIG3GUI_storeQVXEntry(1, 5, 6);
    setBasicView(1);
    SIG3GUI_setDateTemplate("D/M/Y");
    CidEntry e{};
    kyru_field_put(e.number, sizeof e.number, "555");
    ASSERT_GE(SIG3GUI_addToCidList(KYRU_CID_MISSED, &e), 0);

    EXPECT_EQ(resetGSCCPVarStruct(), 0);
    EXPECT_EQ(getCurrentCallState(), 2);
    // Read raw because the getter also gives 2 for a stored 0: this shows that the reset really
    // stores 2.
    EXPECT_EQ(block->callState, 2);
    EXPECT_EQ(getCurrentCallSecurityMode(), 0);
    EXPECT_EQ(SIG3_getRegisterOk(), 0);
    EXPECT_EQ(getMessageWaiting(), 0);
    EXPECT_EQ(getCFwdAll(), 0);
    EXPECT_EQ(getUnicodeKV(), 0);
    EXPECT_EQ(block->primaryNumber[0], 0);
    EXPECT_EQ(block->lineNumber[3][0], 0);
    EXPECT_EQ(block->buttonDef[3], 0);
    EXPECT_EQ(block->connAddress[1], 0u);
    EXPECT_EQ(block->serverAddress[0], 0u);
    // Kept: names, basic view, templates, lists.
    EXPECT_STREQ(block->serverName[0], "primary");
    EXPECT_EQ(getBasicView(), 1);
    EXPECT_STREQ(block->dateTemplate, "D/M/Y");
    EXPECT_EQ(SIG3GUI_getCountFromCidList(KYRU_CID_MISSED), 1);
}

// Lines run from 0 to 5. The failing calls come first, so that the access after them shows whether
// one of them kept the lock.
TEST_F(CallsTest, LineOutsideRangeFailsAndFreesTheBlock)
{
    char number[25] = {};
    EXPECT_EQ(getMultiLineNumber(6, number), -1);
    EXPECT_EQ(setMultiLineNumber(-1, "1"), -1);
    EXPECT_EQ(getMultiLineButtonDef(6), -1);
    EXPECT_EQ(setMultiLineButtonDef(6, 1), -1);
    // A lock left held would stop the next caller for good: the next access must come back.
    auto next = std::async(std::launch::async, [] { return setMultiLineNumber(0, "2000"); });
    ASSERT_EQ(next.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(next.get(), 0);
    EXPECT_EQ(getMultiLineNumber(0, number), 0);
    EXPECT_STREQ(number, "2000");
    // A value other than 0, so that the clean-up below has something to clear; it empties the
    // button definitions along with the numbers.
    setMultiLineButtonDef(0, 3);
    EXPECT_EQ(getMultiLineButtonDef(0), 3);
    EXPECT_EQ(cleanAllLineNumber(), 0);
    EXPECT_EQ(getMultiLineButtonDef(0), 0);
    EXPECT_EQ(block->lineNumber[0][0], 0);
}

// The result is 1 only if both address and port are set, but the stored values are handed out
// either way: address 0 with port 2000 gives 0 and still fills in 2000.
TEST_F(CallsTest, ServerGettersNeedAddressAndPort)
{
    const struct {
        uint32_t address;
        uint16_t port;
        int result;
    } rows[] = {{0x0A000001, 2000, 1}, {0, 2000, 0}, {0x0A000001, 0, 0}};
    for (const auto &r : rows) {
        SIG3GUI_setPrimaryQVX("cm", r.address, r.port);
        char name[129] = {};
        uint32_t address = 0;
        uint16_t port = 0;
        EXPECT_EQ(SIG3GUI_getPrimaryQVX(name, &address, &port), r.result);
        EXPECT_EQ(address, r.address);
        EXPECT_EQ(port, r.port);
        EXPECT_STREQ(name, "cm");
        // Each out-parameter may be null; the result does not depend on them.
        EXPECT_EQ(SIG3GUI_getPrimaryQVX(nullptr, nullptr, nullptr), r.result);
    }
    SIG3GUI_setFLBK(nullptr, 1, 1); // a null name empties the field
    char name[129] = "x";
    SIG3GUI_getFLBK(name, nullptr, nullptr);
    EXPECT_STREQ(name, "");
}

// The higher index is stored first, so 1 is the answer by position in the table and not by order
// of storing. The port has to match as well as the address.
TEST_F(CallsTest, FindGivesTheLowerOfEqualEntries)
{
    SIG3GUI_storeQVXEntry(3, 0x0A000009, 2000);
    SIG3GUI_storeQVXEntry(1, 0x0A000009, 2000);
    EXPECT_EQ(SIG3GUI_FindQVXEntry(0x0A000009, 2000), 1);
    EXPECT_EQ(SIG3GUI_FindQVXEntry(0x0A000009, 2001), -1);
}

TEST_F(CallsTest, FullTemplateIsReadTerminated)
{
    SIG3GUI_setTimeTemplate("ABCDEFGHIJKLMNOP");
    char buffer[17];
    // Without the fill, a zero that happened to be in the buffer could pass for the terminator the
    // getter has to add after 16 characters.
    memset(buffer, 0x7F, sizeof buffer);
    EXPECT_EQ(SIG3GUI_getTimeTemplate(buffer), 1);
    EXPECT_STREQ(buffer, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(SIG3GUI_getTimeTemplate(nullptr), 0);
    SIG3GUI_setTimeTemplate(nullptr); // does nothing
    EXPECT_EQ(SIG3GUI_getTimeTemplate(buffer), 1);
    EXPECT_STREQ(buffer, "ABCDEFGHIJKLMNOP");
}

// A second init call in the same process plays the restart. It must succeed and leave both the
// call state and the lists as they are.
TEST_F(CallsTest, RestartedProgramFindsTheBlockAsItWas)
{
    setCurrentCallState(3);
    CidEntry e{};
    kyru_field_put(e.number, sizeof e.number, "777");
    SIG3GUI_addToCidList(KYRU_CID_PLACED, &e);
    write_file(test_path("/etc/placedcalls.log"), "garbage"); // would be loaded if the lists were reloaded
    EXPECT_EQ(initGSCCPVarStruct(), 1);
    EXPECT_EQ(getCurrentCallState(), 3);
    EXPECT_EQ(SIG3GUI_getCountFromCidList(KYRU_CID_PLACED), 1);
}

/* ---- Classifiers ---------------------------------------------------------------------------- */

struct ClassifierTest : CallsTest {
    // Closing -1 merely fails, so TearDown can run even if SetUp stops before both sockets exist.
    int server = -1, client = -1;
    sockaddr_in serverName{};
    void SetUp() override
    {
        CallsTest::SetUp();
        // The record of calls is shared by the tests in the process, so leftovers would spoil the
        // exact comparisons.
        wlan_standin_clear_classifier_calls();
        server = socket(AF_INET, SOCK_STREAM, 0);
        serverName.sin_family = AF_INET;
        serverName.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(server, reinterpret_cast<sockaddr *>(&serverName), sizeof serverName), 0);
        // Bound with port 0, the socket gets a free port from the system. It is read back into
        // serverName, which the connect below needs.
        socklen_t n = sizeof serverName;
        getsockname(server, reinterpret_cast<sockaddr *>(&serverName), &n);
        // No accept is needed: the kernel completes the connection as long as it fits in the
        // backlog.
        listen(server, 1);
        client = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&serverName), sizeof serverName), 0);
    }
    void TearDown() override
    {
        close(client);
        close(server);
        // Set back because a result forced by one test would otherwise reach the next.
        wlan_standin_set_classifier_result(0);
        CallsTest::TearDown();
    }
};

// The client is connected to loopback while the table holds another address: the entry is looked
// up by the address and port passed in, and the socket only supplies the local end.
TEST_F(ClassifierTest, ConnectionToATableServerGetsBothClassifiers)
{
    uint32_t address = 0x0A000005;
    uint16_t port = 2000;
    SIG3GUI_storeQVXEntry(2, address, port);
    sockaddr_in local{};
    socklen_t n = sizeof local;
    getsockname(client, reinterpret_cast<sockaddr *>(&local), &n);
    LogCapture log;
    SIG3GUI_setSccpCosInfo(client, address, port);
    char rx[160], tx[120];
    // The local address is printed as it lies in the socket name, in network order, while its port
    // is converted to host order. The server's address and port appear as they were passed in.
    snprintf(rx, sizeof rx, "add rx classifier 13: local 0x%x:%d server 0xa000005:2000 protocol 6 priority 4",
             local.sin_addr.s_addr, ntohs(local.sin_port));
    snprintf(tx, sizeof tx, "add tx classifier 13: server 0xa000005:2000 priority 4");
    EXPECT_EQ(wlan_standin_classifier_calls(), (std::vector<std::string>{rx, tx}));
    EXPECT_TRUE(log.contains("Classify COS for QVX conn(13)"));

    wlan_standin_clear_classifier_calls();
    // A value that differs from the 10 for a missing entry, to show that the result of the removal
    // is handed through. Both classifiers are removed although the result is not 0.
    wlan_standin_set_classifier_result(7);
    EXPECT_EQ(SIG3GUI_removeSccpCosInfo(address, port), 7);
    EXPECT_EQ(wlan_standin_classifier_calls(),
              (std::vector<std::string>{"remove rx classifier 13", "remove tx classifier 13"}));
}

TEST_F(ClassifierTest, NoEntryOrNoIPv4NameDoesNothing)
{
    SIG3GUI_setSccpCosInfo(client, 0x0A000005, 2000); // not in the table
    EXPECT_EQ(SIG3GUI_removeSccpCosInfo(0x0A000005, 2000), 10);
    // From here on the entry exists, so only the socket can be the reason that no classifier is
    // added: first a name of another address family, then a descriptor that has no name at all.
    SIG3GUI_storeQVXEntry(0, 0x0A000005, 2000);
    int unixSocket = socket(AF_UNIX, SOCK_STREAM, 0);
    SIG3GUI_setSccpCosInfo(unixSocket, 0x0A000005, 2000);
    close(unixSocket);
    SIG3GUI_setSccpCosInfo(-1, 0x0A000005, 2000);
    EXPECT_TRUE(wlan_standin_classifier_calls().empty());
}

} // namespace
