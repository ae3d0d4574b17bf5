/*
 * Import and export of the personal directory in two exchange formats: an XML contact format and
 * a CSV format whose columns follow common address-book exports. Each import and export holds the
 * block's semaphore for the whole file.
 *
 * Imported files are outside input: they are read whole up to a size limit, every value is cut to
 * its field, references are decoded into single bytes only, and the contacts made from them go
 * through the directory's own validation (names required, UTF-8 repaired, 100 contacts at most).
 * Exported files are written whole and replaced in one step, with every text escaped for its
 * format.
 */
#include "kyru/directory.h"
#include "lib/directory/directory_lock.h"
#include "lib/directory/exchange_private.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns exchange files into contacts and contacts into exchange files. An import reads the file
// into memory, picks the format by file extension and runs a cursor over the bytes; each parser
// fills one PerdirContact at a time and passes it to perdir_import_new_rec, the single way into
// the directory for both formats. An export walks name list 0, builds the whole text in a string
// and then writes it. Reader and writer of each format depend on each other: the attribute order
// in the XML and the column range in the CSV must be changed on both sides together.
constexpr int kTypeXml = PERDIR_EXPORT_XML;
constexpr int kTypeCsv = PERDIR_EXPORT_CSV;
// Mode 2 removes the contact with the same uuid before adding, mode 1 empties the directory before
// the import, and other modes only add. The merge value 2 is separate from the mode and makes a
// record take over the uuid of a contact with the same name.
constexpr int kImportReplace = 2;
constexpr int kImportRemoveAll = 1;
constexpr int kMergeByName = 2;

/* ---- Shared pieces ---- */

template <size_t N> void putText(char (&field)[N], std::string_view text) { setField(field, text); }

// Reads a regular file into out. The type is checked on the open descriptor, so it is that of the
// very file being read. False means that the file could not be opened or read, and out may then
// hold a part of it; a file cut at the limit still gives true.
bool readImportFile(const std::string &path, std::string *out)
{
    KyruFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd.ok() || fstat(fd.fd, &st) < 0 || !S_ISREG(st.st_mode))
        return false;
    out->clear();
    char chunk[8192];
    for (;;) {
        ssize_t n = kyru_read_retry(fd.fd, chunk, sizeof chunk);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // Only as many bytes as still fit are taken from the last chunk. A file of exactly the
        // limit does not get here, because its next read returns 0.
        if (out->size() + size_t(n) > kPerdirImportLimit) {
            out->append(chunk, kPerdirImportLimit - out->size());
            kyru_syslog(LOG_WARNING, "perdir: %s is larger than %zu bytes; the rest is not imported", path.c_str(),
                        kPerdirImportLimit);
            return true;
        }
        out->append(chunk, size_t(n));
    }
}

/* Only absolute paths without parent steps are taken: the name comes from another process. */
bool acceptablePath(std::string_view path)
{
    if (path.empty() || path[0] != '/')
        return false;
    // Only a whole path part of two dots is refused: "/a/../b" fails, while "/a..b" and "/a/..."
    // pass.
    for (size_t at = 0; (at = path.find("..", at)) != std::string_view::npos; at += 2) {
        bool startsPart = at == 0 || path[at - 1] == '/';
        bool endsPart = at + 2 == path.size() || path[at + 2] == '/';
        if (startsPart && endsPart)
            return false;
    }
    return true;
}

// The starting state of every record; the XML reader also returns to it after each finished
// contact, so that no field carries over into the next one.
PerdirContact emptyRecord()
{
    PerdirContact r{};
    r.defaultPhone = 0xFFFF; /* none given: the first number present becomes the default */
    return r;
}

/* ---- XML text conversion ---- */

struct XmlEscape {
    char c;
    const char *name;
};
const XmlEscape kXmlEscapes[] = {{'&', "amp"}, {'"', "quot"}, {'\'', "apos"}, {'<', "lt"}, {'>', "gt"}};

const char *perdir_get_escape_str(char c)
{
    if (c == '\'')
        return nullptr; /* understood on input, written as it is */
    for (const XmlEscape &e : kXmlEscapes)
        if (e.c == c)
            return e.name;
    return nullptr;
}

/* The byte a reference stands for (between '&' and ';'), or 0 when it stands for nothing. */
int perdir_convert_ascii_value(std::string_view ref)
{
    if (!ref.empty() && ref[0] == '#') {
        std::string_view digits = ref.substr(1);
        int base = 10;
        if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
            base = 16;
            digits.remove_prefix(1);
        }
        unsigned value = 0;
        for (char c : digits) {
            if (c == ' ')
                continue;
            int d = isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : base == 16 && isxdigit(static_cast<unsigned char>(c))
                        ? tolower(static_cast<unsigned char>(c)) - 'a' + 10
                        : -1;
            if (d < 0)
                return 0;
            value = value * unsigned(base) + unsigned(d);
            // Testing after every digit also keeps the number small: it is at most 255 before the
            // next step, so a long run of digits cannot overflow.
            if (value >= 256)
                return 0;
        }
        return int(value);
    }
    // Only the first four characters count, so "quotes" is taken as quot. Shorter names must match
    // in full, because "ampx" differs from "amp" within those four.
    for (const XmlEscape &e : kXmlEscapes)
        if (ref.substr(0, 4) == std::string_view(e.name).substr(0, 4))
            return static_cast<unsigned char>(e.c);
    return 0;
}

/* ---- XML import ---- */

enum XmlTag {
    // Ids of elements and attributes alike. From kTagVCard on they count up from 100, and
    // perdir_xml_parser_table repeats the numbers by hand, so an id inserted in the middle shifts
    // the later ones and needs the table changed with it.
    kTagUnknown = 0,
    kTagAddContact = 1,
    kTagUpdateContact = 2,
    kTagVCard = 100,
    kTagUid,
    kTagN,
    kTagFamily,
    kTagGiven,
    kTagNickname,
    kTagOrg,
    kTagOrgname,
    kTagTitle,
    kTagTel,
    kTagType,
    kTagSpddial,
    kTagDeftel,
    kTagPref,
    kTagAdr,
    kTagStreet,
    kTagLocality,
    kTagPcode,
    kTagRegion,
    kTagCountry,
    kTagEmail,
    kTagImpp,
};

