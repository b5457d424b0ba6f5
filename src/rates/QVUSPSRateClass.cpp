// Rate years, the shared rate-class objects and the fixed vocabulary of the
// domestic rate classes. The price, fee and weight-menu queries are in
// QVUSPSRateClassQueries.cpp.
#include "rates/QVUSPSRateClass.h"

#include "model/ClientServices.h"
#include "model/QVShipment.h"
#include "model/QVWeight.h"
#include "model/StringAdditions.h"
#include "platform/UserDefaults.h"
#include "rates/QVRatesDefaultsKeys.h"
#include "rates/QVUSPSRateClassSupport.h"
#include "rateengine/RateEngine.h"
#include "rateengine/RateOptionalServices.h"

#include <QDate>
#include <QHash>
#include <QTime>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>

namespace {

// ---- Rate-year class objects ----------------------------------------------

template <typename ObjectClass> class RateYearClass final : public QVUSPSRateYear
{
public:
    // Keeps the date part of the effective date, so effectiveDay() does no conversion on each
    // call.
    RateYearClass(QString name, QDateTime effectiveDate)
        : m_name(std::move(name)), m_effectiveDate(std::move(effectiveDate)), m_effectiveDay(m_effectiveDate.date())
    {}

    QString className() const override { return m_name; }
    QDateTime effectiveDate() const override { return m_effectiveDate; }
    QDate effectiveDay() const override { return m_effectiveDay; }

protected:
    // Each rate year builds objects of its own class. findRateClassWithName uses this for every
    // name except First-Class Mail, which always gets QVUSPSFirstClassMailRateClass.
    QVUSPSRateClass *makeRateClass(const QString &name) const override { return new ObjectClass(name, *this); }

private:
    QString m_name;
    QDateTime m_effectiveDate;
    QDate m_effectiveDay;
};

// ---- Fixed tables -------------------------------------------------------------

struct SizeEntry {
    QString display; // null: no display name
    int shape;
};

// Maps each domestic size to its display name and engine shape. Several sizes share a display
// name: three show "Package" and five show "Flat Rate Envelope". So a display name cannot be
// turned back into a size.
const QHash<QString, SizeEntry> &sizeTable()
{
    static const QHash<QString, SizeEntry> table = {
        {QVUSPSLetterSize, {QStringLiteral("Letter"), kREShapeLetter}},
        {QVUSPSLargeEnvelopeSize, {QStringLiteral("Large Envelope"), kREShapeFlat}},
        {QVUSPSPostcardSize, {QStringLiteral("Postcard"), kREShapePostcard}},
        {QVUSPSRegularSize, {QStringLiteral("Package"), kREShapeParcel}},
        {QVUSPSLargeSize, {QStringLiteral("Package"), kREShapeParcel}},
        {QVUSPSOversizeSize, {QStringLiteral("Oversized Package"), kREShapeParcel}},
        {QVUSPSFlatRateEnvelopeSize, {QStringLiteral("Flat Rate Envelope"), kREShapeFlatRateEnvelope}},
        {QVUSPSFlatRateBoxSize, {QStringLiteral("Medium Flat Rate Box"), kREShapeFlatRateBox}},
        {QVUSPSLargeFlatRateBoxSize, {QStringLiteral("Large Flat Rate Box"), kREShapeLargeFlatRateBox}},
        {QVUSPSSmallFlatRateBoxSize, {QStringLiteral("Small Flat Rate Box"), kREShapeSmallFlatRateBox}},
        {QVUSPSFlatRatePaddedEnvelopeSize,
         {QStringLiteral("Flat Rate Padded Envelope"), kREShapeFlatRatePaddedEnvelope}},
        {QVUSPSFlatRateLegalEnvelopeSize, {QStringLiteral("Legal Flat Rate Envelope"), kREShapeFlatRateLegalEnvelope}},
        {QVUSPSRegionalRateBoxASize, {QStringLiteral("Regional Rate Box A"), kREShapeRegionalBoxA}},
        {QVUSPSRegionalRateBoxBSize, {QStringLiteral("Regional Rate Box B"), kREShapeRegionalBoxB}},
        {QVUSPSRegionalRateBoxCSize, {QStringLiteral("Regional Rate Box C"), kREShapeRegionalBoxC}},
        {QVUSPSGiftCardFlatRateEnvelopeSize, {QStringLiteral("Flat Rate Envelope"), kREShapeGiftCardFlatRateEnvelope}},
        {QVUSPSWindowFlatRateEnvelopeSize, {QStringLiteral("Flat Rate Envelope"), kREShapeWindowFlatRateEnvelope}},
        {QVUSPSSmallFlatRateEnvelopeSize, {QStringLiteral("Flat Rate Envelope"), kREShapeSmallFlatRateEnvelope}},
        {QVUSPSCardboardSmallFlatRateEnvelopeSize,
         {QStringLiteral("Flat Rate Envelope"), kREShapeCardboardSmallFlatRateEnvelope}},
        {QVUSPSLargeFlatRateBoardGameBoxSize, {QString(), kREShapeLargeFlatRateBoardGameBox}},
        {QVUSPSLargeFlatRateVideoBoxSize, {QStringLiteral("Large Flat Rate Video Box"), kREShapeLargeFlatRateVideoBox}},
        {QVUSPSNonrectangularParcelSize, {QStringLiteral("Package"), kREShapeNonRectangular}},
    };
    return table;
}

// standardB is what isStandardB() reports. Express Mail and Critical Mail have no Web Tools name,
// and Critical Mail has no unit either.
struct ClassEntry {
    QString display;  // null: none
    QString webTools; // null: none
    QString unit;     // null: none
    int code;
    bool standardB;
};

// The five flat-rate aliases are resolved before this table is read.
const QHash<QString, ClassEntry> &classTable()
{
    // Keyed by real class names only. classEntry resolves flat-rate names before reading it, but
    // webToolsNameForRateClassName and weightUnitForRateClassName read it directly, so a flat-rate
    // name gets a null string from them.
    static const QHash<QString, ClassEntry> table = {
        {QVUSPSFirstClassMail,
         {QStringLiteral("First-Class Mail"), QStringLiteral("First Class"), QVOunceUnitString, kREFirstClass, false}},
        {QVUSPSPriorityMail,
         {QStringLiteral("Priority Mail"), QStringLiteral("Priority"), QVOunceUnitString, kREPriority, false}},
        {QVUSPSExpressMail, {QStringLiteral("Priority Mail Express"), QString(), QVOunceUnitString, kREExpress, false}},
        {QVUSPSMediaMail,
         {QStringLiteral("Media Mail"), QStringLiteral("Media Mail"), QVPoundUnitString, kREMediaMail, true}},
        {QVUSPSLibraryMail,
         {QStringLiteral("Library Mail"), QStringLiteral("Library Mail"), QVPoundUnitString, kRELibraryMail, true}},
        {QVUSPSBoundPrintedMatter,
         {QStringLiteral("Bound Printed Matter"), QStringLiteral("Bound Printed Matter"), QVOunceUnitString,
          kREBoundPrintedMatter, true}},
        {QVUSPSParcelPost,
         {QStringLiteral("Parcel Post"), QStringLiteral("Parcel Post"), QVPoundUnitString, kREParcelPost, true}},
        {QVUSPSParcelSelect,
         {QStringLiteral("Parcel Select"), QStringLiteral("Parcel Select"), QVOunceUnitString, kREParcelSelect, true}},
        {QVUSPSStandardPost,
         {QStringLiteral("Standard Post"), QStringLiteral("Standard Post"), QVPoundUnitString, kREStandardPost, true}},
        {QVUSPSCriticalMail, {QStringLiteral("Critical Mail"), QString(), QString(), kRECriticalMail, false}},
    };
    return table;
}

bool isPriorityFlatRateName(const QString &name)
{
    // The four Priority flat-rate names; together with QVUSPSExpressMailFlatRate they are the five
    // aliases.
    return name == QVUSPSPriorityMailFlatRate || name == QVUSPSPriorityMailFlatBoxRate ||
        name == QVUSPSPriorityMailLargeFlatBoxRate || name == QVUSPSPriorityMailSmallFlatBoxRate;
}

// A flat-rate name as the class it is priced in.
QString resolvedClassName(const QString &name)
{
    // QVUSPSPriorityMailFlatBoxRate resolves to QVUSPSPriorityMail. Any other name, unknown ones
    // included, comes back unchanged.
    if (isPriorityFlatRateName(name))
        return QVUSPSPriorityMail;
    if (name == QVUSPSExpressMailFlatRate)
        return QVUSPSExpressMail;
    return name;
}

// Remembers the answers for the last few names asked, found by the text
// they share with the caller (a name kept in the memo keeps its text alive
// and unchanged, so the same text is the same name). A name given by another
// text is looked up in full.
template <typename Value, int Size = 4> class NameMemo
{
public:
    // Compares the data pointer and length, not the characters. A name with the same text held in
    // another buffer misses and is looked up in full. owner keeps the answers of different rate
    // years apart; the free-function memos pass null.
    const Value *find(const void *owner, const QString &name) const
    {
        for (const Entry &e : m_entries) {
            if (e.owner == owner && e.valid && e.name.constData() == name.constData() && e.name.size() == name.size())
                return &e.value;
        }
        return nullptr;
    }
    // Round-robin: with Size 4, the fifth insert overwrites the first slot.
    void insert(const void *owner, const QString &name, const Value &value)
    {
        Entry &e = m_entries[m_next];
        m_next = (m_next + 1) % Size;
        e = {owner, name, value, true};
    }

private:
    struct Entry {
        const void *owner = nullptr;
        QString name;
        Value value{};
        bool valid = false;
    };
    std::array<Entry, Size> m_entries{};
    int m_next = 0;
};

const ClassEntry *classEntry(const QString &name)
{
    // One memo per thread, so there is no locking. Null results are stored too, so a repeated
    // unknown name is also answered from the memo.
    thread_local NameMemo<const ClassEntry *> memo;
    if (const ClassEntry *const *known = memo.find(nullptr, name))
        return *known;
    const auto &table = classTable();
    const auto it = table.constFind(resolvedClassName(name));
    // Points into the static table, which is never changed after it is built, so the pointer stays
    // valid from then on.
    const ClassEntry *entry = it == table.constEnd() ? nullptr : &it.value();
    memo.insert(nullptr, name, entry);
    return entry;
}

struct ServiceEntry {
    QString display;   // null: none
    QString shortName; // null: none
    int id;
};

const QHash<QString, ServiceEntry> &serviceTable()
{
    // For the lookups in this file, a row with null names and id 0 answers exactly like a service
    // that is not in the table.
    static const QHash<QString, ServiceEntry> table = {
        {QVUSPSeDeliveryConfirmation,
         {QStringLiteral("USPS Tracking"), QStringLiteral("USPS Tracking"), kSSDeliveryConfirmation}},
        {QVUSPSeSignatureConfirmation,
         {QStringLiteral("Signature Confirmation"), QStringLiteral("Signature Confirm"), kSSSignatureConfirmation}},
        {QVUSPSRegisteredMailService, {QString(), QString(), 0}},
        {QVUSPSInsuredMailService, {QString(), QString(), 0}},
        {QVUSPSCertifiedMailService, {QStringLiteral("Certified Mail"), QString(), kSSCertified}},
        {QVUSPSRestrictedDeliveryService, {QStringLiteral("Restricted Delivery"), QString(), kSSRestrictedDelivery}},
        {QVUSPSCertificateOfMailingService, {QString(), QString(), 0}},
        {QVUSPSReturnReceiptService, {QStringLiteral("Return Receipt"), QString(), kSSReturnReceipt}},
        {QVUSPSReturnReceiptForMerchandiseService, {QString(), QString(), 0}},
        {QVUSPSCashOnDeliveryService, {QString(), QString(), 0}},
        {QVUSPSAdultSignatureService, {QStringLiteral("Adult Signature"), QString(), kSSAdultSignature}},
        {QVUSPSAdultSignatureRestrictedService,
         {QStringLiteral("Adult Signature Restricted Delivery"), QString(), kSSAdultSignatureRestricted}},
        {QVUSPSHoldForPickupService, {QStringLiteral("Hold For Pickup"), QString(), 524288}},
        {QVUSPSExpressMailPremiumService,
         {QStringLiteral("Priority Mail Express Premium Service"), QString(), kSSExpressPremium}},
        {QVUSPSExpressMail1030AMService, {QStringLiteral("10:30 AM Delivery"), QString(), kSSExpress1030}},
    };
    return table;
}

const ServiceEntry *serviceEntry(const QString &service)
{
    const auto &table = serviceTable();
    const auto it = table.constFind(service);
    return it == table.constEnd() ? nullptr : &it.value();
}

// The sizes priced only as Priority Mail flat rate or regional rate, in the
// order of the size list.
const QStringList &flatRateSizeList()
{
    // Feeds priorityFlatRateSizes and packageSizes. The board-game box is not in it, so
    // sizesForDimensions never offers that size.
    static const QStringList list = {
        QVUSPSFlatRateBoxSize,
        QVUSPSLargeFlatRateBoxSize,
        QVUSPSFlatRateEnvelopeSize,
        QVUSPSSmallFlatRateBoxSize,
        QVUSPSFlatRatePaddedEnvelopeSize,
        QVUSPSFlatRateLegalEnvelopeSize,
        QVUSPSRegionalRateBoxASize,
        QVUSPSRegionalRateBoxBSize,
        QVUSPSRegionalRateBoxCSize,
        QVUSPSGiftCardFlatRateEnvelopeSize,
        QVUSPSWindowFlatRateEnvelopeSize,
        QVUSPSSmallFlatRateEnvelopeSize,
        QVUSPSCardboardSmallFlatRateEnvelopeSize,
        QVUSPSLargeFlatRateVideoBoxSize,
    };
    return list;
}

// The package and flat-rate sizes that every piece below the oversize limit
// may use, in the order of the size list.
const QStringList &packageSizes()
{
    // Regular first, then the flat-rate sizes. Large and Oversize are not here, so a measured
    // piece is never offered Large, and is offered Oversize only above the limit.
    static const QStringList list = QStringList{QVUSPSRegularSize} + flatRateSizeList();
    return list;
}

// Hundredths of an inch as whole inches, rounded up.
int wholeInches(int hundredths) { return hundredths / 100 + (hundredths % 100 != 0 ? 1 : 0); }

// ---- Caches (process-wide, never emptied) ----------------------------------

using ObjectCache = std::map<QString, std::map<QString, std::unique_ptr<QVUSPSRateClass>>>;
using ClassListCache = std::map<QString, std::map<QString, QList<QVUSPSRateClass *>>>;

// The outer key is the rate year's class name and the inner key the rate-class name. unique_ptr
// owns each object, and nothing is ever removed, so the raw pointers handed out stay valid.
ObjectCache &objectCache()
{
    static ObjectCache cache;
    return cache;
}

// Per-year lists for each size, before any account filter is applied.
ClassListCache &classListCache()
{
    static ClassListCache cache;
    return cache;
}

} // namespace

