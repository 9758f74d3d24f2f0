// Login answers, URL coding, ranks and the identity answer.
#include "includes/include_connect.h"

#include <gtest/gtest.h>

namespace {

TEST(LoginAnswerTest, FieldsOfASuccessfulAnswer) {
    const LoginAnswer answer = ParseLoginAnswer("true;J%E9r%F4me;Testeur+en+chef;2;123");
    EXPECT_EQ(answer.status, "true");
    EXPECT_EQ(answer.memberName, "Jérôme"); // escapes carry code-page bytes
    EXPECT_EQ(answer.memberTitle, "Testeur en chef");
    EXPECT_EQ(answer.rankLevel, "2");
    EXPECT_EQ(answer.userId, "123");
}

TEST(LoginAnswerTest, OddAnswers) {
    struct Case {
        const char *text;
        const char *status;
        const char *title;
        const char *userId;
    };
    const Case cases[] = {
        {"error", "error", "", ""},
        {"false;x;y;2;5", "false", "", ""}, // only the status is taken
        {"", "", "", ""},
        {"true", "true", "", ""},
        {"true;demo;;2;7", "true", "", ""},               // reading stops after the empty field
        {"true;demo;T;2;7;extra;more", "true", "T", "7"}, // a sixth field is never read
        {"true;demo;%ZZbad;2;7", "true", "", "7"},        // a malformed escape ends the text
        {"TRUE;demo;T;2;7", "TRUE", "", ""},
        {"true;demo;T;2;7\r\n", "true", "T", "7"}, // a line end after the answer is not part of it
    };
    for (const Case &c : cases) {
        const LoginAnswer answer = ParseLoginAnswer(c.text);
        EXPECT_EQ(answer.status, c.status) << c.text;
        EXPECT_EQ(answer.memberTitle, c.title) << c.text;
        EXPECT_EQ(answer.userId, c.userId) << c.text;
    }
}

TEST(UrlCoding, EncodeAndDecode) {
    EXPECT_EQ(UrlEncode("demo"), "demo");
    EXPECT_EQ(UrlEncode("a b+c&d"), "a%20b%2Bc%26d");
    EXPECT_EQ(UrlEncode("été"), "%E9t%E9"); // code-page byte of each character
    EXPECT_EQ(UrlEncode("€"), "%80");
    EXPECT_EQ(UrlEncode("日"), "%3F");  // outside the code page: "?"
    EXPECT_EQ(UrlDecode("a+b"), "a b"); // a typed plus sign becomes a blank
    EXPECT_EQ(UrlDecode("%41%62"), "Ab");
    EXPECT_EQ(UrlDecode("%E9t%E9"), "été");
    EXPECT_EQ(UrlDecode("été"), "été"); // typed text is already UTF-8
    EXPECT_EQ(UrlDecode("ab%4"), "ab");
    EXPECT_EQ(UrlDecode("ab%G1cd"), "ab");
    EXPECT_EQ(UrlDecode(UrlEncode("Mot de passe: é+€!")), "Mot de passe: é+€!");
    // Code-page pairs that only look like the start of UTF-8 stay code-page characters.
    EXPECT_EQ(UrlDecode("Jos%E9%A0"), "José\u00A0");
    EXPECT_EQ(UrlDecode("%ED%A0%80"), "í\u00A0€"); // a surrogate is not UTF-8
    EXPECT_EQ(UrlDecode("%C3%A9"), "é");           // a complete sequence is kept
}

TEST(Ranks, NamesAndColours) {
    struct Case {
        const char *level;
        const char *name;
        uint32_t colour;
    };
    const Case cases[] = {{"2", "Membre VIP", 0x00C8FF},  {"4", "Modérateur", 0x00AA00},
                          {"6", "Développeur", 0xAA00FF}, {"8", "Administrateur", 0x0000AA},
                          {"3", "Membre", 0xFFFFFF},      {"", "Membre", 0xFFFFFF},
                          {"abc", "Membre", 0xFFFFFF}};
    for (const Case &c : cases) {
        EXPECT_EQ(RankName(c.level), c.name) << c.level;
        EXPECT_EQ(RankColour(c.level), c.colour) << c.level;
    }
}

TEST(IdentityAnswer, ReferenceTime) {
    EXPECT_EQ(ReferenceTimeFromAnswer("<?xml version=\"1.0\"?>\n<ee version=\"1765500000\" a=\"b\"/>\n"),
              1765500000);
    EXPECT_EQ(ReferenceTimeFromAnswer("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"), 0);
    EXPECT_EQ(ReferenceTimeFromAnswer("<ee version=\"12\"/>"), 0); // no LF: the line is not read
    EXPECT_EQ(ReferenceTimeFromAnswer("<ee version=\"abc\"/>\n<x version=\"5\"/>\n"),
              0); // first line decides
    EXPECT_EQ(ReferenceTimeFromAnswer("\r\n<ee\r version=\"77\"/>\r\n"), 77);
    EXPECT_EQ(ReferenceTimeFromAnswer(""), 0);
}

} // namespace