struct XmlTagName {
    int id;
    const char *name;
};
// Elements and attributes share this table, so a value may arrive either way and reach the same
// case in applyValue. Names are matched with their exact case.
const XmlTagName perdir_xml_parser_table[] = {
    {1, "addContact"}, {2, "updateContact"}, {100, "vCard"},    {101, "uid"},       {102, "N"},
    {103, "Family"},   {104, "Given"},       {105, "NICKNAME"}, {106, "ORG"},       {107, "Orgname"},
    {108, "TITLE"},    {109, "TEL"},         {110, "type"},     {111, "spddial"},   {112, "DEFTEL"},
    {113, "PREF"},     {114, "ADR"},         {115, "Street"},   {116, "Locality"},  {117, "Pcode"},
    {118, "Region"},   {119, "Country"},     {120, "EMAIL"},    {121, "IMPP"},
};
static_assert(sizeof perdir_xml_parser_table / sizeof perdir_xml_parser_table[0] == 24);

struct XmlEnum {
    const char *name;
    int value;
};
// Type words for phones, addresses and e-mail in one table. "fax" and "other" share a value
// because both lead to the same phone slot.
const XmlEnum perdir_xml_enum_table[] = {{"work", 1}, {"home", 2},  {"cell", 3},
                                         {"fax", 4},  {"other", 4}, {"internet", 5}};
constexpr int kTypeHome = 2;
const char *const PERDIR_PHONE_TYPE_STR[PERDIR_PHONE_SLOTS] = {"work", "home", "cell", "other"};

int perdir_xml_match_tag(std::string_view name)
{
    for (const XmlTagName &t : perdir_xml_parser_table)
        if (name == t.name)
            return t.id;
    return kTagUnknown;
}

int perdir_xml_type_value(std::string_view name)
{
    for (const XmlEnum &e : perdir_xml_enum_table)
        if (name == e.name)
            return e.value;
    return 0;
}

// Unknown types, fax and internet all fall to the "other" slot.
int perdir_xml_type_to_phone_type(int type)
{
    switch (type) {
    case 1:
        return PERDIR_PHONE_WORK;
    case 2:
        return PERDIR_PHONE_HOME;
    case 3:
        return PERDIR_PHONE_CELL;
    default:
        return PERDIR_PHONE_OTHER;
    }
}

// Reads leading digits after optional blanks and stops at the first other character: "12abc" gives
// 12, and text without digits gives 0. Values are capped at 100000, which keeps the multiplication
// far from overflow.
int smallNumber(std::string_view text)
{
    int value = 0;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        i++;
    for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); i++) {
        value = value * 10 + (text[i] - '0');
        if (value > 100000)
            return 100000;
    }
    return value;
}

constexpr int kXmlStackDepth = 19;

// State of one XML import: the open elements, the contact being filled, and the phone slot and
// type in force for the current element. The stack is left unset because only the places below
// depth are read.
struct XmlImport {
    PerdirBlock *block;
    int mode;
    int merge;
    int imported = 0;
    PerdirContact record = emptyRecord();
    int stack[kXmlStackDepth];
    int depth = 0;
    int deeper = 0; /* elements open beyond the stack */
    int phoneSlot = PERDIR_PHONE_OTHER;
    int type = 0;
};

// Text belongs to the innermost open element. When that element lies beyond the stack it is
// unknown, so its text is ignored instead of being credited to the deepest stored element.
int topElement(const XmlImport &x) { return x.depth > 0 && x.deeper == 0 ? x.stack[x.depth - 1] : kTagUnknown; }

// Opens an element. Those that do not fit on the stack are only counted, so that their end tags
// can be paired off before stored elements are closed.
void pushElement(XmlImport &x, int id)
{
    if (x.depth < kXmlStackDepth && x.deeper == 0)
        x.stack[x.depth++] = id;
    else
        x.deeper++;
    // A type holds only until the next element opens. Without this reset a TEL without a type
    // would be stored in the slot of the TEL before it.
    x.phoneSlot = PERDIR_PHONE_OTHER;
    x.type = 0;
}

// Closes the innermost element; the name in the end tag plays no part. An end tag with nothing
// open is ignored.
void popElement(XmlImport &x)
{
    if (x.deeper > 0) {
        x.deeper--;
        return;
    }
    if (x.depth == 0)
        return;
    int id = x.stack[--x.depth];
    // The closing of addContact or updateContact is what imports the record, and both are treated
    // alike. A contact whose end never comes, as in a file cut at the size limit, is therefore not
    // imported.
    if (id == kTagAddContact || id == kTagUpdateContact) {
        if (perdir_import_new_rec(x.block, &x.record, x.mode, x.merge) != 0)
            x.imported++;
        x.record = emptyRecord();
    }
}

