// QVWeightLimit: the heaviest step of a class's weight menu and the line
// that names it.
#include "model/QVWeightLimit.h"

#include <gtest/gtest.h>

// Each case feeds a class name, a size key and the menu's step strings to weightLimitForSteps,
// then checks the largest step in ounces and the line built from it.
TEST(QVWeightLimit, HeaviestStepAndItsLine)
{
    // heaviest is the step value in ounces and text is the whole expected line. Size keys of the
    // form QVUSPS…Size and plain words such as "package" both give the plural piece name.
    struct Case {
        QString className;
        QString size;
        QStringList steps;
        double heaviest;
        QString text;
    };
    // The line keeps ounces below a pound and switches to pounds from there: 13 stays 13 oz, 1120
    // oz is 70 lb, 64 oz is 4 lb and 20 oz reads 1 lb 4 oz. Steps need not be sorted, so {"13",
    // "1"} still gives 13. An empty class name starts the line with the capitalised piece, as in
    // "Postcards".
    const QList<Case> cases = {
        {QStringLiteral("First-Class Mail"),
         QStringLiteral("QVUSPSRegularSize"),
         {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("13")},
         13,
         QStringLiteral("First-Class Mail packages weigh at most 13 oz")},
        {QStringLiteral("First-Class Mail"),
         QStringLiteral("QVUSPSLetterSize"),
         {QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("3.5")},
         3.5,
         QStringLiteral("First-Class Mail letters weigh at most 3.5 oz")},
        // The letter menu's whole-ounce step 4 is its 3.5-ounce step.
        {QStringLiteral("First-Class Mail"),
         QStringLiteral("QVUSPSLetterSize"),
         {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")},
         4,
         QStringLiteral("First-Class Mail letters weigh at most 3.5 oz")},
        {QStringLiteral("First-Class Mail"),
         QStringLiteral("QVUSPSLargeEnvelopeSize"),
         {QStringLiteral("13"), QStringLiteral("1")},
         13,
         QStringLiteral("First-Class Mail large envelopes weigh at most 13 oz")},
        {QStringLiteral("Priority Mail"),
         QStringLiteral("QVUSPSRegularSize"),
         {QStringLiteral("16"), QStringLiteral("1120")},
         1120,
         QStringLiteral("Priority Mail packages weigh at most 70 lb")},
        {QStringLiteral("First-Class Mail International"),
         QStringLiteral("package"),
         {QStringLiteral("8"), QStringLiteral("64")},
         64,
         QStringLiteral("First-Class Mail International packages weigh at most 4 lb")},
        {QStringLiteral("Some Class"),
         QStringLiteral("envelope"),
         {QStringLiteral("20")},
         20,
         QStringLiteral("Some Class envelopes weigh at most 1 lb 4 oz")},
        {QString(),
         QStringLiteral("QVUSPSPostcardSize"),
         {QStringLiteral("1")},
         1,
         QStringLiteral("Postcards weigh at most 1 oz")},
    };
    for (const Case &c : cases) {
        // Tags every failure in the loop with its expected line, since several cases share the
        // same class name and size.
        SCOPED_TRACE(c.text.toStdString());
        const std::optional<QVWeightLimit> limit = weightLimitForSteps(c.className, c.size, c.steps);
        // ASSERT rather than EXPECT, because the dereferences below would be undefined on an empty
        // optional.
        ASSERT_TRUE(limit);
        EXPECT_DOUBLE_EQ(limit->heaviestOunces, c.heaviest);
        EXPECT_EQ(limit->text, c.text);
    }
}

// A weight exceeds the limit only when it is strictly above the heaviest step. With steps 1 and
// 13, 13 oz passes while 13.5 oz already fails, so a fraction is not rounded down to the step.
TEST(QVWeightLimit, AboveTheHeaviestStepOnly)
{
    const std::optional<QVWeightLimit> limit =
        weightLimitForSteps(QStringLiteral("First-Class Mail"), QStringLiteral("QVUSPSRegularSize"),
                            {QStringLiteral("1"), QStringLiteral("13")});
    ASSERT_TRUE(limit);
    EXPECT_FALSE(limit->isExceededBy(1));
    EXPECT_FALSE(limit->isExceededBy(13));
    EXPECT_TRUE(limit->isExceededBy(13.5));
    EXPECT_TRUE(limit->isExceededBy(16));
    EXPECT_TRUE(limit->isExceededBy(20));
}

// The empty string, "x", "0", "-3" and "nan" give no positive step, so even lists that mix them
// yield no limit.
TEST(QVWeightLimit, NoStepsNoLimit)
{
    // No menu, or steps that are no positive numbers: nothing to compare
    // against, so no weight is refused on that ground.
    for (const QStringList &steps :
         {QStringList(), QStringList{QStringLiteral("")}, QStringList{QStringLiteral("x"), QStringLiteral("0")},
          QStringList{QStringLiteral("-3"), QStringLiteral("nan")}})
        EXPECT_FALSE(
            weightLimitForSteps(QStringLiteral("First-Class Mail"), QStringLiteral("QVUSPSRegularSize"), steps));
}
