// Import and export of the directory in its XML and CSV exchange formats, and contact UUIDs.
#include "kyru/model.h"
#include "lib/directory/exchange_private.h"
#include "platform/path.h"
#include "tests/lib/directory/directory_fixture.h"

#include <regex>

namespace {

// Writes exchange files, imports them into the fixture's directory and compares the contacts,
// counts and speed dials that result; in the other direction it exports the directory and checks
// the text. The helpers translate handset paths with test_path for their own file access but give
// the library the untranslated path. Round trips export first, and then import either over the
// same contacts or after gDir_delete_all. Import mode 1 clears the directory first, 2 replaces
// matching contacts and 3 merges into them. Other tests call the converters or parsers directly,
// with no file in between.
struct ExchangeTest : DirectoryTest {
    // Returns the number of contacts the import accepted. The defaults merge by UUID; a merge
    // value of 2 also joins contacts that have the same names.
    int importText(const char *handsetPath, const std::string &text, int mode = 3, int merge = 1)
    {
        write_file(test_path(handsetPath), text);
        return perdir_import_from_file(handsetPath, mode, merge);
    }
    // An empty path means that no export was made. It is tested before reading, so a failed export
    // shows up as a readable text in the assertion.
    std::string exported(int type)
    {
        char path[PERDIR_EXPORT_PATH_SIZE];
        perdir_export_to_file(path, type);
        return path[0] ? read_file(test_path(path)) : std::string("<nothing written>");
    }
    // The record starts zeroed, so after a failed lookup the string checks compare against empty
    // fields and not against leftover memory.
    PerdirContact byName(const char *first, const char *last)
    {
        PerdirContact c{};
        perdir_get_info_by_name(first, last, "", "", &c);
        return c;
    }
};

/* ---- UUIDs ---- */

TEST(ContactUuid, CarriesTheModelTheTimeAndFitsTheField)
{
    char a[32], b[32];
    get_uuid_str(a, sizeof a);
    get_uuid_str(b, sizeof b);
    EXPECT_TRUE(std::regex_match(a, std::regex(KYRU_MODEL_SHORT "-[0-9A-F]{12}-[0-9A-F]{8}-[0-9A-F]{4}"))) << a;
    // The groups add up to 4 + 1 + 12 + 1 + 8 + 1 + 4 = 31 characters, which with the terminator
    // fill the 32-byte buffer exactly.
    EXPECT_EQ(strlen(a), 31u);
    // Six bytes hold the four-character model, the dash and the terminator, so a small buffer gets
    // a cut but terminated string.
    char tiny[6];
    get_uuid_str(tiny, sizeof tiny);
    EXPECT_STREQ(tiny, KYRU_MODEL_SHORT "-");
}

TEST_F(ExchangeTest, ANewContactGetsAUuidAndCanBeFoundByIt)
{
    int id = addContact({.first = "Ann"});
    PerdirContact c;
    ASSERT_EQ(perdir_get_info_by_item_id(id, &c), 1);
    EXPECT_EQ(strncmp(c.uuid, KYRU_MODEL_SHORT "-", 5), 0);
    // The UUID search returns the contact's slot in the block, not its item id, hence the slotOf.
    EXPECT_EQ(perdir_do_search_by_uuid(block, c.uuid), slotOf(id));
}

/* ---- XML text conversion ---- */

TEST(XmlText, EscapesWhatTheFormatNeedsAndEveryByteOutsideAscii)
{
    // The apostrophe passes through unchanged, although the reader also understands its named
    // reference.
    EXPECT_EQ(perdir_strcpy_to_xml_text_format("a&b\"c<d>e'f", 400), "a&amp;b&quot;c&lt;d&gt;e'f");
    // Escaping works on bytes, not characters: the two UTF-8 bytes C3 and A9 become 195 and 169.
    // The reader turns each reference back into one byte, which restores the sequence.
    EXPECT_EQ(perdir_strcpy_to_xml_text_format("\xC3\xA9\n", 400), "&#195;&#169;&#10;");
    EXPECT_EQ(perdir_strcpy_to_xml_text_format("ab&c", 6), "abc"); // "&amp;" no longer fits
}

TEST(XmlText, ReferencesBecomeSingleBytes)
{
    // A numeric reference must give a byte from 1 to 255, in decimal or hexadecimal, and spaces
    // inside it are ignored. 0, 256, unknown names and bad digits vanish without stopping the text
    // around them, while an ampersand that starts no reference is kept.
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"&#195;&#169;", "\xC3\xA9"}, {"&#x41;&#X4a;", "AJ"}, {"&# 6 5;", "A"},     {"&amp;&quot;&apos;&lt;&gt;", "&\"'<>"},
        {"a&#0;b", "ab"},             {"a&#256;b", "ab"},     {"a&bogus;b", "ab"}, {"a & b", "a & b"},
        {"&#12x;", ""},
    };
    for (const Case &k : cases)
        EXPECT_EQ(perdir_strcpy_from_xml_str(k.in, 400), k.out) << k.in;
    // The size includes the terminator, so 32 leaves room for 31 characters.
    EXPECT_EQ(perdir_strcpy_from_xml_str(std::string(1000, 'x'), 32).size(), 31u);
}