/* A value (attribute value or element text, already decoded) in the context of `id`. */
void applyValue(XmlImport &x, int id, const std::string &value)
{
    PerdirContact &r = x.record;
    bool home = x.type == kTypeHome;
    switch (id) {
    case kTagAddContact:
    case kTagUpdateContact:
        // Reached by text placed directly inside the element or by an attribute of that name, not
        // by the start tag alone; it drops what was gathered so far.
        r = emptyRecord();
        break;
    case kTagUid:
        putText(r.uuid, value);
        break;
    case kTagFamily:
        putText(r.lastName, value);
        break;
    case kTagGiven:
        putText(r.firstName, value);
        break;
    case kTagNickname:
        putText(r.nickname, value);
        break;
    case kTagOrgname:
        putText(r.company, value);
        break;
    case kTagTitle:
        putText(r.jobTitle, value);
        break;
    // The type sets the slot for what follows in the same element. In a TEL with type "home", the
    // number, spddial and PREF after it all go to the home slot.
    case kTagType:
        x.type = perdir_xml_type_value(value);
        x.phoneSlot = perdir_xml_type_to_phone_type(x.type);
        break;
    case kTagTel:
        putText(r.phone[x.phoneSlot], value);
        break;
    // Only speed dials from 2 to 99 are taken; any other number leaves the field as it was.
    case kTagSpddial: {
        int n = smallNumber(value);
        if (n >= 2 && n <= 99)
            r.speedDial[x.phoneSlot] = uint8_t(n);
        break;
    }
    // DEFTEL carries the slot number itself, while PREF below marks the slot of the TEL it stands
    // in.
    case kTagDeftel: {
        int n = smallNumber(value);
        if (n < PERDIR_PHONE_SLOTS)
            r.defaultPhone = uint16_t(n);
        break;
    }
    case kTagPref:
        // A PREF of 0 does not clear the default, so a later TEL with PREF=0 leaves an earlier
        // choice in place.
        if (smallNumber(value) > 0)
            r.defaultPhone = uint16_t(x.phoneSlot);
        break;
    // The record has room for one address, and the importer fills it only from a home one. The
    // type must therefore come before the address parts in the tag; parts seen before it are
    // dropped.
    case kTagStreet:
        if (home)
            putText(r.street, value);
        break;
    case kTagLocality:
        if (home)
            putText(r.city, value);
        break;
    case kTagPcode:
        if (home)
            putText(r.postalCode, value);
        break;
    case kTagRegion:
        if (home)
            putText(r.region, value);
        break;
    case kTagCountry:
        if (home)
            putText(r.country, value);
        break;
    case kTagEmail:
        putText(r.email, value);
        break;
    case kTagImpp:
        putText(r.im, value);
        break;
    default:
        break;
    }
}

