/*
 * Applies one Glimra package, a dictionary of element texts, to the main window's current piece so
 * the print flow can print it. processPackage gets the window and print-flow hosts from the
 * environment and refuses a package with any over-long text before anything changes. It then
 * builds a Run holding the window, the package and the piece start, whose apply() carries out the
 * numbered steps in order: fresh piece, class, size, country, delivery address, ship date, rate
 * class and weight menu, weight, services, express boxes, properties, customs, return address and
 * address standardisation. The order matters: the size must be set before an international class
 * is checked against it, and the rate class before its weight menu is found. Every failure goes
 * through the environment's setFailureReason and returns false; several steps write user defaults,
 * which outlast the piece.
 */
#include "automation/QVPackageProcessor.h"

#include "automation/GlimraFieldNames.h"
#include "automation/GlimraText.h"
#include "automation/QVPieceFields.h"
#include "devices/QVUSBScale.h"
#include "model/QVAddress.h"
#include "model/QVAddressParsing.h"
#include "model/QVCountry.h"
#include "model/QVShipment.h"
#include "model/QVShipmentAwaitsWeight.h"
#include "model/QVWeight.h"
#include "model/StringAdditions.h"
#include "platform/Decimal.h"
#include "platform/Dialogs.h"
#include "platform/UserDefaults.h"
#include "printing/flow/QVPrintFlow.h"
#include "rateengine/RateCountries.h"
#include "rates/QVRatesDefaultsKeys.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClass.h"
#include "rates/QVUSPSRateClassNames.h"
#include "services/QVRHOAccountInformationCommandCenter.h"

#include <QDateTime>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// The shared user defaults: what the steps write here (confirmation, insurance, stealth, senders
// copy) stays for later pieces and documents, unlike the piece's own properties.
UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

using F = GlimraField;

// The keyword texts that is() compares element texts with through glimraIs.
const QString kTrue = QStringLiteral("TRUE");
const QString kYes = QStringLiteral("YES");
const QString kOn = QStringLiteral("ON");
const QString kOff = QStringLiteral("OFF");

// Converts the ASCII keys of the tables below.
QString str(const char *text) { return QString::fromLatin1(text); }

// The older international classes: the class they become and the piece type
// they force (empty: none).
struct ClassMapping {
    // The current class that the older class becomes.
    QString to;
    // The package type forced on the piece; empty lets pieceSize use the package's own
    // PackageType.
    QString pieceType;
};

// Nothing for a class that needs no mapping, including the empty name of an unknown keyword. For
// example, Aerogramme becomes First-Class Mail International with the type "POSTCARD", which
// pieceSize then looks up as postcard size.
std::optional<ClassMapping> olderIntlClass(const QString &name)
{
    if (name == QVUSPSIntlAerogramme)
        return ClassMapping{QVUSPSIntlFirstClassMailIntl, str("POSTCARD")};
    if (name == QVUSPSIntlGlobalExpressMail)
        return ClassMapping{QVUSPSIntlExpressMailIntl, {}};
    if (name == QVUSPSIntlGlobalPriorityMail || name == QVUSPSIntlAirParcelPost || name == QVUSPSIntlEconomyParcelPost)
        return ClassMapping{QVUSPSIntlPriorityMailIntl, {}};
    if (name == QVUSPSIntlGlobalPriorityMailSmallFlateRate)
        return ClassMapping{QVUSPSIntlPriorityMailIntl, str("FLATRATEENVELOPE")};
    if (name == QVUSPSIntlGlobalPriorityMailLargeFlateRate)
        return ClassMapping{QVUSPSIntlPriorityMailIntl, str("FLATRATEBOX")};
    if (name == QVUSPSIntlEconomyLetterPost || name == QVUSPSIntlAirLetterPost)
        return ClassMapping{QVUSPSIntlFirstClassMailIntl, {}};
    // Bound Printed Matter is remapped only while the Mail Innovations defaults key is off; with
    // it on, the class is kept as given.
    if (name == QVUSPSBoundPrintedMatter && !defaults().boolForKey(QVUPSMailInnovationsModeDefaultsKey))
        return ClassMapping{QVUSPSStandardPost, {}};
    return std::nullopt;
}

// Adds the service when missing, or removes it.
void setService(QStringList &services, const QString &service, bool on)
{
    // Adding checks first, so the list never holds a service twice; removing takes out every copy.
    if (on) {
        if (!services.contains(service))
            services << service;
    } else {
        services.removeAll(service);
    }
}

// The numbered lines of an address field ("ToAddress1" …), after `first`.
QStringList numberedLines(GlimraField lines, const QStringList &first = {})
{
    // The `first` keys come first, then one numbered key for each number from 1 up to the field's
    // numbered count.
    QStringList keys = first;
    for (int number = 1; number <= glimraFieldName(lines).numbered; ++number)
        keys << glimraName(lines, number);
    return keys;
}

// The delivery or return-address lines: each present text line with "&amp;"
// read as "&", each followed by a line break, at most `limit` lines.
QString addressLines(const QVariantMap &package, const QStringList &keys, int limit)
{
    // A key with no text is skipped without counting toward `limit`. With limit 5 and seven
    // present lines, the first five are kept and the loop stops at the sixth.
    QString text;
    int lines = 0;
    for (const QString &key : keys) {
        const std::optional<QString> line = glimraText(package, key);
        if (!line)
            continue;
        if (lines == limit)
            break;
        QString value = *line;
        // Makes an ampersand escaped once in the document print as a plain "&".
        value.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        text += value + QLatin1Char('\n');
        ++lines;
    }
    return text;
}

// A decimal of the text in hundredths cut to a whole number that fits an
// int; nothing for a text that is no number or a number that does not fit.
std::optional<int> hundredths(const QString &text)
{
    // For example "12.5" gives 1250, and "abc" gives nothing.
    const std::optional<Decimal> number = Decimal::parse(text);
    if (!number)
        return std::nullopt;
    const std::optional<qint64> value = Decimal::multiply(*number, Decimal(100)).toInt64();
    // A product outside int's range gives nothing, rather than wrapping in the int conversion
    // below.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*value);
}