/* ---- XML ---- */

TEST_F(ExchangeTest, XmlExportFollowedByImportChangesNothing)
{
    // The names mix non-ASCII bytes, quotes, an ampersand and angle brackets, so the round trip
    // fails if escaping and reading do not mirror each other.
    PerdirContact c = makeContact({.first = "J\xC3\xA9r\xC3\xB4me", .last = "O'Neil & <Sons>", .nickname = "Jo Jo",
                                   .company = "Acme \"Q\"", .work = "100", .cell = "300"});
    strcpy(c.jobTitle, "Vice President");
    strcpy(c.street, "1 Main St");
    strcpy(c.city, "Town");
    strcpy(c.postalCode, "12345");
    strcpy(c.region, "North");
    strcpy(c.country, "Land");
    strcpy(c.email, "j@x.org");
    strcpy(c.im, "sip:j/x");
    int id = perdir_add_entry(&c);
    ASSERT_NE(id, 0);
    ASSERT_EQ(perdir_update_default_phone_item(id, 2), 1);
    ASSERT_EQ(spddial_add_entry(7, id, 2), 1);
    addContact({.first = "Bob", .home = "200"});
    PerdirContact before;
    ASSERT_EQ(perdir_get_info_by_item_id(id, &before), 1);

    std::string xml = exported(PERDIR_EXPORT_XML);
    // One TEL element carries the number, its speed dial and the default mark, with unquoted
    // attribute values that the importer has to accept.
    EXPECT_NE(xml.find("<TEL type=\"cell\" spddial=7 PREF=1>300</TEL>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("Given=\"J&#195;&#169;r&#195;&#180;me\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("Family=\"O'Neil &amp; &lt;Sons&gt;\""), std::string::npos) << xml;

    // Importing identical contacts must not mark anything as changed, so the count is saved here
    // and compared afterwards.
    int marked = block->dirtyCount;
    EXPECT_EQ(perdir_import(), 2);
    EXPECT_EQ(perdir_get_count_sorted_item(0), 2);
    EXPECT_EQ(block->dirtyCount, marked);
    PerdirContact after;
    ASSERT_EQ(perdir_get_info_by_item_id(id, &after), 1);
    // Compares the whole record, so a changed item id, default phone or speed-dial byte would fail
    // too, not only a changed name.
    EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);

    // Into an empty directory, the same file gives the same contact back.
    ASSERT_EQ(gDir_delete_all(), 1);
    EXPECT_EQ(perdir_import(), 2);
    PerdirContact back = byName("J\xC3\xA9r\xC3\xB4me", "O'Neil & <Sons>");
    // The UUID comes from the file; a newly generated one would break the link between the
    // exported and the restored contact.
    EXPECT_STREQ(back.uuid, before.uuid);
    EXPECT_STREQ(back.nickname, "Jo Jo");
    EXPECT_STREQ(back.company, "Acme \"Q\"");
    EXPECT_STREQ(back.jobTitle, "Vice President");
    EXPECT_STREQ(back.street, "1 Main St");
    EXPECT_STREQ(back.country, "Land");
    EXPECT_STREQ(back.im, "sip:j/x");
    EXPECT_STREQ(back.phone[2], "300");
    EXPECT_EQ(back.defaultPhone, 2);
    SpeedDialEntry e;
    PerdirContact sd;
    ASSERT_EQ(spddial_get_entry(7, &e, &sd), 1);
    // Compared with the restored contact's item id and not with the old one, since the contact was
    // created anew.
    EXPECT_EQ(e.itemId, back.itemId);
}