// ===== QVUSPSRateYear ===========================================================

QVUSPSRateClass *QVUSPSRateYear::rateClassWithName(const QString &name) const
{
    // A null name returns null without touching the memo or the cache.
    if (name.isNull())
        return nullptr;
    // The objects are made once and never freed: the answer for a name stays.
    thread_local NameMemo<QVUSPSRateClass *> memo;
    // Keyed by this rate year, so the same name asked of two years gives two different objects.
    if (QVUSPSRateClass *const *known = memo.find(this, name))
        return *known;
    QVUSPSRateClass *const found = findRateClassWithName(name);
    memo.insert(this, name, found);
    return found;
}

QVUSPSRateClass *QVUSPSRateYear::findRateClassWithName(const QString &name) const
{
    const QString resolved = resolvedClassName(name);
    // An alias goes back through rateClassWithName with the resolved name, so
    // QVUSPSPriorityMailFlatRate and QVUSPSPriorityMail give the same object.
    if (resolved != name)
        return rateClassWithName(resolved);
    // operator[] creates an empty slot the first time a name is seen. The object is built once and
    // then reused on every later call.
    auto &slot = objectCache()[className()][name];
    if (!slot) {
        if (name == QVUSPSFirstClassMail)
            slot = std::make_unique<QVUSPSFirstClassMailRateClass>(name, *this);
        else
            slot.reset(makeRateClass(name));
    }
    return slot.get();
}