// The weight menu of the piece's class: the domestic class of the ship
// date's rate year or the international class for the country.
class WeightClass
{
public:
    // apply sets at most one of these two: domestic for a domestic piece, intl otherwise. Neither
    // is set when the window holds no rate class.
    QVUSPSRateClass *domestic = nullptr;
    std::shared_ptr<QVUSPSIntlRateClass> intl;

    bool isValid() const { return domestic || intl; }
    QString weightUnit() const { return domestic ? domestic->weightUnit() : intl ? intl->weightUnit() : QString(); }
    QStringList weights(const QString &size) const
    {
        return domestic ? domestic->orderedWeightInNativeWeightForSize(size)
            : intl      ? intl->orderedWeightInNativeWeightForSize(size)
                        : QStringList();
    }
    // -1 without a class; weight() treats any index outside the menu as too heavy.
    qsizetype indexFor(int ounces, const QString &size) const
    {
        return domestic ? domestic->weightIndexClosestToOunces(ounces, size)
            : intl      ? intl->weightIndexClosestToOunces(ounces, size)
                        : -1;
    }
};

} // namespace

// The window and delegate are fetched anew on every call, so each package gets the hosts current
// at that moment. The scale gives nothing when it reports no weight.
QVPackageEnvironment QVPackageEnvironment::program(std::function<void(const QString &)> setFailureReason)
{
    QVPackageEnvironment environment;
    environment.window = [] { return mainWindowHost(); };
    environment.delegate = [] { return printFlowHost(); };
    environment.scaleOunces = []() -> std::optional<int> {
        int32_t ounces = 0;
        if (!QVUSBScale::genericWeightInOunces(&ounces))
            return std::nullopt;
        return int(ounces);
    };
    environment.allowedSize = [](const QString &size) {
        return QVRHOAccountInformationCommandCenter::commandCenter()->isAllowedSize(size);
    };
    environment.setFailureReason = std::move(setFailureReason);
    return environment;
}

// Keeps the environment; the failure-reason setter in it is where every refusal below goes.
QVPackageProcessor::QVPackageProcessor(QVPackageEnvironment environment) : m_env(std::move(environment)) {}

// Built once on first use. Keys are upper case and apply looks them up through glimraUpper, so an
// unknown keyword gives an empty class name. Some keywords name older international classes that
// olderIntlClass then remaps, e.g. "INTLGEM" becomes Priority Mail Express International.
const QVariantMap &QVPackageProcessor::XML_mailClassMap()
{
    static const QVariantMap map = [] {
        QVariantMap m;
        const std::pair<const char *, QString> rows[] = {
            {"FIRST", QVUSPSFirstClassMail},
            {"FIRSTENVELOPE", QVUSPSFirstClassMail},
            {"POSTCARD", QVUSPSFirstClassMail},
            {"PRIORITY", QVUSPSPriorityMail},
            {"EXPRESS", QVUSPSExpressMail},
            {"PRIORITYEXPRESS", QVUSPSExpressMail},
            {"PARCELPOST", QVUSPSParcelPost},
            {"PARCELSELECT", QVUSPSParcelSelect},
            {"STANDARDPOST", QVUSPSStandardPost},
            {"MEDIAMAIL", QVUSPSMediaMail},
            {"LIBRARYMAIL", QVUSPSLibraryMail},
            {"BOUNDPRINTEDMATTER", QVUSPSBoundPrintedMatter},
            {"INTLFIRST", QVUSPSIntlFirstClassMailIntl},
            {"INTLPRIORITY", QVUSPSIntlPriorityMailIntl},
            {"INTLEXPRESS", QVUSPSIntlExpressMailIntl},
            {"INTLPRIORITYEXPRESS", QVUSPSIntlExpressMailIntl},
            {"INTLMBAG", QVUSPSIntlMBag},
            {"INTLGEM", QVUSPSIntlGlobalExpressMail},
            {"INTLGPM", QVUSPSIntlGlobalPriorityMail},
            {"INTLGPMSMALL", QVUSPSIntlGlobalPriorityMailSmallFlateRate},
            {"INTLGPMFRSMALL", QVUSPSIntlGlobalPriorityMailSmallFlateRate},
            {"INTLGPMLARGE", QVUSPSIntlGlobalPriorityMailLargeFlateRate},
            {"INTLGPMFRLARGE", QVUSPSIntlGlobalPriorityMailLargeFlateRate},
            {"INTLLETTER", QVUSPSIntlEconomyLetterPost},
            {"INTLAIRLETTER", QVUSPSIntlAirLetterPost},
            {"INTLAIRLETTERENVELOPE", QVUSPSIntlAirLetterPost},
            {"INTLPOSTCARD", QVUSPSIntlPostcard},
            {"INTLAEROGRAMME", QVUSPSIntlAerogramme},
            {"INTLPARCEL", QVUSPSIntlEconomyParcelPost},
            {"INTLAIRPARCEL", QVUSPSIntlAirParcelPost},
        };
        for (const auto &[key, name] : rows)
            m.insert(str(key), name);
        return m;
    }();
    return map;
}