/* The reader over the file's bytes. */
struct XmlCursor {
    const char *at;
    const char *end;
    bool done() const { return at >= end; }
    // Past the end this gives a zero byte, so callers can look ahead without a bounds test of
    // their own.
    char peek(size_t ahead = 0) const { return at + ahead < end ? at[ahead] : '\0'; }
    bool startsWith(const char *s) const
    {
        size_t n = strlen(s);
        return size_t(end - at) >= n && memcmp(at, s, n) == 0;
    }
    // Moves behind the next occurrence of s, or to the end of the data if there is none, so an
    // unclosed comment swallows the rest of the file.
    void skipPast(const char *s)
    {
        size_t n = strlen(s);
        while (!done() && !startsWith(s))
            at++;
        at = done() ? end : at + n;
    }
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void skipBlanks(XmlCursor &c)
{
    while (!c.done() && isBlank(*c.at))
        c.at++;
}

/* A name or an unquoted value inside a tag: up to a blank, '=', '>' or "/>". */
std::string_view tagWord(XmlCursor &c)
{
    const char *from = c.at;
    while (!c.done() && !isBlank(*c.at) && *c.at != '=' && *c.at != '>' && *c.at != '<' &&
           !(*c.at == '/' && (c.peek(1) == '>' || c.at == from)))
        c.at++;
    return std::string_view(from, size_t(c.at - from));
}

// Reads an attribute value in either kind of quotes or bare. Inside quotes '<', '>' and line
// breaks are ordinary characters, and a missing closing quote takes everything to the end of the
// data.
std::string perdir_xml_next_token(XmlCursor &c)
{
    if (c.peek() == '"' || c.peek() == '\'') {
        char quote = *c.at++;
        const char *from = c.at;
        while (!c.done() && *c.at != quote)
            c.at++;
        std::string_view raw(from, size_t(c.at - from));
        if (!c.done())
            c.at++;
        // References are decoded only after the closing quote has been found, so an encoded quote
        // inside the value does not end it.
        return perdir_strcpy_from_xml_str(raw, kPerdirXmlFieldSize);
    }
    return perdir_strcpy_from_xml_str(tagWord(c), kPerdirXmlFieldSize);
}

/* After '<': a declaration, comment, end tag or start tag with its attributes. */
void readTag(XmlImport &x, XmlCursor &c)
{
    if (c.peek() == '?') {
        c.skipPast("?>");
        return;
    }
    // Comments are tested before other '!' declarations, because a comment may contain '>' and
    // must run to "-->".
    if (c.startsWith("!--")) {
        c.skipPast("-->");
        return;
    }
    if (c.peek() == '!') {
        c.skipPast(">");
        return;
    }
    if (c.peek() == '/') {
        c.skipPast(">");
        popElement(x);
        return;
    }
    // The element is opened before its attributes are read, because opening it resets the phone
    // slot and the type that those attributes then set.
    pushElement(x, perdir_xml_match_tag(tagWord(c)));
    for (;;) {
        skipBlanks(c);
        if (c.done())
            return;
        if (*c.at == '>') {
            c.at++;
            return;
        }
        // A self-closing tag goes through popElement like an end tag, so the same finishing step
        // applies.
        if (c.startsWith("/>")) {
            c.at += 2;
            popElement(x);
            return;
        }
        if (*c.at == '<')
            return; /* a tag left open: the next one starts here */
        std::string_view name = tagWord(c);
        // The cursor stands on a stray character such as '=' or '/'. Stepping over it keeps the
        // loop from standing still.
        if (name.empty()) {
            c.at++;
            continue;
        }
        skipBlanks(c);
        // An attribute without a value is ignored, and the loop takes the next word from here.
        if (c.peek() != '=')
            continue;
        c.at++;
        skipBlanks(c);
        std::string value = perdir_xml_next_token(c);
        // The attribute is looked up by its own name, whatever element it stands in.
        applyValue(x, perdir_xml_match_tag(name), value);
    }
}

// Applies the text up to the next tag to the innermost element. Trailing blanks are cut here;
// leading ones were skipped by perdir_xml_import before the call. Text split by a comment arrives
// as two values, and the second replaces the first.
void readText(XmlImport &x, XmlCursor &c)
{
    const char *from = c.at;
    while (!c.done() && *c.at != '<')
        c.at++;
    const char *to = c.at;
    while (to > from && isBlank(to[-1]))
        to--;
    if (to > from)
        applyValue(x, topElement(x), perdir_strcpy_from_xml_str(std::string_view(from, size_t(to - from)),
                                                                kPerdirXmlFieldSize));
}

/* ---- XML export ---- */

void appendf(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed line buffer, so a result longer than 2047 bytes is cut. The XML writers
// stay below that, since each call carries at most two values of up to 399 bytes each.
void appendf(std::string &out, const char *format, ...)
{
    char line[2048];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0)
        out.append(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
}

template <size_t N> std::string xmlText(const char (&field)[N])
{
    return perdir_strcpy_to_xml_text_format(fieldText(field), kPerdirXmlFieldSize);
}

const char *kIndent = "";

// The format must take two strings, the indent and the value. The value has to be escaped already,
// and an empty one writes no tag at all.
void perdir_xml_write_tag(std::string &out, const char *format, const std::string &value)
{
    if (!value.empty())
        appendf(out, format, kIndent, value.c_str());
}

// If only one of the two names is present, the other is still written as an empty attribute.
void perdir_xml_write_name(std::string &out, const PerdirContact &c)
{
    if (fieldText(c.firstName).empty() && fieldText(c.lastName).empty())
        return;
    appendf(out, "%s<N Family=\"%s\"\n", kIndent, xmlText(c.lastName).c_str());
    appendf(out, "%s   Given=\"%s\"/>\n", kIndent, xmlText(c.firstName).c_str());
}

void perdir_xml_write_phones(std::string &out, const PerdirContact &c)
{
    for (int p = 0; p < PERDIR_PHONE_SLOTS; p++) {
        if (fieldText(c.phone[p]).empty())
            continue;
        // The type is written first because the importer chooses the phone slot from it; spddial,
        // PREF and the number that follow depend on that slot.
        appendf(out, "%s<TEL type=\"%s\"", kIndent, PERDIR_PHONE_TYPE_STR[p]);
        // Zero means that no speed dial is set, and the attribute is then left out.
        if (c.speedDial[p] != 0)
            appendf(out, " spddial=%d", c.speedDial[p]);
        appendf(out, " PREF=%d", c.defaultPhone == p ? 1 : 0);
        appendf(out, ">%s</TEL>\n", xmlText(c.phone[p]).c_str());
    }
}

void perdir_xml_write_addr(std::string &out, const PerdirContact &c)
{
    if (fieldText(c.street).empty() && fieldText(c.city).empty() && fieldText(c.postalCode).empty() &&
        fieldText(c.region).empty() && fieldText(c.country).empty())
        return;
    // The type "home" must lead the attributes: the importer keeps address parts only once it has
    // seen it.
    appendf(out, "%s<ADR type=\"%s\" Street=\"%s\"\n", kIndent, "home", xmlText(c.street).c_str());
    appendf(out, "%s Locality=\"%s\"\n", kIndent, xmlText(c.city).c_str());
    appendf(out, "%s Pcode=\"%s\" Region=\"%s\"\n", kIndent, xmlText(c.postalCode).c_str(),
            xmlText(c.region).c_str());
    appendf(out, "%s Country=\"%s\"/>\n", kIndent, xmlText(c.country).c_str());
}

// Writes one contact's fields; empty ones are mostly left out. The uid lets a later import in
// replace mode find the same contact again.
void perdir_xml_write_vcard(std::string &out, const PerdirContact &c)
{
    appendf(out, "%s<vCard uid=\"%s\">\n", kIndent, xmlText(c.uuid).c_str());
    perdir_xml_write_name(out, c);
    perdir_xml_write_tag(out, "%s<NICKNAME>%s</NICKNAME>\n", xmlText(c.nickname));
    // The company goes into the Orgname attribute because the importer takes it from there; text
    // inside ORG itself is not stored.
    perdir_xml_write_tag(out, "%s<ORG Orgname=\"%s\"/>\n", xmlText(c.company));
    perdir_xml_write_tag(out, "%s<TITLE>%s</TITLE>\n", xmlText(c.jobTitle));
    perdir_xml_write_phones(out, c);
    perdir_xml_write_addr(out, c);
    if (!fieldText(c.email).empty())
        appendf(out, "%s<EMAIL type=\"%s\">%s</EMAIL>\n", kIndent, "internet", xmlText(c.email).c_str());
    perdir_xml_write_tag(out, "%s<IMPP>%s</IMPP>\n", xmlText(c.im));
    appendf(out, "%s</%s>\n", kIndent, "vCard");
}

// The closing updateContact tag is what makes perdir_xml_import hand the record over, so it must
// enclose the whole vCard.
void perdir_convert_entry_to_xml(std::string &out, const PerdirContact &c)
{
    appendf(out, "%s<%s>\n", kIndent, "updateContact");
    perdir_xml_write_vcard(out, c);
    appendf(out, "%s</%s>\n", kIndent, "updateContact");
}

/* ---- CSV ---- */

enum CsvColumn {
    // The values index gDir_CSV_Names, so both must keep the same order. The range tests isAlias,
    // isBusinessAddress and isHomeAddress also need each group to stay together, and kCsvUuid to
    // kCsvIm are the columns of an exported table.
    kCsvUnknown = 0,
    kCsvUuid = 1,
    kCsvTitle,
    kCsvFirst,
    kCsvMiddle,
    kCsvLast,
    kCsvSuffix,
    kCsvNickname,
    kCsvCompany,
    kCsvJobTitle,
    kCsvBusinessStreet,
    kCsvBusinessCity,
    kCsvBusinessState,
    kCsvBusinessPostal,
    kCsvBusinessCountry,
    kCsvHomeStreet,
    kCsvHomeCity,
    kCsvHomeState,
    kCsvHomePostal,
    kCsvHomeCountry,
    kCsvHomePhone,
    kCsvHomeSpeedDial,
    kCsvBusinessPhone,
    kCsvBusinessSpeedDial,
    kCsvMobilePhone,
    kCsvMobileSpeedDial,
    kCsvBusinessFax,
    kCsvFaxSpeedDial,
    kCsvOtherPhone,
    kCsvOtherSpeedDial,
    kCsvPrimaryPhone,
    kCsvEmail,
    kCsvIm,
    kCsvAliasName,
    kCsvAliasWork,
    kCsvAliasHome,
    kCsvAliasCell,
    kCsvAliasEmail,
    kCsvEnd,
};

// The names up to the IM address are column headings. The last five named ones are labels that
// stand in front of their value within a single field.
const char gDir_CSV_Names[39][32] = {
    "Unknown",        "UUID",           "Title",          "First Name",      "Middle Name",
    "Last Name",      "Suffix",         "Nickname",       "Company",         "Job Title",
    "Business Street", "Business City", "Business State", "Business Postal Code", "Business Country",
    "Home Street",    "Home City",      "Home State",     "Home Postal Code", "Home Country",
    "Home Phone",     "Home Speed Dial", "Business Phone", "Business Speed Dial", "Mobile Phone",
    "Mobile Speed Dial", "Business Fax", "Fax Speed Dial", "Other Phone",    "Other Speed Dial",
    "Primary Phone",  "E-mail Address", "IM Address",     "Name:",           "O-Num:",
    "H-Num:",         "C_Num:",         "eMail:",         "",
};
constexpr const char *PERDIR_CSV_STR_FORMAT = "\"%s\"";

// The field only has to begin with a known name, ignoring case. That is how "Name: Ann" is
// recognised by its label, and it also means that "Home Phone 2" is taken for the home phone
// column.
int perdir_csv_field_name(std::string_view field)
{
    for (int i = 1; i < kCsvEnd; i++) {
        std::string_view name = gDir_CSV_Names[i];
        if (field.size() >= name.size() && perdir_compare_ci(field.substr(0, name.size()), name) == 0)
            return i;
    }
    return kCsvUnknown;
}

bool isAlias(int column) { return column >= kCsvAliasName && column <= kCsvAliasEmail; }
bool isBusinessAddress(int column) { return column >= kCsvBusinessStreet && column <= kCsvBusinessCountry; }
bool isHomeAddress(int column) { return column >= kCsvHomeStreet && column <= kCsvHomeCountry; }

struct CsvCursor {
    const char *at;
    const char *end;
    bool done() const { return at >= end; }
};

enum CsvFieldEnd { kCsvMore, kCsvLineEnd };

/* One field, at most the field limit kept; where it ended. */
CsvFieldEnd perdir_csv_next_field(CsvCursor &c, std::string *out)
{
    out->clear();
    auto keep = [out](char ch) {
        // Characters past the limit are dropped but still read, so the next field starts at the
        // right place.
        if (out->size() < kPerdirCsvFieldLimit)
            out->push_back(ch);
    };
    while (!c.done() && (*c.at == ' ' || *c.at == '\t'))
        c.at++;
    if (!c.done() && *c.at == '"') {
        c.at++;
        while (!c.done()) {
            if (*c.at == '"') {
                if (c.at + 1 < c.end && c.at[1] == '"') {
                    keep('"');
                    c.at += 2;
                    continue;
                }
                c.at++;
                break;
            }
            if (*c.at != '\r')
                keep(*c.at);
            c.at++;
        }
        // Anything between the closing quote and the separator is discarded.
        while (!c.done() && *c.at != ',' && *c.at != '\n')
            c.at++;
    } else {
        while (!c.done() && *c.at != ',' && *c.at != '\n') {
            if (*c.at != '\r')
                keep(*c.at);
            c.at++;
        }
        while (!out->empty() && (out->back() == ' ' || out->back() == '\t'))
            out->pop_back();
    }
    // The end of the data counts as the end of a line, so the last record needs no line break.
    if (c.done())
        return kCsvLineEnd;
    char sep = *c.at++;
    return sep == ',' ? kCsvMore : kCsvLineEnd;
}

// The field must be at least nameLength long. That holds for fields matched by
// perdir_csv_field_name, which tests the size first.
std::string_view trimmedAfter(std::string_view field, size_t nameLength)
{
    std::string_view v = field.substr(nameLength);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    return v;
}

// Stores the value that follows a label in the same field: "H-Num: 555" puts 555 in the home slot.
void applyAlias(PerdirContact &r, int column, std::string_view field)
{
    std::string_view v = trimmedAfter(field, strlen(gDir_CSV_Names[column]));
    switch (column) {
    case kCsvAliasName: {
        // The name is split at its first blank, so "Ann van Dam" gives "Ann" and "van Dam". A
        // single word becomes both first and last name.
        size_t blank = v.find(' ');
        if (blank == std::string_view::npos) {
            putText(r.firstName, v);
            putText(r.lastName, v);
        } else {
            putText(r.firstName, v.substr(0, blank));
            putText(r.lastName, v.substr(blank + 1));
        }
        break;
    }
    case kCsvAliasWork:
        putText(r.phone[PERDIR_PHONE_WORK], v);
        break;
    case kCsvAliasHome:
        putText(r.phone[PERDIR_PHONE_HOME], v);
        break;
    case kCsvAliasCell:
        putText(r.phone[PERDIR_PHONE_CELL], v);
        break;
    case kCsvAliasEmail:
        putText(r.email, v);
        break;
    default:
        break;
    }
}

void applySpeedDial(PerdirContact &r, int phoneSlot, std::string_view v)
{
    int n = smallNumber(v);
    // The 0 that the exporter writes for an unset speed dial falls outside this range and so reads
    // back as unset.
    if (n >= 2 && n <= 99)
        r.speedDial[phoneSlot] = uint8_t(n);
}

/* What a record line carries besides its table fields. */
struct CsvLine {
    // The primary and other numbers are kept apart until the line is complete, because the columns
    // may come in any order and both need to be checked against the phone slots.
    PerdirContact record = emptyRecord();
    std::string primary;
    std::string other;
    int addressGroup = 0; /* 1 business, 2 home: the group that came first */
};

// Stores one field of a table line by its column. Columns without a place in the record, such as
// middle name, suffix or the speed dial of the other phone, are read and dropped.
void applyColumn(CsvLine &line, int column, std::string_view v)
{
    PerdirContact &r = line.record;
    if (isBusinessAddress(column) || isHomeAddress(column)) {
        int group = isBusinessAddress(column) ? 1 : 2;
        if (v.empty())
            return;
        // The record has a single address, so the first group with a value claims it. If the
        // business city comes first, later home columns are ignored, whereas empty business
        // columns leave the address open for the home group.
        if (line.addressGroup == 0)
            line.addressGroup = group;
        if (line.addressGroup != group)
            return;
        // Both groups list street, city, state, postal code and country in the same order, so the
        // offset from the first column is enough: kCsvHomeState minus kCsvHomeStreet is 2, the
        // region.
        int part = column - (group == 1 ? kCsvBusinessStreet : kCsvHomeStreet);
        switch (part) {
        case 0:
            putText(r.street, v);
            break;
        case 1:
            putText(r.city, v);
            break;
        case 2:
            putText(r.region, v);
            break;
        case 3:
            putText(r.postalCode, v);
            break;
        default:
            putText(r.country, v);
            break;
        }
        return;
    }
    switch (column) {
    case kCsvUuid:
        putText(r.uuid, v);
        break;
    case kCsvFirst:
        putText(r.firstName, v);
        break;
    case kCsvLast:
        putText(r.lastName, v);
        break;
    case kCsvNickname:
        putText(r.nickname, v);
        break;
    case kCsvCompany:
        putText(r.company, v);
        break;
    case kCsvJobTitle:
        putText(r.jobTitle, v);
        break;
    case kCsvHomePhone:
        putText(r.phone[PERDIR_PHONE_HOME], v);
        break;
    case kCsvHomeSpeedDial:
        applySpeedDial(r, PERDIR_PHONE_HOME, v);
        break;
    case kCsvBusinessPhone:
        putText(r.phone[PERDIR_PHONE_WORK], v);
        break;
    case kCsvBusinessSpeedDial:
        applySpeedDial(r, PERDIR_PHONE_WORK, v);
        break;
    case kCsvMobilePhone:
        putText(r.phone[PERDIR_PHONE_CELL], v);
        break;
    case kCsvMobileSpeedDial:
        applySpeedDial(r, PERDIR_PHONE_CELL, v);
        break;
    case kCsvBusinessFax:
        // The fax number takes the "other" slot. The number of the other phone column is only put
        // there by finishCsvRecord if this slot is empty.
        putText(r.phone[PERDIR_PHONE_OTHER], v);
        break;
    case kCsvFaxSpeedDial:
        applySpeedDial(r, PERDIR_PHONE_OTHER, v);
        break;
    case kCsvOtherPhone:
        line.other = std::string(v);
        break;
    case kCsvPrimaryPhone:
        line.primary = std::string(v);
        break;
    case kCsvEmail:
        putText(r.email, v);
        break;
    case kCsvIm:
        putText(r.im, v);
        break;
    default:
        break;
    }
}

// Settles what needs the whole line. The primary phone is given as a number, so it is matched by
// exact text against the slots, and the first equal one becomes the default. Without a match the
// default stays at 0xFFFF.
void finishCsvRecord(CsvLine &line)
{
    PerdirContact &r = line.record;
    if (!line.primary.empty())
        for (int p = 0; p < PERDIR_PHONE_SLOTS; p++)
            if (fieldText(r.phone[p]) == line.primary) {
                r.defaultPhone = uint16_t(p);
                break;
            }
    if (!line.other.empty() && fieldText(r.phone[PERDIR_PHONE_OTHER]).empty())
        putText(r.phone[PERDIR_PHONE_OTHER], line.other);
}

void perdir_csv_print_string(std::string &out, std::string_view text)
{
    // An empty text writes nothing at all, not even quotes, and the column shows only as its
    // separator.
    if (text.empty())
        return;
    std::string quoted;
    for (char ch : text) {
        // The length is tested before each character and not between the two halves of a doubled
        // quote, so a cut never leaves a single quote that would end the field early.
        if (quoted.size() >= 254)
            break;
        quoted.push_back(ch);
        if (ch == '"')
            quoted.push_back('"');
    }
    appendf(out, PERDIR_CSV_STR_FORMAT, quoted.c_str());
}

void perdir_csv_print_int(std::string &out, unsigned value) { appendf(out, "%u", value); }

// Writes the column names in enum order. The entries loop over the same range, which is what keeps
// each value under its heading. The blank after each comma is skipped by the reader.
void perdir_csv_write_header(std::string &out)
{
    for (int i = kCsvUuid; i <= kCsvIm; i++) {
        if (i > kCsvUuid)
            out += ", ";
        appendf(out, PERDIR_CSV_STR_FORMAT, gDir_CSV_Names[i]);
    }
    out += "\r\n";
}

// Writes one line with a separator for every column, including those that have no case here, so
// the columns stay aligned with the header.
void perdir_csv_write_entry(std::string &out, const PerdirContact &c)
{
    for (int i = kCsvUuid; i <= kCsvIm; i++) {
        if (i > kCsvUuid)
            out += ", ";
        switch (i) {
        case kCsvUuid:
            perdir_csv_print_string(out, fieldText(c.uuid));
            break;
        case kCsvFirst:
            perdir_csv_print_string(out, fieldText(c.firstName));
            break;
        case kCsvLast:
            perdir_csv_print_string(out, fieldText(c.lastName));
            break;
        case kCsvNickname:
            perdir_csv_print_string(out, fieldText(c.nickname));
            break;
        case kCsvCompany:
            perdir_csv_print_string(out, fieldText(c.company));
            break;
        case kCsvJobTitle:
            perdir_csv_print_string(out, fieldText(c.jobTitle));
            break;
        // The contact's one address is written to the business columns and the home columns stay
        // empty. On import the business group then claims the address and fills the same fields.
        case kCsvBusinessStreet:
            perdir_csv_print_string(out, fieldText(c.street));
            break;
        case kCsvBusinessCity:
            perdir_csv_print_string(out, fieldText(c.city));
            break;
        case kCsvBusinessState:
            perdir_csv_print_string(out, fieldText(c.region));
            break;
        case kCsvBusinessPostal:
            perdir_csv_print_string(out, fieldText(c.postalCode));
            break;
        case kCsvBusinessCountry:
            perdir_csv_print_string(out, fieldText(c.country));
            break;
        case kCsvHomePhone:
            perdir_csv_print_string(out, fieldText(c.phone[PERDIR_PHONE_HOME]));
            break;
        case kCsvHomeSpeedDial:
            perdir_csv_print_int(out, c.speedDial[PERDIR_PHONE_HOME]);
            break;
        case kCsvBusinessPhone:
            perdir_csv_print_string(out, fieldText(c.phone[PERDIR_PHONE_WORK]));
            break;
        case kCsvBusinessSpeedDial:
            perdir_csv_print_int(out, c.speedDial[PERDIR_PHONE_WORK]);
            break;
        case kCsvMobilePhone:
            perdir_csv_print_string(out, fieldText(c.phone[PERDIR_PHONE_CELL]));
            break;
        case kCsvMobileSpeedDial:
            perdir_csv_print_int(out, c.speedDial[PERDIR_PHONE_CELL]);
            break;
        // The "other" slot is exported as the business fax, the counterpart of applyColumn, and
        // the other phone column is left empty.
        case kCsvBusinessFax:
            perdir_csv_print_string(out, fieldText(c.phone[PERDIR_PHONE_OTHER]));
            break;
        case kCsvFaxSpeedDial:
            perdir_csv_print_int(out, c.speedDial[PERDIR_PHONE_OTHER]);
            break;
        case kCsvPrimaryPhone:
            // The default may be 0xFFFF or another value outside the table, so it is tested before
            // it is used as an index.
            if (c.defaultPhone < PERDIR_PHONE_SLOTS)
                perdir_csv_print_string(out, fieldText(c.phone[c.defaultPhone]));
            break;
        case kCsvEmail:
            perdir_csv_print_string(out, fieldText(c.email));
            break;
        case kCsvIm:
            perdir_csv_print_string(out, fieldText(c.im));
            break;
        default:
            break;
        }
    }
    out += "\r\n";
}

/* The contacts of name list 0, in its order. */
template <typename Visit> void forEachContact(const PerdirBlock *block, Visit visit)
{
    int count = perdir_list_count(block, 0);
    for (int i = 0; i < count; i++) {
        int slot = block->nameList[0][i];
        if (perdir_valid_slot(slot))
            visit(block->contacts[slot]);
    }
}

bool writeExport(const char *handsetPath, const std::string &text)
{
    std::string path = kyru_path(handsetPath);
    if (kyru_write_file_atomic(path.c_str(), text.data(), text.size(), 0644) < 0) {
        // The log line uses %m, which prints errno, so no other call that could change errno may
        // come between the failed write and this one.
        kyru_syslog(LOG_ERR, "perdir: cannot write %s: %m", path.c_str());
        return false;
    }
    return true;
}

} // namespace

/* ---- Text conversion ---- */

std::string perdir_strcpy_to_xml_text_format(std::string_view text, size_t limit)
{
    std::string out;
    // A limit of 0 must be caught here, since limit - 1 would wrap to the largest size.
    if (limit == 0)
        return out;
    for (char ch : text) {
        unsigned char b = static_cast<unsigned char>(ch);
        char piece[16];
        if (const char *name = perdir_get_escape_str(ch))
            snprintf(piece, sizeof piece, "&%s;", name);
        else if (b >= 0x20 && b <= 0x7F)
            snprintf(piece, sizeof piece, "%c", ch);
        else
            snprintf(piece, sizeof piece, "&#%u;", unsigned(b));
        size_t n = strlen(piece);
        // References are kept whole or left out, never cut in the middle. A shorter piece that
        // comes later may still fit.
        if (out.size() + n > limit - 1)
            continue; /* a piece that no longer fits is left out */
        out.append(piece, n);
    }
    return out;
}

// The reverse of the function above: "A&amp;B" gives "A&B". Bytes beyond limit - 1 are dropped.
std::string perdir_strcpy_from_xml_str(std::string_view text, size_t limit)
{
    std::string out;
    auto put = [&out, limit](char ch) {
        if (out.size() + 1 < limit)
            out.push_back(ch);
    };
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '&') {
            put(text[i]);
            continue;
        }
        size_t semi = text.find(';', i + 1);
        // Without a semicolon in the rest there can be no more references, so the remaining text
        // is copied as it stands, ampersands included.
        if (semi == std::string_view::npos) {
            for (; i < text.size(); i++)
                put(text[i]);
            break;
        }
        int value = perdir_convert_ascii_value(text.substr(i + 1, semi - i - 1));
        // An unknown reference gives 0 and vanishes together with its '&' and ';'.
        if (value != 0)
            put(char(value));
        i = semi;
    }
    return out;
}