QVUSPSRateClass *QVUSPSRateYear::firstClass() const { return rateClassWithName(QVUSPSFirstClassMail); }
QVUSPSRateClass *QVUSPSRateYear::priority() const { return rateClassWithName(QVUSPSPriorityMail); }
QVUSPSRateClass *QVUSPSRateYear::expressMail() const { return rateClassWithName(QVUSPSExpressMail); }
QVUSPSRateClass *QVUSPSRateYear::mediaMail() const { return rateClassWithName(QVUSPSMediaMail); }
QVUSPSRateClass *QVUSPSRateYear::libraryMail() const { return rateClassWithName(QVUSPSLibraryMail); }
QVUSPSRateClass *QVUSPSRateYear::parcelSelect() const { return rateClassWithName(QVUSPSParcelSelect); }
QVUSPSRateClass *QVUSPSRateYear::standardPost() const { return rateClassWithName(QVUSPSStandardPost); }
QVUSPSRateClass *QVUSPSRateYear::boundPrintedMatter() const { return rateClassWithName(QVUSPSBoundPrintedMatter); }
QVUSPSRateClass *QVUSPSRateYear::parcelPost() const { return rateClassWithName(QVUSPSParcelPost); }

QList<QVUSPSRateClass *> QVUSPSRateYear::rateClassesForSize(const QString &size) const
{
    // The list for each size is built once per rate year. Parcel Select and Standard Post are then
    // filtered out on every call. A size that matches no branch gets an empty list, which is
    // cached as well. Example: an Oversize piece, with Parcel Select disabled and Standard Post
    // removed, gives an empty list.
    auto &lists = classListCache()[className()];
    auto found = lists.find(size);
    if (found == lists.end()) {
        QList<QVUSPSRateClass *> list;
        if (size == QVUSPSRegularSize) {
            list = {priority(),    firstClass(), parcelSelect(),       standardPost(),
                    libraryMail(), mediaMail(),  boundPrintedMatter(), expressMail()};
        } else if (size == QVUSPSOversizeSize) {
            list = {parcelSelect(), standardPost()};
        } else if (size == QVUSPSLargeEnvelopeSize) {
            list = {priority(), firstClass(), libraryMail(), mediaMail(), expressMail()};
        } else if (size == QVUSPSLetterSize || size == QVUSPSPostcardSize) {
            list = {firstClass()};
        } else if (size == QVUSPSLargeSize) {
            list = {priority(), parcelSelect(), standardPost(), libraryMail(), mediaMail(), expressMail()};
        } else if (qvrates::isExpressFlatRateSize(size)) {
            list = {priority(), expressMail()};
        } else if (QVUSPSRateClass::priorityFlatRateSizes().contains(size)) {
            list = {priority()};
        }
        found = lists.emplace(size, list).first;
    }

    const auto account = accountInformationServices();
    const bool withoutParcelSelect = account->disableParcelSelect();
    thread_local qvrates::DefaultsMemo<bool> mailInnovationsMode;
    // Standard Post is removed only when the account lacks it and the Mail Innovations default is
    // off. Because of short-circuit evaluation, the default is read only when the account lacks
    // Standard Post.
    const bool withoutStandardPost = !account->standardPost() && !qvrates::rememberedDefault(mailInnovationsMode, [] {
        return UserDefaults::standardUserDefaults().boolForKey(QVUPSMailInnovationsModeDefaultsKey);
    });
    // The list last filtered, kept with the list it came from (shared with
    // it) and the two settings.
    struct Memo {
        QList<QVUSPSRateClass *> from;
        bool withoutParcelSelect = false;
        bool withoutStandardPost = false;
        std::optional<QList<QVUSPSRateClass *>> result;
    };
    thread_local Memo memo;
    // isSharedWith compares storage. A cached list is never rebuilt, so asking for the same size
    // again with unchanged settings hits the memo, while switching between sizes misses every
    // time.
    if (memo.result && memo.from.isSharedWith(found->second) && memo.withoutParcelSelect == withoutParcelSelect &&
        memo.withoutStandardPost == withoutStandardPost)
        return *memo.result;
    QList<QVUSPSRateClass *> result = found->second;
    if (withoutParcelSelect)
        result = arrayByRemovingObject(result, parcelSelect());
    if (withoutStandardPost)
        result = arrayByRemovingObject(result, standardPost());
    // Keeping a copy of the cached list in from holds on to its storage, so the sharing test on
    // the next call has something to compare with.
    memo = {found->second, withoutParcelSelect, withoutStandardPost, result};
    return result;
}

