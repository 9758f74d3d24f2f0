/*
 * Tests os::AnsiToUtf8 and os::Utf8ToAnsi between the Windows-1252 code page and UTF-8, and
 * os::UpperCase.
 */
#include "platform/os/os.h"

#include <gtest/gtest.h>

TEST(AnsiText, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    // All 256 bytes are included, NUL and the undefined bytes too.
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string utf8 = os::AnsiToUtf8(all);
    EXPECT_EQ(os::Utf8ToAnsi(utf8), all);
}

TEST(AnsiText, CodePageCharacters) {
    struct Case {
        std::string ansi;
        std::string utf8;
    };
    const Case cases[] = {
        {"\x80", "€"},        {"\xE9t\xE9", "été"}, {"\x8C\x9C", "Œœ"},   {"\x85", "…"},
        {"\x92", "’"},        {"\x9F", "Ÿ"},        {"\x81", "\xC2\x81"}, {"\x9D", "\xC2\x9D"},
        {"\xA0", "\xC2\xA0"}, {"\xFF", "ÿ"},        {"plain", "plain"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(os::AnsiToUtf8(c.ansi), c.utf8) << c.utf8;
        EXPECT_EQ(os::Utf8ToAnsi(c.utf8), c.ansi) << c.utf8;
    }
}

TEST(AnsiText, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    // Each character outside the code page becomes one '?', whatever its UTF-8 length; the
    // four-byte emoji gives a single '?'.
    EXPECT_EQ(os::Utf8ToAnsi("a→b"), "a?b");
    EXPECT_EQ(os::Utf8ToAnsi("日本"), "??");
    EXPECT_EQ(os::Utf8ToAnsi("x😀y"), "x?y");
    // Malformed UTF-8: a lone continuation byte, a cut sequence, an overlong slash.
    EXPECT_EQ(os::Utf8ToAnsi("a\x80z"), "a?z");
    EXPECT_EQ(os::Utf8ToAnsi("a\xC3"), "a?");
    // The overlong pair gives two '?', one per byte.
    EXPECT_EQ(os::Utf8ToAnsi("\xC0\xAF"), "??");
    // NUL bytes are kept.
    EXPECT_EQ(os::Utf8ToAnsi(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(AnsiText, UpperCaseCoversLatinLetters) {
    EXPECT_EQ(os::UpperCase("teamviewer.exe"), "TEAMVIEWER.EXE");
    // ÷ has no case and stays as it is. The upper forms Œ, Š and Ÿ are code page characters too.
    EXPECT_EQ(os::UpperCase("éàçœšÿ÷"), "ÉÀÇŒŠŸ÷");
    // Non-Latin characters pass through unchanged, and the ASCII letter after them is still
    // uppercased.
    EXPECT_EQ(os::UpperCase("日本x"), "日本X");
}