// Several package types share one size. A type missing here leaves the size untouched (pieceSize).
const QVariantMap &QVPackageProcessor::XML_mailpieceSizeMap()
{
    static const QVariantMap map = [] {
        QVariantMap m;
        const std::pair<const char *, QString> rows[] = {
            {"POSTCARD", QVUSPSPostcardSize},
            {"ENVELOPE", QVUSPSLetterSize},
            {"FLAT", QVUSPSLargeEnvelopeSize},
            {"RECTPARCEL", QVUSPSRegularSize},
            {"RECTPACKAGE", QVUSPSRegularSize},
            {"NONRECTPARCEL", QVUSPSRegularSize},
            {"FLATRATEENVELOPE", QVUSPSFlatRateEnvelopeSize},
            {"FLATRATEGIFTCARDENVELOPE", QVUSPSFlatRateEnvelopeSize},
            {"FLATRATEWINDOWENVELOPE", QVUSPSFlatRateEnvelopeSize},
            {"FLATRATECARDBOARDENVELOPE", QVUSPSFlatRateEnvelopeSize},
            {"SMALLFLATRATEENVELOPE", QVUSPSFlatRateEnvelopeSize},
            {"FLATRATEBOX", QVUSPSFlatRateBoxSize},
            {"FLATRATEMEDIUMBOX", QVUSPSFlatRateBoxSize},
            {"FLATRATELARGEBOX", QVUSPSLargeFlatRateBoxSize},
            {"FLATRATELARGEBOARDGAMEBOX", QVUSPSLargeFlatRateBoxSize},
            {"FLATRATESMALLBOX", QVUSPSSmallFlatRateBoxSize},
            {"FLATRATEPADDEDENVELOPE", QVUSPSFlatRatePaddedEnvelopeSize},
            {"FLATRATELEGALENVELOPE", QVUSPSFlatRateLegalEnvelopeSize},
            {"REGIONALRATEBOXA", QVUSPSRegionalRateBoxASize},
            {"REGIONALRATEBOXB", QVUSPSRegionalRateBoxBSize},
            {"REGIONALRATEBOXC", QVUSPSRegionalRateBoxCSize},
            {"FLATRATELARGEVIDEOBOX", QVUSPSLargeFlatRateVideoBoxSize},
        };
        for (const auto &[key, size] : rows)
            m.insert(str(key), size);
        return m;
    }();
    return map;
}

// One run of processPackage: the window, the package and what the steps
// pass on.
struct QVPackageProcessor::Run {
    // Gives access to the processor's environment and to m_weight, which weight() sets.
    QVPackageProcessor &self;
    QVMainWindowHost &window;
    QVPrintFlowHost &delegate;
    // A copy, replaced at step 19 by the package merged with its service dictionaries.
    QVariantMap package;
    QVPieceStart start;
    // Why the piece cannot be priced without a weight it did not give;
    // empty when it gave one or needs none.
    QString unweighed;

    // Empty both for an absent element and for an empty one; has() tells the two apart.
    QString text(GlimraField field) const { return glimraText(package, field).value_or(QString()); }
    bool has(GlimraField field) const { return glimraText(package, field).has_value(); }
    bool is(GlimraField field, const QString &keyword) const { return glimraIs(package, field, keyword); }
    void set(const QVariant &value, const QString &key) { window.setCurrentShipmentProperty(value, key); }
    QString stored(const QString &key) { return window.currentShipmentPropertyForKey(key).toString(); }
    QString size() { return stored(QVUSPSShipmentSizeKey); }
    QString rateClass() { return stored(QVUSPSShipmentRateClassKey); }
    // Records the reason and returns false, so a step can end with `return fail(...)`.
    bool fail(const QString &reason)
    {
        self.m_env.setFailureReason(reason);
        return false;
    }
    // A text sets the property, another kind of value removes it, nothing
    // leaves it.
    void addOrRemoveProperty(GlimraField element, const QString &key)
    {
        // An absent or null element leaves the property. A text sets it trimmed, and any other
        // kind of value, such as a dictionary, removes it.
        const auto it = package.constFind(glimraName(element));
        if (it == package.cend() || it->isNull())
            return;
        if (it->typeId() == QMetaType::QString)
            set(it->toString().trimmed(), key);
        else
            window.removeCurrentShipmentPropertyForKey(key);
    }

    bool apply();
    void pieceSize(const QString &className, const QString &forcedPieceType);
    bool weight(const WeightClass &weightClass);
    void services();
    void expressBoxes();
    void customs();
    void returnAddress();
};

// m_weight is cleared first, so a refused package reports no weight of an earlier one.
bool QVPackageProcessor::processPackage(const QVariantMap &package, QVPieceStart start)
{
    m_weight = 0;
    const std::shared_ptr<QVMainWindowHost> window = m_env.window ? m_env.window() : nullptr;
    const std::shared_ptr<QVPrintFlowHost> delegate = m_env.delegate ? m_env.delegate() : nullptr;
    if (!window || !delegate) {
        m_env.setFailureReason(QStringLiteral("There is no main window to take the package."));
        return false;
    }
    // Checked before the Run starts, so a package with an over-long text leaves the window and the
    // defaults untouched.
    if (const std::optional<QString> tooLong = fieldLengthRefusal(package)) {
        m_env.setFailureReason(*tooLong);
        return false;
    }
    Run run{*this, *window, *delegate, package, start, {}};
    return run.apply();
}

// Walks the package recursively into nested dictionaries, checking texts only. QVariantMap
// iterates in key order, so the first refusal found in that order is the one returned. Keys are
// quoted on one line, cut to 40 characters.
std::optional<QString> QVPackageProcessor::fieldLengthRefusal(const QVariantMap &package)
{
    // Address elements become label lines.
    auto isAddress = [](const QString &key) {
        // Keys beginning with "To" or with the return-address name are judged as multi-line
        // address text, all others as single fields.
        return key.startsWith(QLatin1String("To")) || key.startsWith(glimraName(F::ReturnAddress));
    };
    for (auto it = package.cbegin(); it != package.cend(); ++it) {
        if (it->typeId() == QMetaType::QVariantMap) {
            // The service dictionaries join the package's own elements.
            if (const std::optional<QString> inner = fieldLengthRefusal(it->toMap()))
                return inner;
            continue;
        }
        if (it->typeId() != QMetaType::QString)
            continue;
        const QString subject = QStringLiteral("The element \"%1\"").arg(oneLineForQuestion(it.key(), 40));
        if (std::optional<QString> refusal = labelTextRefusal(
                subject, it->toString(), isAddress(it.key()) ? QVLabelTextKind::AddressLines : QVLabelTextKind::Field))
            return refusal;
    }
    return std::nullopt;
}