// ===== Class objects of the rate years ===========================================

const QVUSPSRateYear &QVUSPSRateClass::classObject()
{
    // The three year objects are function-local statics. ratesForDate returns only the Jan 2014 or
    // Sep 2014 year, never this base year.
    static const RateYearClass<QVUSPSRateClass> year(QStringLiteral("QVUSPSRateClass"),
                                                     QDateTime(QDate(1, 1, 1), QTime(0, 0)));
    return year;
}

const QVUSPSRateYear &QVUSPSJan2014RateClass::classObject()
{
    static const RateYearClass<QVUSPSJan2014RateClass> year(QStringLiteral("QVUSPSJan2014RateClass"),
                                                            QDateTime(QDate(2014, 1, 26), QTime(0, 1)));
    return year;
}

const QVUSPSRateYear &QVUSPSSep2014RateClass::classObject()
{
    static const RateYearClass<QVUSPSSep2014RateClass> year(QStringLiteral("QVUSPSSep2014RateClass"),
                                                            QDateTime(QDate(2014, 9, 7), QTime(0, 1)));
    return year;
}

const QVUSPSRateYear &QVUSPSRateClass::ratesForDate(const QDateTime &date)
{
    int year = 0, month = 0, dayOfMonth = 0;
    thread_local qvrates::DatePartsMemo memo;
    qvrates::rememberedDateParts(memo, date.date(), &year, &month, &dayOfMonth);
    // Only the date part counts. 2014-09-06 gets the Jan 2014 rates and 2014-09-07 or later gets
    // Sep 2014.
    if (year > 2014 || (year == 2014 && month > 9) || (year == 2014 && month == 9 && dayOfMonth > 6))
        return QVUSPSSep2014RateClass::classObject();
    // The default can move earlier dates to Sep 2014, but it never moves later dates back.
    thread_local qvrates::DefaultsMemo<bool> useSep14Rates;
    if (qvrates::rememberedDefault(
            useSep14Rates, [] { return UserDefaults::standardUserDefaults().boolForKey(QVUseSep14RatesDefaultsKey); }))
        return QVUSPSSep2014RateClass::classObject();
    return QVUSPSJan2014RateClass::classObject();
}

