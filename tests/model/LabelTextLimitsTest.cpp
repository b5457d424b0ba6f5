// What a label holds of a text from outside: the bounds themselves (at the
// bound, one over, megabytes) and the vCard reader, which leaves out a card
// that holds more, with the card's reason, and reads the others.
#include "model/LabelTextLimits.h"
#include "model/Person.h"
#include "model/VCard.h"

#include <gtest/gtest.h>

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

QString x(qsizetype count) { return QString(count, QLatin1Char('x')); }

// `count` lines of "x".
QString lines(qsizetype count) { return QStringList(count, s("x")).join(QLatin1Char('\n')); }

constexpr qsizetype kMegabytes = 5 * 1024 * 1024;

QByteArray card(const QByteArray &body) { return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n"; }

// A vCard value: line breaks escaped.
QByteArray value(const QString &text) { return text.toUtf8().replace("\n", "\\n"); }

} // namespace

TEST(LabelTextLimits, TextsAtTheBoundFitAndLongerOnesAreRefusedWithTheirLength)
{
    using Kind = QVLabelTextKind;
    const struct {
        Kind kind;
        QString text;
        const char *reason; // nothing: it fits
    } cases[] = {
        {Kind::Field, QString(), nullptr},
        {Kind::Field, x(QVLabelMaximumFieldCharacters), nullptr},
        {Kind::Field, x(QVLabelMaximumFieldCharacters + 1), "It holds 1001 characters; a label holds at most 1000."},
        {Kind::Field, x(kMegabytes), "It holds 5242880 characters; a label holds at most 1000."},
        // Characters, not bytes: a hundred "é" are a line.
        {Kind::AddressLines, QString(QVLabelMaximumLineCharacters, QChar(0xe9)), nullptr},
        {Kind::AddressLines, x(QVLabelMaximumLineCharacters), nullptr},
        {Kind::AddressLines, x(QVLabelMaximumLineCharacters + 1),
         "It holds a line of 101 characters; a label's address line holds at most 100."},
        {Kind::AddressLines, s("Ann Lee\n") + x(150) + s("\n") + x(120),
         "It holds a line of 150 characters; a label's address line holds at most 100."},
        {Kind::AddressLines, lines(QVLabelMaximumAddressLines), nullptr},
        {Kind::AddressLines, lines(QVLabelMaximumAddressLines + 1),
         "It holds 13 lines; a label's address holds at most 12."},
        {Kind::AddressLines, x(kMegabytes),
         "It holds a line of 5242880 characters; a label's address line holds at most 100."},
        {Kind::AddressLines, lines(kMegabytes / 2), "It holds 2621440 lines; a label's address holds at most 12."},
    };
    for (const auto &c : cases) {
        const std::optional<QString> refusal = labelTextRefusal(s("It"), c.text, c.kind);
        if (!c.reason)
            EXPECT_FALSE(refusal) << c.text.size() << ": " << refusal.value_or(QString()).toStdString();
        else
            EXPECT_EQ(refusal.value_or(s("(fits)")), s(c.reason)) << c.text.size();
    }
}