// A forced type replaces the package's PackageType. Whenever a type is given, the mail-class and
// FlatRate fallbacks below are skipped, even when the type is unknown or its size is not allowed
// for the account; in that case the size stays as the new piece had it.
void QVPackageProcessor::Run::pieceSize(const QString &className, const QString &forcedPieceType)
{
    const std::optional<QString> pieceType =
        forcedPieceType.isEmpty() ? glimraText(package, F::PackageType) : std::optional<QString>(forcedPieceType);
    if (pieceType) {
        const QString type = glimraUpper(*pieceType);
        const QString size = XML_mailpieceSizeMap().value(type).toString();
        if (!size.isEmpty() && self.m_env.allowedSize(size)) {
            set(size, QVUSPSShipmentSizeKey);
            // A non-rectangular parcel also clears the rectangular flag; the other regular-size
            // types leave it.
            if (type == QLatin1String("NONRECTPARCEL"))
                set(false, QVShipmentRectangularKey);
        }
        return;
    }
    const QString mailClass = text(F::MailClass);
    // Without a type, the class text decides: "FIRSTENVELOPE" contains "ENVELOPE" and gives letter
    // size. A FlatRate element then overrides either size.
    if (mailClass.contains(QLatin1String("POSTCARD"), Qt::CaseInsensitive))
        set(QVUSPSPostcardSize, QVUSPSShipmentSizeKey);
    else if (mailClass.contains(QLatin1String("ENVELOPE"), Qt::CaseInsensitive))
        set(QVUSPSLetterSize, QVUSPSShipmentSizeKey);
    // "BOX" counts only for Priority Mail; with any other class it changes nothing.
    if (is(F::FlatRate, kTrue) || is(F::FlatRate, kYes))
        set(QVUSPSFlatRateEnvelopeSize, QVUSPSShipmentSizeKey);
    else if (is(F::FlatRate, QStringLiteral("BOX")) && className == QVUSPSPriorityMail)
        set(QVUSPSFlatRateBoxSize, QVUSPSShipmentSizeKey);
}