const QVUSPSRateYear &QVUSPSRateClass::currentRates()
{
    // ratesForDate already honours QVUseSep14RatesDefaultsKey.
    return ratesForDate(QDateTime::currentDateTime());
}

// ===== Menus and tags ===========================================================

const QStringList &QVUSPSRateClass::sizes()
{
    // The size menu; a size's tag is its position here. The gift card, window, small and cardboard
    // envelopes, the board-game box and the nonrectangular parcel are not in it.
    static const QStringList list = {
        QVUSPSLetterSize,
        QVUSPSPostcardSize,
        QVUSPSRegularSize,
        QVUSPSLargeSize,
        QVUSPSOversizeSize,
        QVUSPSFlatRateEnvelopeSize,
        QVUSPSFlatRateBoxSize,
        QVUSPSLargeEnvelopeSize,
        QVUSPSLargeFlatRateBoxSize,
        QVUSPSSmallFlatRateBoxSize,
        QVUSPSFlatRatePaddedEnvelopeSize,
        QVUSPSFlatRateLegalEnvelopeSize,
        QVUSPSRegionalRateBoxASize,
        QVUSPSRegionalRateBoxBSize,
        QVUSPSRegionalRateBoxCSize,
        QVUSPSLargeFlatRateVideoBoxSize,
    };
    return list;
}