TEST_F(ExchangeTest, XmlImportTakesTheElementLayout)
{
    // The type attribute picks the phone slot, whatever the order of the elements: home is 1, cell
    // 2 and fax 3. Speed-dial values appear both with and without quotes. A nickname alone is
    // enough for a contact.
    std::string xml = "<?xml version=\"1.0\"?>\n<!-- a comment -->\n"
                      "<addContact><vCard uid=\"X-1\">\n"
                      "<N Family=\"Lee\" Given=\"Ann\"/>\n"
                      "<TEL type=\"home\" spddial=5>200</TEL>\n"
                      "<TEL type=\"fax\" spddial=100>400</TEL>\n"
                      "<TEL type=\"cell\" spddial=\"1\">300</TEL>\n"
                      "<DEFTEL>1</DEFTEL>\n"
                      "<ADR type=\"work\" Street=\"Work St\" Locality=\"Office\"/>\n"
                      "<EMAIL type=\"internet\">a@b</EMAIL>\n"
                      "</vCard></addContact>\n"
                      "<addContact><vCard><NICKNAME>NoUid</NICKNAME></vCard></addContact>\n"
                      "<addContact><vCard><TEL>999</TEL></vCard></addContact>\n";
    EXPECT_EQ(importText("/var/log/perdir_xml.txt", xml), 2); // the last has no name
    PerdirContact c = byName("Ann", "Lee");
    EXPECT_STREQ(c.uuid, "X-1");
    EXPECT_STREQ(c.phone[1], "200");
    EXPECT_STREQ(c.phone[3], "400");
    EXPECT_STREQ(c.phone[2], "300");
    EXPECT_EQ(c.defaultPhone, 1);
    EXPECT_EQ(c.speedDial[1], 5);
    EXPECT_EQ(c.speedDial[3], 0); // 100 and above are refused
    EXPECT_EQ(c.speedDial[2], 0); // 1 is the voice mail's
    EXPECT_STREQ(c.street, "");   // a work address is not taken
    EXPECT_STREQ(c.email, "a@b");
}

TEST_F(ExchangeTest, ImportModesReplaceMergeAndClear)
{
    // Both texts have the same UUID and names but different numbers, so the phone slots left after
    // each import show whether it merged or replaced.
    const char *first = "<updateContact><vCard uid=\"U-1\"><N Family=\"Lee\" Given=\"Ann\"/>"
                        "<TEL type=\"work\">100</TEL></vCard></updateContact>";
    const char *second = "<updateContact><vCard uid=\"U-1\"><N Family=\"Lee\" Given=\"Ann\"/>"
                         "<TEL type=\"home\">200</TEL></vCard></updateContact>";
    addContact({.first = "Other"});
    ASSERT_EQ(importText("/var/log/a.xml", first), 1);
    EXPECT_EQ(importText("/var/log/a.xml", second, 3), 1); // merge: both numbers
    PerdirContact c = byName("Ann", "Lee");
    EXPECT_STREQ(c.phone[0], "100");
    EXPECT_STREQ(c.phone[1], "200");
    EXPECT_EQ(importText("/var/log/a.xml", second, 2), 1); // replace: the file's contact alone
    c = byName("Ann", "Lee");
    EXPECT_STREQ(c.phone[0], "");
    EXPECT_STREQ(c.phone[1], "200");
    // The unrelated contact is still there: replacing touches only the contacts that the file
    // names.
    EXPECT_EQ(perdir_get_count_sorted_item(0), 2);
    // A replacement without a name is refused and leaves the contact it would have replaced.
    EXPECT_EQ(importText("/var/log/a.xml", "<addContact><vCard uid=\"U-1\"/></addContact>", 2), 0);
    EXPECT_STREQ(byName("Ann", "Lee").phone[1], "200");

    // Merge by name: a record without the UUID joins the contact of the same names.
    EXPECT_EQ(importText("/var/log/a.xml",
                         "<addContact><vCard><N Family=\"Lee\" Given=\"Ann\"/><TEL type=\"cell\">300</TEL>"
                         "</vCard></addContact>",
                         3, 2),
              1);
    EXPECT_EQ(perdir_get_count_sorted_item(0), 2);
    EXPECT_STREQ(byName("Ann", "Lee").phone[2], "300");

    // Mode 1 leaves only the file's contact, so "Other" is gone and the count falls from 2 to 1.
    EXPECT_EQ(importText("/var/log/a.xml", first, 1), 1); // everything else goes first
    EXPECT_EQ(perdir_get_count_sorted_item(0), 1);
}