// Runs the steps in the numbered order below. Steps that fail return false at once, leaving the
// steps before them applied to the window.
bool QVPackageProcessor::Run::apply()
{
    // 1-2: the standard printing mode, no field editing; a fresh piece:
    // nothing of the piece before that names that piece alone (its
    // recipient, size, contents, customs, weight, reference, services…).
    delegate.showLabels();
    window.endEditing();
    qvStartNewPiece(window, start);

    // 3-4: the class, older international classes mapped.
    QString className;
    // An unknown class keyword gives an empty name, and then no rate class is set below.
    if (const std::optional<QString> mailClass = glimraText(package, F::MailClass))
        className = XML_mailClassMap().value(glimraUpper(*mailClass)).toString();
    QString forcedPieceType;
    if (const std::optional<ClassMapping> mapping = olderIntlClass(className)) {
        className = mapping->to;
        forcedPieceType = mapping->pieceType;
    }

    // 5-7: size, oversize, dimensions.
    pieceSize(className, forcedPieceType);
    // Oversize applies only to Standard Post and Parcel Select, and overrides the size pieceSize
    // chose.
    if ((className == QVUSPSStandardPost || className == QVUSPSParcelSelect) && is(F::OversizeRate, kTrue))
        set(QVUSPSOversizeSize, QVUSPSShipmentSizeKey);
    // All three dimensions must be given and parse, or none is set. Width 10, Length 12.5, Depth 4
    // store length 1250, width 400 and height 1000: depth goes to the width key and width to the
    // height key.
    if (has(F::Width) && has(F::Length) && has(F::Depth)) {
        const std::optional<int> width = hundredths(text(F::Width));
        const std::optional<int> length = hundredths(text(F::Length));
        const std::optional<int> depth = hundredths(text(F::Depth));
        if (width && length && depth) {
            set(*length, QVShipmentLengthMeasurementKey);
            set(*depth, QVShipmentWidthMeasurementKey);
            set(*width, QVShipmentHeightMeasurementKey);
        }
    }

    // 8: the country.
    QString country;
    // Without ToCountry, an international class takes the last line of ToAddress, e.g. "1 Rue
    // X\nCanada" gives "CANADA" after glimraUpper. An empty country or a USA name makes the piece
    // domestic.
    if (const std::optional<QString> toCountry = glimraText(package, F::ToCountry))
        country = *toCountry;
    else if (className.contains(QLatin1String("QVUSPSIntl")))
        country = text(F::ToAddress).split(QLatin1Char('\n')).last().trimmed();
    country = glimraUpper(country);
    const bool domestic = country.isEmpty() || QVCountry::isCountryStringUSA(country);

    // 9-10: the delivery address text, phone and e-mail.
    QString delivery;
    // A whole ToAddress wins over the separate parts.
    if (const std::optional<QString> whole = glimraText(package, F::ToAddress)) {
        delivery = *whole;
    } else {
        // Name, company and numbered lines: at most 5 domestic, 8 international. City and state
        // each get a trailing space, then the postal code, e.g. "A\n1 Main St\nTown ST 12345"; an
        // international piece adds the country on its own line.
        delivery =
            addressLines(package, numberedLines(F::ToAddressLine, {glimraName(F::ToName), glimraName(F::ToCompany)}),
                         domestic ? 5 : 8);
        for (const GlimraField key : {F::ToCity, F::ToState}) {
            if (has(key))
                delivery += text(key) + QLatin1Char(' ');
        }
        if (has(F::ToPostalCode))
            delivery += text(F::ToPostalCode);
        if (!domestic)
            delivery += QLatin1Char('\n') + country;
    }
    window.setDestinationText(delivery);
    // The recipient's own phone and e-mail: a package that gives none has
    // none (the new piece started without the last recipient's).
    const QString phoneKey = package.contains(glimraName(F::ToSMS)) ? glimraName(F::ToSMS) : glimraName(F::ToPhone);
    window.setToPhoneNumberString(glimraText(package, phoneKey).value_or(QStringLiteral("")));
    window.setToEmailAddressString(glimraText(package, F::ToEMail).value_or(QStringLiteral("")));

    // 11: the ship date; a count of days that gives no real date is absent.
    if (const std::optional<int> days = glimraInteger(text(F::DateAdvance)); days && *days >= 0) {
        // A negative or unreadable count of days leaves the ship date as the new piece had it, and
        // so does a date past year 9999.
        const QDateTime shipDate = QDateTime::currentDateTime().addDays(*days);
        if (shipDate.isValid() && shipDate.date().year() <= 9999)
            set(shipDate, QVShipmentShipDateKey);
    }

    // 12-13: the destination and the class's weight menu.
    if (className == QVUSPSParcelPost)
        className = QVUSPSParcelSelect;
    // Parcel Post was turned into Parcel Select just above, after pieceSize and the oversize rule
    // had already seen the older name.
    WeightClass weightClass;
    // A domestic piece gets an empty structured address. Its weight menu comes from the rate
    // tables of the ship date, read from the shipment or from the stored property.
    if (domestic) {
        window.setToAddress(QVAddress());
        if (!className.isEmpty())
            set(className, QVUSPSShipmentRateClassKey);
        const std::shared_ptr<QVShipment> shipment = window.currentShipment();
        const QDateTime shipDate = shipment ? shipment->shipCalendarDate()
                                            : window.currentShipmentPropertyForKey(QVShipmentShipDateKey).toDateTime();
        // The class is read back from the window rather than taken from className, so the menu
        // matches what the window holds.
        const QString stored = rateClass();
        if (!stored.isEmpty())
            weightClass.domestic = QVUSPSRateClass::ratesForDate(shipDate).rateClassWithName(stored);
    } else {
        // The country must be known both to the rate engine's table, by its Latin-1 name, and to
        // QVCountry; otherwise the package is refused.
        const QByteArray latin = country.toLatin1();
        const std::optional<QVCountry> destination = QVCountry::countryWithAnyName(country);
        if (!GetCountryInfoForCountryName(latin.constData()) || !destination)
            return fail(QStringLiteral("The destination country \"%1\" is not known.").arg(country));
        QVAddress address;
        address.setCountry(country);
        window.setToAddress(address);
        if (!className.isEmpty()) {
            // The class is checked against the size already set by pieceSize, which is why the
            // size step comes first.
            if (!destination->availableRateClassesForSize(size()).contains(className))
                return fail(QStringLiteral("The mail class is not offered to %1 for this mailpiece.").arg(country));
            set(className, QVUSPSShipmentRateClassKey);
        }
        const QString stored = rateClass();
        if (!stored.isEmpty())
            weightClass.intl = QVUSPSIntlRateClass::intlRateWithName(stored, destination);
    }

    // 14-18: machinable, weight, balloon rate, retail rates, value.
    const QString storedClass = rateClass();
    const bool firstClass = storedClass == QVUSPSFirstClassMail || storedClass == QVUSPSIntlFirstClassMailIntl;
    // Only for First-Class pieces: "TRUE" makes the piece non-machinable, and any other text makes
    // it machinable.
    if (firstClass && has(F::NonMachinable))
        set(!is(F::NonMachinable, kTrue), QVUSPSShipmentMachinableKey);
    // A weight failure ends apply before services and properties are set.
    if (!weight(weightClass))
        return false;
    // Balloon rate overrides the weight just set with "20" in the class's own unit.
    if (storedClass == QVUSPSPriorityMail && is(F::BalloonRate, kTrue)) {
        set(QStringLiteral("20"), QVShipmentWeightNumberKey);
        set(weightClass.weightUnit(), QVShipmentWeightUnitKey);
    }
    // Only "TRUE" or "FALSE" force retail rates on or off, and only for First-Class at regular
    // size; any other text leaves the shipment's choice.
    if (storedClass == QVUSPSFirstClassMail && size() == QVUSPSRegularSize &&
        (is(F::RetailIndicator, kTrue) || is(F::RetailIndicator, QStringLiteral("FALSE")))) {
        if (const std::shared_ptr<QVShipment> shipment = window.currentShipment())
            shipment->setForcedRetailRates(is(F::RetailIndicator, kTrue));
    }
    // A text that reads as NaN counts as zero, and the value is capped at 10000: "25000" is stored
    // as 10000.
    if (has(F::Value)) {
        Decimal value = Decimal::fromString(text(F::Value));
        if (value.isNaN())
            value = Decimal::zero();
        if (Decimal(10000) < value)
            value = Decimal(10000);
        set(QVariant::fromValue(value), QVShipmentValueKey);
    }

    // 19: the service dictionaries count as package elements from here on.
    package = glimraPackageWithServices(std::move(package));

    // 20-27.
    services();
    // Pricing is updated after the services list, before the window is asked whether the piece is
    // Express Mail.
    window.updatePricing();
    if (window.isExpressMail())
        expressBoxes();
    // Stealth is a user default, so it holds for later pieces until a package sets it again.
    if (has(F::Stealth))
        defaults().setBool(is(F::Stealth, kTrue), QVUseStealthKey);
    addOrRemoveProperty(F::CostCenter, QVShipmentCostCenterKey);
    addOrRemoveProperty(F::Description, QVShipmentDescriptionKey);
    // The reference names this document's piece alone: a document without
    // one leaves none of an earlier document's.
    if (has(F::ReferenceID))
        set(text(F::ReferenceID).trimmed(), QVShipmentInvoiceNumberKey);
    else
        window.removeCurrentShipmentPropertyForKey(QVShipmentInvoiceNumberKey);
    addOrRemoveProperty(F::RubberStamp1, QVShipmentRubberStamp1Key);
    addOrRemoveProperty(F::RubberStamp2, QVShipmentRubberStamp2Key);
    addOrRemoveProperty(F::OriginCountry, QVShipmentCountryOfOriginKey);

    // 28-31. The customs declaration is this piece's own: a package that
    // names no form has none (the new piece started without one), and the
    // print refuses such a piece where its class and destination need one.
    if (has(F::CustomsFormType))
        customs();
    returnAddress();
    // The delivery text is set again just before the window is updated and standardised, so both
    // work on this package's text.
    window.setDestinationText(delivery);
    window.updateWindow();
    window.displayWindow();
    // Success without a required weight still fails, but the rest of the package stays in the
    // window for the user to finish.
    if (window.standardizeTextBoxAddress(false)) {
        // Never priced at another piece's weight: one that must be weighed
        // and gives no weight is refused, the rest of it applied for the
        // user to finish.
        if (!unweighed.isEmpty())
            return fail(unweighed);
        return true;
    }
    // The correction's last text may be an earlier address's: a package
    // without an address says so itself.
    if (delivery.trimmed().isEmpty())
        return fail(QStringLiteral("The package gives no delivery address."));
    // A good address refused for the piece (no price for it) says so, with
    // or without Prompt="NO" (the window keeps that text whether or not its
    // sheet told it); the correction's own text would only confirm the
    // address.
    QString reason = window.untoldAddressRefusal();
    // The reason is the first non-empty of: the refusal the window kept for this piece, the
    // correction's own error, and a generic text.
    if (reason.isEmpty())
        reason = window.addressCorrectionErrorDescription();
    if (reason.isEmpty())
        reason = QStringLiteral("The delivery address could not be verified.");
    return fail(reason);
}