qsizetype QVUSPSRateClass::tagForPieceSize(const QString &size) { return qvrates::tagInMenu(sizes(), size); }

QString QVUSPSRateClass::pieceSizeForTag(qsizetype tag) { return qvrates::entryForTag(sizes(), tag); }

const QStringList &QVUSPSRateClass::rateClassTags()
{
    // Seven domestic classes. Bound Printed Matter, Parcel Post and Critical Mail are in
    // classTable but not in this menu.
    static const QStringList list = {
        QVUSPSPriorityMail, QVUSPSFirstClassMail, QVUSPSMediaMail,   QVUSPSParcelSelect,
        QVUSPSStandardPost, QVUSPSLibraryMail,    QVUSPSExpressMail,
    };
    return list;
}

qsizetype QVUSPSRateClass::tagForRateClassName(const QString &name)
{
    return qvrates::tagInMenu(rateClassTags(), name);
}

QString QVUSPSRateClass::rateClassNameForTag(qsizetype tag) { return qvrates::entryForTag(rateClassTags(), tag); }

// ===== Display names and codes ===================================================

QString QVUSPSRateClass::casualNameForMailpieceSize(const QString &size)
{
    // An unknown size and the board-game box both give an empty, non-null string. The other
    // casual-name lookups give a null string instead.
    const auto it = sizeTable().constFind(size);
    if (it == sizeTable().constEnd() || it->display.isNull())
        return QStringLiteral("");
    return it->display;
}