TEST_F(ExchangeTest, ImportRefusesWhatItCannotReadWithoutHarm)
{
    LogCapture log;
    EXPECT_EQ(perdir_import_from_file("", 3, 1), 0);
    EXPECT_EQ(perdir_import_from_file(nullptr, 3, 1), 0);
    EXPECT_EQ(perdir_import_from_file("/var/log/missing.xml", 3, 1), 0);
    EXPECT_TRUE(log.contains("cannot open"));
    EXPECT_EQ(perdir_import_from_file("relative.xml", 3, 1), 0);
    // The path begins in the log directory, but its ".." parts lead out of it, so the prefix alone
    // does not make it acceptable.
    EXPECT_EQ(perdir_import_from_file("/var/log/../../etc/perdir_list.rec", 3, 1), 0);
    EXPECT_TRUE(log.contains("import path refused"));
    addContact({.first = "Kept"});
    // A missing file never clears the directory, whatever the mode.
    EXPECT_EQ(perdir_import_from_file("/var/log/missing.xml", 1, 1), 0);
    EXPECT_EQ(perdir_get_count_sorted_item(0), 1);
}

TEST_F(ExchangeTest, MalformedXmlGivesNoContactsAndEnds)
{
    // The inputs stop inside a tag or a quoted attribute, close elements that were never opened,
    // nest 22 levels deep, or hold a number far too large for a byte.
    const char *cases[] = {
        "<addContact",
        "<addContact><vCard uid=\"unterminated",
        "</></></><<<<>>>>///",
        "<addContact>text inside clears<N Given=\"A\"/>more text</addContact>",
        "<a><b><c><d><e><f><g><h><i><j><k><l><m><n><o><p><q><r><s><t><u><v><N Given=\"Deep\"/>"
        "</v></u></t></s></r></q></p></o></n></m></l></k></j></i></h></g></f></e></d></c></b></a>",
        "&&&;;;<addContact>&#999999999999;</addContact>",
    };
    for (const char *xml : cases) {
        // Returning at all is part of the check: a parser that stopped advancing on one of these
        // texts would hang here.
        EXPECT_EQ(perdir_xml_import(block, xml, strlen(xml), 3, 1), 0) << xml;
    }
    EXPECT_EQ(perdir_get_count_sorted_item(0), 0);
}

/* ---- CSV ---- */

TEST_F(ExchangeTest, CsvExportFollowedByImportKeepsTheContacts)
{
    // The last name holds both a quote and a comma, the two characters that would break a CSV
    // field written without quoting.
    PerdirContact c = makeContact({.first = "Ann", .last = "Say \"hi\", Lee", .work = "100", .home = "200"});
    strcpy(c.city, "Town");
    strcpy(c.email, "a@b");
    int id = perdir_add_entry(&c);
    ASSERT_EQ(perdir_update_default_phone_item(id, 1), 1);
    ASSERT_EQ(spddial_add_entry(9, id, 0), 1);
    std::string csv = exported(PERDIR_EXPORT_CSV);
    EXPECT_EQ(csv.find("\"UUID\", \"Title\", \"First Name\", \"Middle Name\""), 0u) << csv;
    EXPECT_NE(csv.find("\"Say \"\"hi\"\", Lee\""), std::string::npos) << csv;
    // Each number is followed by its speed dial: home 200 with 0, work 100 with 9. The second
    // "200" repeats the default number, and the import finds slot 1 again from it.
    EXPECT_NE(csv.find(", \"200\", 0, \"100\", 9, , 0, , 0, , , \"200\", \"a@b\", \r\n"), std::string::npos) << csv;

    PerdirContact before;
    ASSERT_EQ(perdir_get_info_by_item_id(id, &before), 1);
    ASSERT_EQ(gDir_delete_all(), 1);
    EXPECT_EQ(perdir_import_from_file("/var/log/perdir_rec.csv", 3, 1), 1);
    PerdirContact back = byName("Ann", "Say \"hi\", Lee");
    EXPECT_STREQ(back.uuid, before.uuid);
    EXPECT_STREQ(back.phone[0], "100");
    EXPECT_STREQ(back.phone[1], "200");
    EXPECT_EQ(back.defaultPhone, 1);
    EXPECT_EQ(back.speedDial[0], 9);
    EXPECT_STREQ(back.city, "Town");
    EXPECT_STREQ(back.email, "a@b");
}

