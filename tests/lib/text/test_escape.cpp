// The test for escapes that card markup accepts.
#include "kyru/guimsg.h"

#include <gtest/gtest.h>

TEST(EscapeSequence, AcceptsTheSixEntitiesAndClosedNumericReferences)
{
    struct Case {
        const char *text;
        int invalid;
    };
    // Zero means accepted. "&#;" passes without digits, "&#6&5;" fails with a second ampersand
    // before the semicolon, names are case-sensitive ("&AMP;" fails), and text after the semicolon
    // does not matter.
    const Case cases[] = {
        {"&amp;", 0},     {"&quot;x", 0},   {"&gt;", 0},      {"&lt;", 0},     {"&nbsp;", 0},  {"&apos;", 0},
        {"&#65;", 0},     {"&#x41;rest", 0}, {"&#;", 0},      {"&#6&5;", 1},   {"&#65", 1},    {"&#", 1},
        {"&copy;", 1},    {"&AMP;", 1},     {"&amp", 1},      {"&", 1},        {"& b", 1},     {"", 1},
        {"amp;", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsInvalidEscapeSeq(c.text), c.invalid) << "\"" << c.text << "\"";
    EXPECT_EQ(IsInvalidEscapeSeq(nullptr), 1);
}
