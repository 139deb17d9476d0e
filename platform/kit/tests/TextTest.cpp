/*
 * Pins down how fonts are found and measured, how attributed strings add up to a size, and how
 * text and numbers convert to and from bytes. The expected string sizes are computed from
 * measureAdvance and lineHeight rather than fixed numbers, so those tests hold the measuring
 * functions consistent with each other. The UTF-8 and number tests compare against literal results
 * instead.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/kit/Text.h"

using namespace vlm::kit;

TEST(Font, KnownNamesResolveAndUnknownNamesDoNot) {
    for (const char* name : {"HelveticaNeue-Medium", "HelveticaNeue-CondensedBold", "HelveticaNeue-Italic",
                             "HelveticaNeue-Light", "HelveticaNeue"}) {
        auto f = Font::named(name, 14);
        ASSERT_TRUE(f) << name;
        EXPECT_EQ(f->name(), name);
        EXPECT_EQ(f->pointSize(), 14);
        EXPECT_GT(f->ascender(), 0);
        EXPECT_LT(f->descender(), 0);
    }
    EXPECT_EQ(Font::named("NoSuchFont-Regular", 12), nullptr);
    EXPECT_EQ(Font::fromFile("/nonexistent/font.otf", 12), nullptr);
    EXPECT_EQ(Font::fromFile("/etc/hostname", 12), nullptr) << "not a font file";
}

TEST(Font, MeasuringAtFractionalSizesIsDeterministicAndUnhinted) {
    const std::string text = "-12.5 dB";
    auto a = Font::named("HelveticaNeue-Medium", 13.5);
    auto b = Font::named("HelveticaNeue-Medium", 13.5);
    double w = measureAdvance(text, *a);
    EXPECT_EQ(w, measureAdvance(text, *b)) << "a second font object measures the same";
    EXPECT_EQ(w, measureAdvance(text, *a)) << "and so does a second measurement";
    EXPECT_NE(w, std::round(w)) << "hinting off: advances are fractional";
    // Without hinting, advances scale exactly with the size.
    double w27 = measureAdvance(text, *Font::named("HelveticaNeue-Medium", 27));
    EXPECT_NEAR(w27, 2 * w, 1e-9);
    // 13.5 to 10 is not a power-of-two ratio, so rounding differs between the two sizes; the
    // advance per point is compared with a small tolerance.
    double w10 = measureAdvance(text, *Font::named("HelveticaNeue-Medium", 10));
    EXPECT_NEAR(w10 / 10, w / 13.5, 1e-12);
}

TEST(AttributedString, SizeIsTheWidestLineAndTheSumOfLineHeights) {
    auto f = Font::named("HelveticaNeue-Medium", 16);
    auto small = Font::named("HelveticaNeue-Medium", 10);
    TextAttributes big{f};
    AttributedString s("10", big);
    s.append(" kHz", TextAttributes{small});
    Size one = s.size();
    EXPECT_NEAR(one.width, measureAdvance("10", *f) + measureAdvance(" kHz", *small), 1e-9);
    EXPECT_NEAR(one.height, f->lineHeight(), 1e-9) << "the tallest font of the line";
    AttributedString two("ab\nabc", big);
    // "abc" is the wider line and sets the width alone; the widths of separate lines do not add.
    EXPECT_NEAR(two.size().width, measureAdvance("abc", *f), 1e-9);
    EXPECT_NEAR(two.size().height, 2 * f->lineHeight(), 1e-9);
    EXPECT_EQ(AttributedString().size(), (Size{0, 0}));
    TextAttributes kerned{f};
    kerned.kern = 2;
    // Kern follows each character, the last one included: three characters times 2 add 6.
    EXPECT_NEAR(AttributedString("abc", kerned).size().width, measureAdvance("abc", *f) + 6, 1e-9);
}

TEST(Text, ASCIIAndUTF8) {
    EXPECT_TRUE(isASCII(""));
    EXPECT_TRUE(isASCII("12.5 k"));
    EXPECT_FALSE(isASCII(utf8(0x2212)));
    // 0xE101 splits into the bits 1110, 000100 and 000001, which gives the bytes EE 84 81.
    EXPECT_EQ(utf8(0xE101), "\xEE\x84\x81");
    EXPECT_EQ(decodeUTF8(utf8(0xE101) + "a"), (std::u32string{0xE101, 'a'}));
    EXPECT_EQ(decodeUTF8("\xFF"
                         "a"),
              (std::u32string{0xFFFD, 'a'}));
    // Each byte of the cut sequence yields its own replacement character.
    EXPECT_EQ(decodeUTF8("\xE2\x88"), (std::u32string{0xFFFD, 0xFFFD})) << "a cut sequence";
    EXPECT_EQ(utf8(0xD800), "") << "a lone surrogate has no encoding";
}

TEST(Text, NumbersFormatAndParseInTheCLocale) {
    // The double nearest 1.005 lies just below it, so two decimals round down.
    EXPECT_EQ(formatNumber("%0.2f", 1.005), "1.00");
    EXPECT_EQ(formatNumber("%1.0f", -0.4), "-0");
    // 12345.25 is exact in binary, a true tie, and goes to the even digit 2.
    EXPECT_EQ(formatNumber("%0.1f", 12345.25), "12345.2");
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // Spaces around the number and one leading sign are accepted; trailing text, a comma or a
    // doubled sign rejects the whole string.
    const Case cases[] = {{"12.5", 12.5},         {" -3 ", -3.0},        {"+4", 4.0},
                          {"1e3", 1000.0},        {"", std::nullopt},    {"1,5", std::nullopt},
                          {"12dB", std::nullopt}, {"++1", std::nullopt}, {".5", 0.5}};
    for (const auto& c : cases)
        EXPECT_EQ(parseNumber(c.text), c.value) << '"' << c.text << '"';
}