QString QVUSPSRateClass::casualNameForRateClassName(const QString &name)
{
    const ClassEntry *entry = classEntry(name);
    return entry ? entry->display : QString();
}

QString QVUSPSRateClass::casualNameForServiceName(const QString &service)
{
    const ServiceEntry *entry = serviceEntry(service);
    return entry ? entry->display : QString();
}

QString QVUSPSRateClass::shortNameForConfirmationService(const QString &service)
{
    const ServiceEntry *entry = serviceEntry(service);
    return entry ? entry->shortName : QString();
}

QString QVUSPSRateClass::webToolsNameForRateClassName(const QString &name)
{
    // A flat-rate name has no Web Tools name of its own.
    const auto it = classTable().constFind(name);
    return it == classTable().constEnd() ? QString() : it->webTools;
}

int QVUSPSRateClass::tolvaneShapeTypeForSize(const QString &size)
{
    // A per-thread memo shared by every caller. Unknown sizes are stored with shape 0.
    thread_local NameMemo<int> memo;
    if (const int *known = memo.find(nullptr, size))
        return *known;
    const auto it = sizeTable().constFind(size);
    const int shape = it == sizeTable().constEnd() ? 0 : it->shape;
    memo.insert(nullptr, size, shape);
    return shape;
}

int QVUSPSRateClass::tolvaneClassTypeForRateClassName(const QString &name)
{
    // Goes through classEntry, so an alias gets the code of the class it resolves to;
    // QVUSPSExpressMailFlatRate gets kREExpress.
    const ClassEntry *entry = classEntry(name);
    return entry ? entry->code : 0;
}

int QVUSPSRateClass::tolvaneServiceIdForServiceName(const QString &service)
{
    const ServiceEntry *entry = serviceEntry(service);
    return entry ? entry->id : 0;
}

QString QVUSPSRateClass::weightUnitForRateClassName(const QString &name)
{
    // Objects are never made with a flat-rate name, so only real class
    // names have a unit.
    const auto it = classTable().constFind(name);
    return it == classTable().constEnd() ? QString() : it->unit;
}

// ===== Size rules =================================================================

QStringList QVUSPSRateClass::sizesForDimensions(const QVariantMap &dimensions)
{
    // The answer last given, for the same dimension dictionary (shared with
    // it, so any change of it is a different one) and the same account
    // setting: a record hands out one dictionary while its sizes are the same.
    struct Memo {
        QVariantMap dimensions;
        bool regional = false;
        std::optional<QStringList> sizes;
    };
    thread_local Memo memo;
    // Read on every call, so a change to the account's setting changes the answer even when the
    // dictionary is the same.
    const bool regional = accountInformationServices()->pmRegionalRateBox();
    // A dictionary that has been written to no longer shares storage, so edited dimensions miss
    // the memo.
    if (memo.sizes && memo.regional == regional && memo.dimensions.isSharedWith(dimensions))
        return *memo.sizes;
    memo.dimensions = dimensions;
    memo.regional = regional;
    memo.sizes = sizesForDimensions(dimensions, regional);
    return *memo.sizes;
}