// Each case is a card between two that fit: the card at the bound is read,
// one over it or megabytes long is left out with its reason (its line, its
// position, its name and the text), and the cards around it are read.
TEST(VCardLabelLimits, ACardHoldingMoreThanALabelIsLeftOutWithItsReason)
{
    const qsizetype line = QVLabelMaximumLineCharacters;
    const qsizetype field = QVLabelMaximumFieldCharacters;
    const struct {
        const char *name;
        QByteArray properties;
        const char *reason; // nothing: the card is read
    } cases[] = {
        {"street at the bound", "ADR:;;" + value(x(line)) + ";Springfield;IL;62701;\r\n", nullptr},
        {"street one over", "ADR:;;" + value(x(line + 1)) + ";Springfield;IL;62701;\r\n",
         "the street of its address 1 holds a line of 101 characters"},
        {"street of megabytes", "ADR:;;" + value(x(kMegabytes)) + ";Springfield;IL;62701;\r\n",
         "the street of its address 1 holds a line of 5242880 characters"},
        {"street of twelve lines", "ADR:;;" + value(lines(12)) + ";Springfield;IL;62701;\r\n", nullptr},
        {"street of thirteen lines", "ADR:;;" + value(lines(13)) + ";Springfield;IL;62701;\r\n",
         "the street of its address 1 holds 13 lines"},
        {"second address's city one over",
         "ADR;TYPE=HOME:;;1 Main St;Springfield;IL;62701;\r\nADR;TYPE=WORK:;;2 Oak St;" + value(x(line + 1)) +
             ";IL;62701;\r\n",
         "the city of its address 2 holds a line of 101 characters"},
        {"ZIP code one over", "ADR:;;1 Main St;Springfield;IL;" + value(x(line + 1)) + ";\r\n",
         "the ZIP code of its address 1 holds a line of 101 characters"},
        {"country of megabytes", "ADR:;;1 Main St;Springfield;IL;62701;" + value(x(kMegabytes)) + "\r\n",
         "the country of its address 1 holds a line of 5242880 characters"},
        {"last name at the bound", "N:" + value(x(line)) + ";Ann;;;\r\n", nullptr},
        {"last name one over", "N:" + value(x(line + 1)) + ";Ann;;;\r\n",
         "its last name holds a line of 101 characters"},
        {"name given only in FN, megabytes", "FN:" + value(x(kMegabytes)) + "\r\n",
         "its first name holds a line of 5242880 characters"},
        {"organization one over", "N:Lee;Ann;;;\r\nORG:" + value(x(line + 1)) + "\r\n",
         "its organization holds a line of 101 characters"},
        {"e-mail at the bound", "N:Lee;Ann;;;\r\nEMAIL:" + value(x(field)) + "\r\n", nullptr},
        {"second e-mail one over", "N:Lee;Ann;;;\r\nEMAIL:a@b.example\r\nEMAIL:" + value(x(field + 1)) + "\r\n",
         "its e-mail address 2 holds 1001 characters; a label holds at most 1000."},
        {"phone of megabytes", "N:Lee;Ann;;;\r\nTEL:" + value(x(kMegabytes)) + "\r\n",
         "its phone number 1 holds 5242880 characters"},
        {"job title one over", "N:Lee;Ann;;;\r\nTITLE:" + value(x(field + 1)) + "\r\n",
         "its job title holds 1001 characters"},
        {"group name one over", "N:Lee;Ann;;;\r\nCATEGORIES:Friends," + value(x(field + 1)) + "\r\n",
         "a group name holds 1001 characters"},
    };
    for (const auto &c : cases) {
        const QByteArray data = card("N:Before;Bea;;;\r\n") + card(c.properties) + card("N:After;Al;;;\r\n");
        QString error;
        QStringList leftOut;
        const std::optional<QList<Person>> people =
            peopleWithVCardRepresentation(data, &error, s("book.vcf"), &leftOut);
        ASSERT_TRUE(people) << c.name << ": " << error.toStdString();
        if (!c.reason) {
            EXPECT_EQ(people->size(), 3) << c.name;
            EXPECT_TRUE(leftOut.isEmpty()) << c.name << ": " << leftOut.join(s("; ")).toStdString();
            continue;
        }
        ASSERT_EQ(people->size(), 2) << c.name;
        EXPECT_EQ(people->at(0).lastName(), s("Before")) << c.name;
        EXPECT_EQ(people->at(1).lastName(), s("After")) << c.name;
        // The card after keeps its id of its position in the data.
        EXPECT_EQ(people->at(1).uniqueId(), s("book.vcf:2")) << c.name;
        ASSERT_EQ(leftOut.size(), 1) << c.name;
        EXPECT_TRUE(leftOut.first().startsWith(s("vCard line 5: card 2 ("))) << leftOut.first().toStdString();
        EXPECT_TRUE(leftOut.first().contains(s(c.reason))) << c.name << ": " << leftOut.first().toStdString();
        // The reason never quotes the long text.
        EXPECT_LT(leftOut.first().size(), 300) << c.name;
    }
}

// One card (a drag, a paste, an opened file) that holds more than a label
// gives no person, and its reason; so does data of such cards only.
TEST(VCardLabelLimits, DataOfCardsThatAreAllLeftOutGivesNothingWithTheReasons)
{
    QString error;
    const QByteArray tooLong = card("N:Lee;Ann;;;\r\nADR:;;" + value(x(kMegabytes)) + ";Springfield;IL;62701;\r\n");
    EXPECT_FALSE(personWithVCardRepresentation(tooLong, &error));
    EXPECT_EQ(error,
              s("vCard line 1: card 1 (\"Ann Lee\") is left out: the street of its address 1 holds a line of "
                "5242880 characters; a label's address line holds at most 100."));

    EXPECT_FALSE(peopleWithVCardRepresentation(tooLong + card("N:" + value(x(101)) + ";;;;\r\n"), &error));
    EXPECT_EQ(error.count(s("is left out")), 2) << error.toStdString();

    // The first card that fits is the person of the data.
    const std::optional<Person> person = personWithVCardRepresentation(tooLong + card("N:Fits;Fay;;;\r\n"), &error);
    ASSERT_TRUE(person) << error.toStdString();
    EXPECT_EQ(person->lastName(), s("Fits"));
}