// Returns false only with a failure reason set. A missing weight passes, but may leave `unweighed`
// for apply to refuse after standardisation.
bool QVPackageProcessor::Run::weight(const WeightClass &weightClass)
{
    const std::optional<QString> given = glimraText(package, F::WeightOz);
    if (!given) {
        // The new piece started without a weight. A class whose price goes
        // by weight (more than one step on its weight menu, and not a
        // flat-rate piece) needs the package's own; balloon-rate Priority
        // Mail sets its own below.
        const QString pieceSize = size();
        const bool balloon = rateClass() == QVUSPSPriorityMail && is(F::BalloonRate, kTrue);
        const bool flatRate = pieceSize.contains(QLatin1String("FlatRate"));
        // The piece must be weighed only when its class menu has more than one step and it is
        // neither balloon-rate, flat-rate (a size name containing "FlatRate") nor oversize.
        if (weightClass.isValid() && !balloon && !flatRate && pieceSize != QVUSPSOversizeSize &&
            weightClass.weights(pieceSize).size() > 1) {
            // It shows no weight and has no price until it is weighed.
            unweighed = QVPackageUnweighedReason;
            set(true, QVShipmentAwaitsWeightKey);
        }
        return true;
    }
    // This exact text sets the oversize size instead of a weight, and nothing else.
    if (*given == QLatin1String("1136")) {
        set(QVUSPSOversizeSize, QVUSPSShipmentSizeKey);
        return true;
    }
    QString weightText = *given;
    const bool fromScale = qv_isCaseInsensitiveEqualToString(*given, QStringLiteral("SCALEWEIGHT"));
    // "SCALEWEIGHT" in any case asks the scale; without an answer the package is refused, never
    // weighed at zero.
    if (fromScale) {
        const std::optional<int> ounces = self.m_env.scaleOunces ? self.m_env.scaleOunces() : std::nullopt;
        if (!ounces)
            return fail(QStringLiteral("The scale gave no weight: no scale answered."));
        weightText = QString::number(*ounces);
    }
    const std::optional<Decimal> number = Decimal::parse(weightText);
    if (!number || number->sign() < 0)
        return fail(QStringLiteral("The weight \"%1\" is not a number of ounces (zero or more).")
                        .arg(oneLineForQuestion(weightText, 40)));
    // Zero (or less than an ounce) is the class's lightest step; a number
    // too large for any counter is heavier than every class's heaviest.
    const std::optional<qint64> whole = number->rounded(0, Decimal::RoundingMode::Up).toInt64();
    const QString pieceSize = size();
    if (!whole || *whole > std::numeric_limits<int>::max())
        return fail(QVPackageTooHeavyReason);
    self.m_weight = int(*whole);
    const QStringList weights = weightClass.isValid() ? weightClass.weights(pieceSize) : QStringList();
    // No class, or one whose weight menu is not known (no price table): the
    // piece weighs the document's ounces, never what the piece before it
    // weighed.
    if (weights.isEmpty()) {
        set(QString::number(self.m_weight), QVShipmentWeightNumberKey);
        set(QVOunceUnitString, QVShipmentWeightUnitKey);
        return true;
    }
    // The weight is matched to the closest step of the menu for this size, and that step's text
    // and the class's unit are set.
    const qsizetype index = weightClass.indexFor(self.m_weight, pieceSize);
    if (index < 0 || index >= weights.size()) {
        // Never the lightest step in its place: that piece would be
        // underpaid.
        const QString reason = QVPackageTooHeavyReason;
        // The alert shows only for a scale weight outside automation mode; the failure reason is
        // set either way.
        if (fromScale && !delegate.isAutomation())
            runAlert(alertWithText(QStringLiteral("Package too heavy"), reason));
        return fail(reason);
    }
    set(weights.at(index), QVShipmentWeightNumberKey);
    set(weightClass.weightUnit(), QVShipmentWeightUnitKey);
    return true;
}

