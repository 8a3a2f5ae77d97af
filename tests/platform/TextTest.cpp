/*
 * Checks the helpers for UTF-8 text: conversion to and from Windows-1251 and code page 866, case
 * folding for Cyrillic, and cutting by characters rather than bytes. The strict conversion gives
 * no value for a character the code page lacks, where the plain one puts '?'.
 */
#include <gtest/gtest.h>

#include "platform/text/Text.h"

using namespace dh::text;

TEST(Text, Cp1251RoundTripAndStrictness) {
    std::string utf = "Водка №1 Ёё";
    std::string cp = Utf8ToCp1251(utf);
    EXPECT_EQ(cp.size(), Length(utf));
    EXPECT_EQ(static_cast<unsigned char>(cp[6]), 0xB9);  // "№"
    EXPECT_EQ(Cp1251ToUtf8(cp), utf);
    EXPECT_FALSE(Utf8ToCp1251Strict("日本").has_value());
    EXPECT_EQ(Utf8ToCp1251("a日b"), "a?b");
}

TEST(Text, Cp866) {
    std::string cp = Utf8ToCp866("Пиво №");
    EXPECT_EQ(static_cast<unsigned char>(cp[0]), 0x8F);
    EXPECT_EQ(static_cast<unsigned char>(cp[5]), 0xFC);
    EXPECT_EQ(Cp866ToUtf8(cp), "Пиво №");
}

TEST(Text, CaseFoldingAndCompare) {
    EXPECT_EQ(UpperCase("водка ёлка abc"), "ВОДКА ЁЛКА ABC");
    EXPECT_EQ(LowerCase("ВОДКА Ё"), "водка ё");
    EXPECT_TRUE(SameText("Пиво", "пИВО"));
    // Plain byte order would put the small "а" after the capital "Б"; the comparison ignores case.
    EXPECT_LT(CompareText("а", "Б"), 0);
    // The result is a byte offset: three Cyrillic letters of two bytes and a blank make 7.
    EXPECT_EQ(FindNoCase("Ооо Ромашка", "РОМ"), std::string("Ооо ").size());
}

TEST(Text, LengthLeftMid) {
    EXPECT_EQ(Length("Ёж"), 2u);
    EXPECT_EQ(Left("Водка", 2), "Во");
    EXPECT_EQ(Mid("Водка", 2, 2), "дк");
    // C0 AF is an overlong form of '/', which valid UTF-8 rules out.
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));
    EXPECT_TRUE(IsValidUtf8("Водка"));
}