/* ---- Importing records ---- */

int perdir_filename_with_ext(const char *name, const char *extension)
{
    std::string_view n = argText(name), e = argText(extension);
    if (e.empty() || n.size() < e.size())
        return 0;
    return perdir_compare_ci(n.substr(n.size() - e.size()), e) == 0 ? 1 : 0;
}

// Adds one parsed record and returns its item id, or 0 if it was not accepted. The steps depend on
// their order: the merge may give the record a uuid, replacing needs that uuid to find the old
// contact, and speed dials need the new item id. The caller must hold the block.
int perdir_import_new_rec(PerdirBlock *block, PerdirContact *record, int mode, int merge)
{
    // The record takes over the uuid of the contact with the same name, so that replace mode can
    // then find and remove that contact. The variable same is read only after a match has filled
    // it.
    if (merge == kMergeByName) {
        PerdirContact same;
        if (perdir_find_duplicate_name(block, record->firstName, record->lastName, record->nickname,
                                       record->company, &same) &&
            !fieldText(same.uuid).empty())
            setField(record->uuid, fieldText(same.uuid));
    }
    // The check runs on a copy, so whatever validation does to its argument does not reach the
    // record that is added.
    PerdirContact checked = *record;
    /* A record that cannot become a contact must not take the one it would replace with it. */
    if (mode == kImportReplace && perdir_validate_entry(&checked) && !fieldText(record->uuid).empty()) {
        char uuid[sizeof record->uuid];
        setField(uuid, fieldText(record->uuid));
        int slot = perdir_do_search_by_uuid(block, uuid);
        if (perdir_valid_slot(slot))
            perdir_remove_entry(block, block->contacts[slot].itemId);
    }
    uint8_t speedDials[PERDIR_PHONE_SLOTS];
    // The speed dials are taken aside before the record is handed to perdir_new_entry and are
    // entered once the contact exists.
    memcpy(speedDials, record->speedDial, sizeof speedDials);
    int itemId = perdir_new_entry(block, record->itemId, -1, record, 1);
    if (itemId == 0)
        return 0;
    for (int p = 0; p < PERDIR_PHONE_SLOTS; p++)
        if (speedDials[p] != 0)
            spddial_new_entry(block, speedDials[p], itemId, p, 0);
    return itemId;
}