void QVPackageProcessor::Run::services()
{
    // Default confirmation services, in the user defaults.
    const GlimraField tracking =
        package.contains(glimraName(F::USPSTracking)) ? F::USPSTracking : F::DeliveryConfirmation;
    const std::pair<GlimraField, QString> confirmations[] = {{tracking, QVUSPSeDeliveryConfirmation},
                                                             {F::SignatureConfirmation, QVUSPSeSignatureConfirmation}};
    // "ON" makes the service the default. "OFF" clears the default only when it is that same
    // service, so turning off tracking leaves a signature default alone. Signature is handled
    // second, so "ON" for both leaves signature as the default.
    for (const auto &[element, service] : confirmations) {
        if (is(element, kOn))
            defaults().setString(service, QVConfirmationServiceDefaultsKey);
        else if (is(element, kOff) && defaults().stringForKey(QVConfirmationServiceDefaultsKey) == service)
            defaults().setString(QStringLiteral(""), QVConfirmationServiceDefaultsKey);
    }
    // Only "OFF" and "TOLVANE" change the insurance default; any other text leaves it.
    if (is(F::InsuredMail, kOff))
        defaults().setBool(false, QVUseInsuranceKey);
    else if (is(F::InsuredMail, QStringLiteral("TOLVANE")))
        defaults().setBool(true, QVUseInsuranceKey);
    // Any text other than "TRUE" turns reply postage off; the from address is refreshed after
    // either choice.
    if (has(F::ReplyPostage)) {
        set(is(F::ReplyPostage, kTrue), QVUSPSShipmentReplyPostageKey);
        window.updateFromAddress();
    }

    // Starts from the services the new piece already holds; each element below adds or removes
    // only its own service.
    QStringList list = window.currentShipmentPropertyForKey(QVUSPSShipmentOptionalServicesKey).toStringList();
    if (window.isExpressMail()) {
        if (has(F::ExpressMailPremiumService))
            setService(list, QVUSPSExpressMailPremiumService,
                       is(F::ExpressMailPremiumService, kTrue) || is(F::ExpressMailPremiumService, kYes) ||
                           is(F::ExpressMailPremiumService, kOn));
        // "TRUE" for either Sunday or holiday adds premium service; only both "FALSE" removes it;
        // any other mix leaves it as the line above set it.
        if (is(F::SundayDelivery, kTrue) || is(F::HolidayDelivery, kTrue))
            setService(list, QVUSPSExpressMailPremiumService, true);
        else if (is(F::SundayDelivery, QStringLiteral("FALSE")) && is(F::HolidayDelivery, QStringLiteral("FALSE")))
            setService(list, QVUSPSExpressMailPremiumService, false);
        // 10:30 delivery can only be added here, never removed.
        if (is(F::PriorityMailExpress1030, kTrue))
            setService(list, QVUSPSExpressMail1030AMService, true);
    }
    if (has(F::AdultSignatureRequired))
        setService(list, QVUSPSAdultSignatureService, is(F::AdultSignatureRequired, kOn));
    if (has(F::AdultSignatureRestricted))
        setService(list, QVUSPSAdultSignatureRestrictedService, is(F::AdultSignatureRestricted, kOn));
    if (has(F::HoldForPickup))
        setService(list, QVUSPSHoldForPickupService, is(F::HoldForPickup, kTrue));
    // A certified-mail element other than "ON" also drops return receipt and restricted delivery.
    // Those two are set from their own elements only while certified mail is on.
    if (has(F::CertifiedMail)) {
        const bool certified = is(F::CertifiedMail, kOn);
        setService(list, QVUSPSCertifiedMailService, certified);
        if (!certified) {
            setService(list, QVUSPSReturnReceiptService, false);
            setService(list, QVUSPSRestrictedDeliveryService, false);
        } else {
            if (has(F::ReturnReceipt))
                setService(list, QVUSPSReturnReceiptService, is(F::ReturnReceipt, kOn));
            if (has(F::RestrictedDelivery))
                setService(list, QVUSPSRestrictedDeliveryService, is(F::RestrictedDelivery, kOn));
        }
    }
    // An empty list removes the property rather than storing an empty list.
    if (list.isEmpty())
        window.removeCurrentShipmentPropertyForKey(QVUSPSShipmentOptionalServicesKey);
    else
        set(list, QVUSPSShipmentOptionalServicesKey);
}

// The negative elements are applied first, then the positive ones. NoWeekendDelivery "TRUE" with
// SaturdayDelivery "TRUE" therefore leaves the Saturday box checked.
void QVPackageProcessor::Run::expressBoxes()
{
    using Box = QVMainWindowHost::ExpressMailBox;
    if (has(F::SignatureWaiver))
        window.setExpressMailBox(Box::SignatureRequired, !is(F::SignatureWaiver, kTrue));
    if (has(F::NoWeekendDelivery)) {
        window.setExpressMailBox(Box::SaturdayDelivery, !is(F::NoWeekendDelivery, kTrue));
        window.setExpressMailBox(Box::SundayDelivery, !is(F::NoWeekendDelivery, kTrue));
    }
    if (has(F::NoHolidayDelivery))
        window.setExpressMailBox(Box::HolidayDelivery, !is(F::NoHolidayDelivery, kTrue));
    const std::pair<GlimraField, Box> boxes[] = {{F::SignatureRequired, Box::SignatureRequired},
                                                 {F::SaturdayDelivery, Box::SaturdayDelivery},
                                                 {F::SundayDelivery, Box::SundayDelivery},
                                                 {F::HolidayDelivery, Box::HolidayDelivery}};
    for (const auto &[element, box] : boxes) {
        if (has(element))
            window.setExpressMailBox(box, is(element, kTrue));
    }
}

