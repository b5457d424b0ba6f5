// The vCard reader on any bytes; the people it reads are written back as
// vCards and read again, as an address-book export is. Every card it
// answers fits a label, so its export leaves no card out.
#include "FuzzSupport.h"
#include "model/LabelTextLimits.h"
#include "model/VCard.h"

#include <cstdlib>

namespace {

bool fitsALabel(const Person &person)
{
    for (const QString &text : {person.firstName(), person.lastName(), person.organization()})
        if (labelTextRefusal(QString(), text, QVLabelTextKind::AddressLines))
            return false;
    for (qsizetype index = 0; index < person.addresses().count(); ++index)
        for (const QVariant &part : person.addresses().valueAtIndex(index))
            if (labelTextRefusal(QString(), part.toString(), QVLabelTextKind::AddressLines))
                return false;
    for (qsizetype index = 0; index < person.emails().count(); ++index)
        if (labelTextRefusal(QString(), person.emails().valueAtIndex(index), QVLabelTextKind::Field))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString error;
    const std::optional<QList<Person>> people =
        peopleWithVCardRepresentation(tolvane::fuzz::bytesOf(data, size), &error);
    if (people && !people->isEmpty()) {
        for (const Person &person : *people)
            if (!fitsALabel(person))
                std::abort();
        QStringList leftOut;
        (void)peopleWithVCardRepresentation(vCardRepresentation(*people), &error, QString(), &leftOut);
        if (!leftOut.isEmpty())
            std::abort();
    }
    return 0;
}