// Skips blanks, then hands the cursor to readTag or readText until the data ends. For an
// updateContact holding a vCard with an N tag, the N attributes fill the names, the closing of N
// and vCard changes nothing in the record, and the closing of updateContact imports it. Only
// records that received an item id are counted.
int perdir_xml_import(PerdirBlock *block, const char *data, size_t size, int mode, int merge)
{
    XmlImport x{block, mode, merge};
    XmlCursor c{data, data + size};
    while (!c.done()) {
        skipBlanks(c);
        if (c.done())
            break;
        if (*c.at == '<') {
            // readTag expects the cursor behind the '<'.
            c.at++;
            readTag(x, c);
        } else {
            readText(x, c);
        }
    }
    return x.imported;
}

// Accepts two layouts. In a table, the first line without labels is the header and later lines are
// read by its columns. In the labelled layout each line, such as "Name: Ann Lee, H-Num: 555", is a
// record of its own and no header is needed. Labelled lines are recognised only until a header has
// been seen.
int perdir_csv_import(PerdirBlock *block, const char *data, size_t size, int mode, int merge)
{
    int imported = 0;
    int columns[kPerdirCsvMaxFields] = {};
    bool haveHeader = false;
    CsvCursor c{data, data + size};
    std::string field;
    while (!c.done()) {
        CsvLine line;
        int names[kPerdirCsvMaxFields] = {};
        bool aliases = false;
        int position = 0;
        CsvFieldEnd end;
        do {
            end = perdir_csv_next_field(c, &field);
            // In a do-while loop continue jumps to the condition, so surplus fields are still read
            // up to the end of the line but are not stored.
            if (position >= kPerdirCsvMaxFields)
                continue;
            if (!haveHeader) {
                int column = perdir_csv_field_name(field);
                kyru_syslog(LOG_DEBUG, "CSV[%d][type=%d] = '%s'\n", position, column, field.c_str());
                names[position] = column;
                // One labelled field is enough to make the whole line a record; fields without a
                // label in that line are ignored.
                if (isAlias(column)) {
                    aliases = true;
                    applyAlias(line.record, column, field);
                }
            } else {
                applyColumn(line, columns[position], field);
            }
            position++;
        } while (end == kCsvMore);

        if (!haveHeader && !aliases) {
            if (position == 1 && field.empty())
                continue; /* a blank line before the header */
            // From here on the position of a field decides its meaning. Positions beyond the
            // header's last column stay 0, which is kCsvUnknown, and are dropped.
            memcpy(columns, names, sizeof columns);
            haveHeader = true;
            continue;
        }
        // Labelled lines never fill the primary or other number, so there is nothing to settle for
        // them.
        if (haveHeader)
            finishCsvRecord(line);
        if (perdir_import_new_rec(block, &line.record, mode, merge) != 0)
            imported++;
    }
    return imported;
}