TEST_F(ExchangeTest, CsvImportReadsCommonExports)
{
    // The quoted note contains a line break that must not end the record. Its column is not used,
    // the spaces after "Lee" are dropped, and the row of empty fields makes no contact, so two are
    // counted.
    std::string csv = "First Name,Last Name,Home Street,Home City,Business Street,Mobile Phone,Primary Phone,"
                      "Other Phone,Notes\r\n"
                      "Ann,Lee  ,Home Rd,Hometown,Work Rd,300,300,999,\"line one\nline two\"\r\n"
                      "Bob,,,,Work Rd,,,,\r\n"
                      ",,,,,,,,\r\n";
    // The upper-case extension is still recognised as CSV.
    EXPECT_EQ(importText("/var/log/book.CSV", csv), 2);
    PerdirContact ann = byName("Ann", "Lee");
    EXPECT_STREQ(ann.street, "Home Rd");
    EXPECT_STREQ(ann.city, "Hometown"); // the home group came first in the line
    EXPECT_STREQ(ann.phone[2], "300");
    // The primary phone is given as a number, 300, which equals the mobile number and so selects
    // slot 2.
    EXPECT_EQ(ann.defaultPhone, 2);
    EXPECT_STREQ(ann.phone[3], "999");
    // Bob has no home address, so his business street is taken; for Ann the home columns had
    // already filled the field.
    EXPECT_STREQ(byName("Bob", "").street, "Work Rd");
}

TEST_F(ExchangeTest, CsvLinesWithAliasesAreRecordsWithoutAHeader)
{
    // Each field names itself, so the first line is already a contact. Spaces around the colon are
    // optional, and '-' and '_' both work in an alias.
    std::string csv = "Name: Ann Marie Lee, O-Num: 100, C_Num:300, eMail: a@b\n"
                      "Name:Cher, H-Num: 200\n";
    EXPECT_EQ(importText("/var/log/x.csv", csv), 2);
    // The name is split at the first space, so the middle name ends up in the last name. A single
    // word such as "Cher" fills both fields.
    PerdirContact ann = byName("Ann", "Marie Lee");
    EXPECT_STREQ(ann.phone[0], "100");
    EXPECT_STREQ(ann.phone[2], "300");
    EXPECT_STREQ(ann.email, "a@b");
    EXPECT_STREQ(byName("Cher", "Cher").phone[1], "200");
}

TEST_F(ExchangeTest, CsvFieldsAreBoundedAndMalformedLinesEnd)
{
    // The field keeps 63 of the 1000 characters. The import's own count is not checked, because
    // only the bound on the stored name matters here.
    std::string longName(1000, 'n');
    std::string csv = "First Name,Company\n" + longName + ",\"unterminated\n" + std::string(300, ',') + "\n";
    importText("/var/log/y.csv", csv);
    PerdirContact c;
    ASSERT_EQ(perdir_get_sorted_item(0, 0, &c), 1);
    EXPECT_EQ(strlen(c.firstName), 63u);
    // A lone opening quote and an empty text must both end the parser with no contacts.
    EXPECT_EQ(perdir_csv_import(block, "\"", 1, 3, 1), 0);
    EXPECT_EQ(perdir_csv_import(block, "", 0, 3, 1), 0);
}

TEST_F(ExchangeTest, ExportOfAnUnknownTypeGivesAnEmptyPath)
{
    // Starts non-empty, so the empty string afterwards proves that the call itself cleared the
    // path.
    char path[PERDIR_EXPORT_PATH_SIZE] = "x";
    perdir_export_to_file(path, 3);
    EXPECT_STREQ(path, "");
    perdir_export_to_file(path, PERDIR_EXPORT_CSV);
    EXPECT_STREQ(path, "/var/log/perdir_rec.csv");
    EXPECT_EQ(perdir_filename_with_ext("a.CsV", ".csv"), 1);
    // The name is shorter than the extension, so it cannot end in it.
    EXPECT_EQ(perdir_filename_with_ext("csv", ".csv"), 0);
}

TEST_F(ExchangeTest, TheHundredContactLimitHoldsForImports)
{
    std::string xml;
    // The names G0 to G119 are all different and have no UUID, so no record merges into another.
    // The directory holds 100, and the last 20 are not counted.
    for (int i = 0; i < 120; i++)
        xml += "<addContact><vCard><N Given=\"G" + std::to_string(i) + "\"/></vCard></addContact>\n";
    EXPECT_EQ(importText("/var/log/many.xml", xml), 100);
    EXPECT_EQ(perdir_get_count_sorted_item(0), 100);
}

} // namespace
