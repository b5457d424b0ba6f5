/*
 * Defines the contact key constants and the Person methods that read and write single-text
 * properties. These texts live in the name-keyed map m_texts, except the unique id, which is held
 * apart in m_uniqueId. setValue admits only the names in textProperties(), and composedName reads
 * back through valueForProperty. Equality compares every stored part, the multi-values through
 * their own operator.
 */
#include "model/Person.h"

// The key constants of a contact (declared in the header). One object file
// makes them, instead of every file that includes the header.
const QString kABTitleProperty = QStringLiteral("Title");
const QString kABFirstNameProperty = QStringLiteral("First");
const QString kABMiddleNameProperty = QStringLiteral("Middle");
const QString kABLastNameProperty = QStringLiteral("Last");
const QString kABSuffixProperty = QStringLiteral("Suffix");
const QString kABOrganizationProperty = QStringLiteral("Organization");
const QString kABJobTitleProperty = QStringLiteral("JobTitle");
const QString kABUIDProperty = QStringLiteral("UID");
const QString kABAddressProperty = QStringLiteral("Address");
const QString kABPhoneProperty = QStringLiteral("Phone");
const QString kABEmailProperty = QStringLiteral("Email");
const QString kABAddressStreetKey = QStringLiteral("Street");
const QString kABAddressCityKey = QStringLiteral("City");
const QString kABAddressStateKey = QStringLiteral("State");
const QString kABAddressZIPKey = QStringLiteral("ZIP");
const QString kABAddressCountryKey = QStringLiteral("Country");
const QString kABAddressCountryCodeKey = QStringLiteral("CountryCode");
const QString kABHomeLabel = QStringLiteral("home");
const QString kABWorkLabel = QStringLiteral("work");
const QString kABOtherLabel = QStringLiteral("other");
const QString kABPhoneMobileLabel = QStringLiteral("mobile");
const QString kABPhoneMainLabel = QStringLiteral("main");
const QString kABPhoneHomeFAXLabel = QStringLiteral("home fax");
const QString kABPhoneWorkFAXLabel = QStringLiteral("work fax");
const QString kABPhonePagerLabel = QStringLiteral("pager");

// Each new card gets a fresh upper-case UUID without braces as its id.
Person::Person() : m_uniqueId(newABIdentifier()) {}

const QStringList &Person::textProperties()
{
    // Built once on first use, so every call returns a reference to the same list; kABUIDProperty
    // is in it so that setValue accepts the id.
    static const QStringList properties = {
        kABTitleProperty,  kABFirstNameProperty,    kABMiddleNameProperty, kABLastNameProperty,
        kABSuffixProperty, kABOrganizationProperty, kABJobTitleProperty,   kABUIDProperty,
    };
    return properties;
}

QString Person::valueForProperty(const QString &property) const
{
    // The id is never kept in m_texts, so ids set by setUniqueId and by setValue(…,
    // kABUIDProperty) both come back from here.
    if (property == kABUIDProperty)
        return m_uniqueId;
    const auto found = m_texts.constFind(property);
    return found == m_texts.constEnd() ? QString() : found->toString();
}

bool Person::setValue(const QString &value, const QString &property)
{
    if (!textProperties().contains(property))
        return false;
    // Unlike the other texts, the id is stored even when empty: setValue("", kABUIDProperty)
    // leaves an empty id instead of removing anything.
    if (property == kABUIDProperty) {
        m_uniqueId = value;
        return true;
    }
    // Removing on empty keeps m_texts free of empty entries, so operator== sees a cleared property
    // and one never set as the same.
    if (value.isEmpty())
        m_texts.remove(property);
    else
        m_texts.insert(property, value);
    return true;
}

// Example: title "Dr.", first "Ann" and last "Lee", with no middle name or suffix, give "Dr. Ann
// Lee"; absent parts leave no double spaces. Organization and job title are never part of it.
QString Person::composedName() const
{
    QStringList parts;
    for (const QString &property :
         {kABTitleProperty, kABFirstNameProperty, kABMiddleNameProperty, kABLastNameProperty, kABSuffixProperty}) {
        const QString part = valueForProperty(property);
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

bool operator==(const Person &a, const Person &b)
{
    // The multi-values compare without their entry identifiers, but the card ids must match, so
    // two cards with the same texts and different ids are unequal.
    return a.m_uniqueId == b.m_uniqueId && a.m_texts == b.m_texts && a.m_addresses == b.m_addresses &&
        a.m_phones == b.m_phones && a.m_emails == b.m_emails && a.m_categories == b.m_categories &&
        a.m_imageData == b.m_imageData;
}