// The form type comes from the class ahead of the text. "NONE" always gives no form; the
// international Express, Priority and First-Class classes pick their own form; only other classes
// honour "GEM", "CN22" or "CP72". Any other text gives no form.
void QVPackageProcessor::Run::customs()
{
    const QString formText = glimraUpper(text(F::CustomsFormType));
    const QString storedClass = rateClass();
    QString formType = QVUSPSShipmentNoCustomsFormType;
    if (formText == QLatin1String("NONE"))
        formType = QVUSPSShipmentNoCustomsFormType;
    else if (storedClass == QVUSPSIntlExpressMailIntl)
        formType = QVUSPSShipment2976AEMICustomsFormType;
    else if (storedClass == QVUSPSIntlPriorityMailIntl)
        formType = size() == QVUSPSFlatRateEnvelopeSize ? QVUSPSShipment2976PMICustomsFormType
                                                        : QVUSPSShipment2976APMICustomsFormType;
    else if (storedClass == QVUSPSIntlFirstClassMailIntl)
        formType = QVUSPSShipment2976FCMICustomsFormType;
    else if (formText == QLatin1String("GEM"))
        formType = QVUSPSShipmentGEMCustomsFormType;
    else if (formText == QLatin1String("CN22"))
        formType = QVUSPSShipment2976CustomsFormType;
    else if (formText == QLatin1String("CP72"))
        formType = QVUSPSShipment2976ACustomsFormType;
    set(formType, QVUSPSShipmentCustomsFormTypeKey);

    static const QVariantMap contents{
        {str("SAMPLE"), QVUSPSShipmentCustomsFormSampleContentType},
        {str("GIFT"), QVUSPSShipmentCustomsFormGiftContentType},
        {str("DOCUMENTS"), QVUSPSShipmentCustomsFormDocumentsContentType},
        {str("OTHER"), QVUSPSShipmentCustomsFormOtherContentType},
        {str("MERCHANDISE"), QVUSPSShipmentCustomsFormMerchandiseContentType},
        {str("RETURNEDGOODS"), QVUSPSShipmentCustomsFormReturnedGoodsContentType},
    };
    // An unknown contents keyword becomes "Other", with the package's text kept as its
    // description.
    if (const std::optional<QString> contentsType = glimraText(package, F::ContentsType)) {
        const QString found = contents.value(glimraUpper(*contentsType)).toString();
        if (!found.isEmpty()) {
            set(found, QVUSPSShipmentCustomsFormContentTypeKey);
        } else {
            set(QVUSPSShipmentCustomsFormOtherContentType, QVUSPSShipmentCustomsFormContentTypeKey);
            set(*contentsType, QVUSPSShipmentCustomsFormContentTypeOtherDescriptionKey);
        }
    } else {
        // Without a contents type, "Other" is set only when the piece holds no content type yet.
        if (stored(QVUSPSShipmentCustomsFormContentTypeKey).isEmpty())
            set(QVUSPSShipmentCustomsFormOtherContentType, QVUSPSShipmentCustomsFormContentTypeKey);
        addOrRemoveProperty(F::ContentsTypeOther, QVUSPSShipmentCustomsFormContentTypeOtherDescriptionKey);
    }
    addOrRemoveProperty(F::CustomsComments, QVUSPSShipmentCustomsFormCommentsKey);

    QVariantList items;
    // An item is read for each number whose CustomsWeight is given; its missing fields default to
    // empty, value "0". Weights are always in ounces.
    for (int n = 1; n <= glimraFieldName(F::CustomsWeight).numbered; ++n) {
        const std::optional<QString> weight = glimraText(package, glimraName(F::CustomsWeight, n));
        if (!weight)
            continue;
        auto field = [&](GlimraField base, const QString &fallback) {
            return glimraText(package, glimraName(base, n)).value_or(fallback);
        };
        items << QVariantMap{
            {QVShipmentItemQuantityKey, field(F::CustomsQuantity, QStringLiteral(""))},
            {QVShipmentItemValueKey, field(F::CustomsValue, QStringLiteral("0"))},
            {QVShipmentItemCountryOfOriginKey, field(F::CustomsCountry, QStringLiteral(""))},
            {QVShipmentItemDescriptionKey, field(F::CustomsDescription, QStringLiteral(""))},
            {QVShipmentItemHSTariffNumberKey, field(F::CustomsHTS, QStringLiteral(""))},
            {QVShipmentItemWeightNumberKey, *weight},
            {QVShipmentItemWeightUnitKey, QStringLiteral("oz")},
        };
    }
    // A form without items becomes no form: content type and items are removed, and the signer,
    // license and other fields below are left unset.
    if (items.isEmpty()) {
        set(QVUSPSShipmentNoCustomsFormType, QVUSPSShipmentCustomsFormTypeKey);
        window.removeCurrentShipmentPropertyForKey(QVUSPSShipmentCustomsFormContentTypeKey);
        window.removeCurrentShipmentPropertyForKey(QVShipmentItemsKey);
        return;
    }
    set(items, QVShipmentItemsKey);
    if (has(F::CustomsSigner))
        set(text(F::CustomsSigner), QVUSPSShipmentCustomsFormSendersNameKey);
    // The senders-copy choice is a user default, so it holds for later pieces too.
    if (has(F::CustomsSendersCopy))
        defaults().setBool(is(F::CustomsSendersCopy, kTrue), QVPrintCustomsSendersCopyKey);
    addOrRemoveProperty(F::LicenseNo, QVUSPSShipmentCustomsLicenseNumberKey);
    addOrRemoveProperty(F::CertificateNo, QVUSPSShipmentCustomsCertificateNumberKey);
    addOrRemoveProperty(F::InvoiceNo, QVUSPSShipmentCustomsInvoiceNumberKey);
    addOrRemoveProperty(F::AesItnExemption, QVUSPSShipmentCustomsAESITNKey);
}

void QVPackageProcessor::Run::returnAddress()
{
    // A nickname first selects a stored from address. Address text given as well then replaces the
    // automation's own entry.
    if (has(F::ReturnAddressNickname))
        window.setFromAddressToNickname(text(F::ReturnAddressNickname));
    QString lines = text(F::ReturnAddress);
    // The whole ReturnAddress wins; otherwise up to five numbered lines are used.
    if (!has(F::ReturnAddress))
        lines = addressLines(package, numberedLines(F::ReturnAddressLine), 5);
    // Blank text keeps whatever from address the nickname or the new piece left.
    if (lines.trimmed().isEmpty())
        return;
    QVAddress address = addressWithString(lines);
    if (has(F::ReturnAddressPhone))
        address.setPhone(text(F::ReturnAddressPhone));
    if (has(F::ReturnAddressEmail))
        address.setEmail(text(F::ReturnAddressEmail));
    // Stored under the one automation nickname, so each package's return address replaces the last
    // package's.
    window.addOrReplaceFromAddress(address, QVAutomationReturnAddressNickname);
}
