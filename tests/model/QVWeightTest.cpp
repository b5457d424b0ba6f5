/*
 * Checks QVWeight, a whole number of ounces. It covers how a weight splits into pounds and
 * remaining ounces, its exact Decimal totals, lookup by the unit strings "lb" and "oz", rounding
 * up of fractional values in weightWithValue, and the line qv_weightLimitLine builds. Each test
 * builds its own weights, so no order between them matters.
 */
#include "model/QVWeight.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Pounds and the remaining ounces are the two parts of the count, and totalWeightInPounds is
// exact: 15 oz gives 0.9375 (15/16) and 40 oz gives 2.5. componentOfUnit returns the same parts
// when asked by unit string. The last check, 16 × 1000003 + 7 = 16000055 oz, must give exactly
// 1000003 lb.
TEST(QVWeight, Components)
{
    struct Case {
        int ounces;
        int pounds;
        int rest;
        const char *inPounds;
    };
    const Case cases[] = {
        {40, 2, 8, "2.5"}, {24, 1, 8, "1.5"},       {16, 1, 0, "1"},    {15, 0, 15, "0.9375"},
        {0, 0, 0, "0"},    {-5, -1, -5, "-0.3125"}, {-16, -1, 0, "-1"}, {-17, -2, -1, "-1.0625"},
    };
    for (const Case &c : cases) {
        const QVWeight w = QVWeight::weightWithOunces(c.ounces);
        EXPECT_EQ(w.weightInOunces(), c.ounces);
        EXPECT_EQ(w.poundsComponent(), c.pounds) << c.ounces;
        EXPECT_EQ(w.ouncesComponent(), c.rest) << c.ounces;
        EXPECT_EQ(w.componentOfUnit(QVPoundUnitString), c.pounds);
        EXPECT_EQ(w.componentOfUnit(QVOunceUnitString), c.rest);
        EXPECT_EQ(w.totalWeightInPounds(), Decimal::fromString(QLatin1String(c.inPounds))) << c.ounces;
        EXPECT_EQ(w.totalWeightInOunces(), Decimal(c.ounces));
    }
    // Large weights keep every ounce.
    EXPECT_EQ(QVWeight(16 * 1000003 + 7).poundsComponent(), 1000003);
}

TEST(QVWeight, Units)
{
    // Unit strings are matched exactly, so "LB" and "kg" give no total. componentOfUnit answers 0
    // for an unknown unit instead of nothing. 40 oz in pounds is Decimal(25, -1), that is 2.5.
    EXPECT_EQ(QVPoundUnitString, QStringLiteral("lb"));
    EXPECT_EQ(QVOunceUnitString, QStringLiteral("oz"));
    const QVWeight w(40);
    EXPECT_EQ(w.totalWeightInUnit(QStringLiteral("lb")), Decimal(25, -1));
    EXPECT_EQ(w.totalWeightInUnit(QStringLiteral("oz")), Decimal(40));
    EXPECT_FALSE(w.totalWeightInUnit(QStringLiteral("LB")).has_value());
    EXPECT_FALSE(w.totalWeightInUnit(QStringLiteral("kg")).has_value());
    EXPECT_EQ(w.componentOfUnit(QStringLiteral("kg")), 0);
}

// The value is converted to ounces and then rounded up to the next whole ounce: 0.1 lb is 1.6 oz
// and becomes 2, and 1.01 oz becomes 2. Exact values such as 3.0 oz and 0.0 oz stay as they are.
TEST(QVWeight, WeightWithValueRoundsFractionsUp)
{
    struct Case {
        float value;
        const char *unit;
        int ounces;
    };
    const Case cases[] = {
        {0.5f, "lb", 8},  {2.0f, "lb", 32}, {1.5f, "lb", 24}, {0.1f, "lb", 2}, // 1.6 oz is charged as 2
        {1.99f, "oz", 2}, // a fraction of an ounce is the next ounce
        {1.01f, "oz", 2}, {3.0f, "oz", 3},  {0.0f, "oz", 0},
    };
    for (const Case &c : cases) {
        const std::optional<QVWeight> w = QVWeight::weightWithValue(c.value, QString::fromLatin1(c.unit));
        ASSERT_TRUE(w.has_value()) << c.value << c.unit;
        EXPECT_EQ(w->weightInOunces(), c.ounces) << c.value << c.unit;
    }
}

// Units that differ only in case, or are empty, give nothing. So do values that are NaN, infinite,
// or as large as 3e9 oz, which lies above the largest 32-bit int.
TEST(QVWeight, WeightWithValueRefusesUnknownUnitsAndBadValues)
{
    EXPECT_FALSE(QVWeight::weightWithValue(1.0f, QStringLiteral("LB")));
    EXPECT_FALSE(QVWeight::weightWithValue(1.0f, QStringLiteral("Oz")));
    EXPECT_FALSE(QVWeight::weightWithValue(1.0f, QString()));
    EXPECT_FALSE(QVWeight::weightWithValue(std::numeric_limits<float>::quiet_NaN(), QStringLiteral("oz")));
    EXPECT_FALSE(QVWeight::weightWithValue(std::numeric_limits<float>::infinity(), QStringLiteral("lb")));
    EXPECT_FALSE(QVWeight::weightWithValue(3e9f, QStringLiteral("oz")));
}

} // namespace

// The piece name is lowercased and put in the plural ("Box" becomes "boxes"), and an empty piece
// becomes "pieces". An empty class name leaves the piece capitalised at the start of the line.
TEST(QVWeight, TheWeightLimitLineNamesTheClassThePiecesAndTheHeaviestStep)
{
    const struct {
        const char *className;
        const char *piece;
        const char *heaviest;
        const char *unit;
        const char *expected;
    } cases[] = {
        {"First-Class Mail", "Package", "13", "oz", "First-Class Mail packages weigh at most 13 oz"},
        {"Priority Mail", "Medium Flat Rate Box", "70", "lb",
         "Priority Mail medium flat rate boxes weigh at most 70 lb"},
        {"First-Class Mail", "Large Envelope", "13", "oz", "First-Class Mail large envelopes weigh at most 13 oz"},
        {"Media Mail", "", "70", "lb", "Media Mail pieces weigh at most 70 lb"},
        {"", "Letter", "3.5", "oz", "Letters weigh at most 3.5 oz"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qv_weightLimitLine(QString::fromUtf8(c.className), QString::fromUtf8(c.piece),
                                     QString::fromUtf8(c.heaviest), QString::fromUtf8(c.unit)),
                  QString::fromUtf8(c.expected))
            << c.expected;
}