QStringList QVUSPSRateClass::sizesForDimensions(const QVariantMap &dimensions, bool regionalRateBoxes)
{
    // Hundredths of an inch. A missing or non-numeric key reads as 0, which sends the piece to the
    // full size list.
    const int length = dimensions.value(QVShipmentLengthMeasurementKey).toInt();
    const int width = dimensions.value(QVShipmentWidthMeasurementKey).toInt();
    const int height = dimensions.value(QVShipmentHeightMeasurementKey).toInt();

    QStringList result;
    if (length <= 0 || width <= 0 || height <= 0) {
        result = sizes();
    } else {
        const int a = wholeInches(length);
        const int b = wholeInches(width);
        const int c = wholeInches(height);
        const int longest = std::max({a, b, c});
        // The longest side plus twice the sum of the other two. 30×20×10 in gives 30 + 60 = 90,
        // which is under 109; 40×20×15 gives 40 + 70 = 110, which is Oversize.
        const int lengthPlusGirth = longest + 2 * (a + b + c - longest);
        if (lengthPlusGirth >= 109) {
            result = {QVUSPSOversizeSize};
        } else {
            // These tests use raw hundredths, not rounded inches. A piece can get both Postcard
            // and Letter, for example 5.50 long, 4.00 high and 0.10 wide.
            if (height >= 350 && height <= 425 && length >= 500 && length <= 600)
                result.append(QVUSPSPostcardSize);
            if (height >= 350 && height <= 612 && length >= 500 && length <= 1150 && width <= 25)
                result.append(QVUSPSLetterSize);
            // Large Envelope needs at least one letter limit exceeded and everything within 15 ×
            // 12 × 0.75 in. A piece shorter or lower than the letter minimum gets neither Letter
            // nor Large Envelope.
            if ((height > 612 || length > 1150 || width > 25) && length <= 1500 && height <= 1200 && width <= 75)
                result.append(QVUSPSLargeEnvelopeSize);
            result.append(packageSizes());
        }
    }

    // Applies to the unmeasured list from sizes() as well; the regional boxes stay only when the
    // account allows them.
    if (!regionalRateBoxes) {
        result.removeAll(QVUSPSRegionalRateBoxASize);
        result.removeAll(QVUSPSRegionalRateBoxBSize);
        result.removeAll(QVUSPSRegionalRateBoxCSize);
    }
    return result;
}

const QSet<QString> &QVUSPSRateClass::priorityFlatRateSizes()
{
    // Built from flatRateSizeList, which also feeds packageSizes, so the two cannot list different
    // flat-rate sizes.
    static const QSet<QString> set(flatRateSizeList().cbegin(), flatRateSizeList().cend());
    return set;
}

const QSet<QString> &QVUSPSRateClass::priorityFlatRateEnvelopeSizes()
{
    // Nine sizes. The medium and large boxes, the regional boxes and the board-game box are not in
    // it.
    static const QSet<QString> set = {
        QVUSPSFlatRateEnvelopeSize,         QVUSPSSmallFlatRateBoxSize,
        QVUSPSFlatRatePaddedEnvelopeSize,   QVUSPSFlatRateLegalEnvelopeSize,
        QVUSPSGiftCardFlatRateEnvelopeSize, QVUSPSWindowFlatRateEnvelopeSize,
        QVUSPSSmallFlatRateEnvelopeSize,    QVUSPSCardboardSmallFlatRateEnvelopeSize,
        QVUSPSLargeFlatRateVideoBoxSize,
    };
    return set;
}

// ===== Object side ==============================================================

QVUSPSRateClass::QVUSPSRateClass(const QString &name, const QVUSPSRateYear &ratefoldClass)
    : m_name(name), m_ratefoldClass(&ratefoldClass), m_weightUnit(weightUnitForRateClassName(name))
{}

QString QVUSPSRateClass::casualName() const { return casualNameForRateClassName(m_name); }

QString QVUSPSRateClass::webToolsName() const { return webToolsNameForRateClassName(m_name); }

// The unit fixed at construction from weightUnitForRateClassName. Objects made through
// findRateClassWithName carry resolved names, so each gets its table unit, and Critical Mail gets
// a null one.
QString QVUSPSRateClass::weightUnit() const { return m_weightUnit; }

bool QVUSPSRateClass::isStandardB() const
{
    // Looks the table up by the object's own name; a name not in the table gives false.
    const auto it = classTable().constFind(m_name);
    return it != classTable().constEnd() && it->standardB;
}