// Writes the contacts one after another; the caller must hold the block while the text is built.
std::string perdir_xml_export_text(const PerdirBlock *block)
{
    std::string out;
    forEachContact(block, [&out](const PerdirContact &c) { perdir_convert_entry_to_xml(out, c); });
    return out;
}

std::string perdir_csv_export_text(const PerdirBlock *block)
{
    std::string out;
    perdir_csv_write_header(out);
    forEachContact(block, [&out](const PerdirContact &c) { perdir_csv_write_entry(out, c); });
    return out;
}

/* ---- Exported calls ---- */

int perdir_import_from_file(const char *path, int mode, int merge)
{
    std::string_view name = argText(path);
    if (name.empty())
        return 0;
    if (!acceptablePath(name)) {
        kyru_syslog(LOG_WARNING, "perdir: import path refused (not absolute or with parent steps)");
        return 0;
    }
    PerdirHeld held;
    if (!held)
        return 0;
    std::string real = kyru_path(std::string(name).c_str());
    std::string data;
    if (!readImportFile(real, &data)) {
        kyru_syslog(LOG_ERR, "perdir: cannot open %s for import: %m", real.c_str());
        return 0;
    }
    // The directory is emptied only after the file has been read, so a missing or unreadable file
    // does not cost the existing contacts.
    if (mode == kImportRemoveAll)
        gDir_remove_all_records(held.block);
    // Every name that does not end in ".csv" is read as XML.
    bool csv = perdir_filename_with_ext(path, ".csv");
    int imported = csv ? perdir_csv_import(held.block, data.data(), data.size(), mode, merge)
                       : perdir_xml_import(held.block, data.data(), data.size(), mode, merge);
    kyru_syslog(LOG_INFO, "perdir: %d contacts imported from %s", imported, real.c_str());
    return imported;
}

// Mode 3 and merge 1 match none of the special values, so existing contacts are neither removed
// nor merged and the records are simply added.
int perdir_import(void) { return perdir_import_from_file(kPerdirXmlFile, 3, 1); }

// On success path receives the fixed file name, not the result of kyru_path; on any failure it is
// left empty, which is the only sign the caller gets. The buffer must hold the name and its
// terminator, and path may be null.
void perdir_export_to_file(char *path, int type)
{
    if (path)
        path[0] = '\0';
    if (type != kTypeXml && type != kTypeCsv)
        return;
    PerdirHeld held;
    if (!held)
        return;
    const char *file = type == kTypeXml ? kPerdirXmlFile : kPerdirCsvFile;
    // The block stays held from building the text until the file is written.
    std::string text = type == kTypeXml ? perdir_xml_export_text(held.block) : perdir_csv_export_text(held.block);
    if (writeExport(file, text) && path)
        memcpy(path, file, strlen(file) + 1);
}

// Writes the XML file; the returned name is discarded, so a failure shows only in the log.
void perdir_export(void)
{
    char path[PERDIR_EXPORT_PATH_SIZE];
    perdir_export_to_file(path, kTypeXml);
}
