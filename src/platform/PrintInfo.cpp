/*
 * Turns a PrintInfo into a property-list dictionary and back, and into the option strings of a
 * print job. propertyList writes every field under a fixed key. Enums are stored as integers,
 * except duplex and job disposition, which are stored by name from kSides and kDispositions. data
 * stores that dictionary as a binary property list. fromData and fromPropertyList read it back
 * into a default PrintInfo. Each reader keeps the default when a key is missing, of another type
 * or out of range, so damaged settings lose single fields rather than failing whole.
 */
#include "platform/PrintInfo.h"

#include "platform/PrintSystem.h"
#include "platform/PropertyList.h"

namespace {

const QString kPrinter = QStringLiteral("printer");
const QString kPaperName = QStringLiteral("paperName");
const QString kPaperWidth = QStringLiteral("paperWidth");
const QString kPaperHeight = QStringLiteral("paperHeight");
const QString kOrientation = QStringLiteral("orientation");
const QString kLeftMargin = QStringLiteral("leftMargin");
const QString kRightMargin = QStringLiteral("rightMargin");
const QString kTopMargin = QStringLiteral("topMargin");
const QString kBottomMargin = QStringLiteral("bottomMargin");
const QString kHorizontalPagination = QStringLiteral("horizontalPagination");
const QString kVerticalPagination = QStringLiteral("verticalPagination");
const QString kHorizontallyCentered = QStringLiteral("horizontallyCentered");
const QString kVerticallyCentered = QStringLiteral("verticallyCentered");
const QString kScalingFactor = QStringLiteral("scalingFactor");
const QString kAllPages = QStringLiteral("allPages");
const QString kFirstPage = QStringLiteral("firstPage");
const QString kLastPage = QStringLiteral("lastPage");
const QString kCopies = QStringLiteral("copies");
const QString kDuplex = QStringLiteral("duplex");
const QString kPrintSettings = QStringLiteral("printSettings");

// Entries are written and read by position: entry i stands for enum value i. Reordering them, or
// inserting one before others, changes what stored settings read back as.
const QStringList kDispositions = {QVPrintInfoJobSpool, QVPrintInfoJobPreview, QVPrintInfoJobSave,
                                   QVPrintInfoJobCancel};
const QStringList kSides = {QStringLiteral("one-sided"), QStringLiteral("two-sided-long-edge"),
                            QStringLiteral("two-sided-short-edge")};

// Integer and floating types both count, so readReal accepts a stored integer width and
// readInteger a stored real.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Each reader keeps the default when the stored value is missing or of
// another kind.
void readText(const QVariantMap &plist, const QString &key, QString &field)
{
    const QVariant value = plist.value(key);
    if (value.typeId() == QMetaType::QString)
        field = value.toString();
}

void readReal(const QVariantMap &plist, const QString &key, double &field)
{
    const QVariant value = plist.value(key);
    if (isNumber(value))
        field = value.toDouble();
}

void readInteger(const QVariantMap &plist, const QString &key, int &field)
{
    const QVariant value = plist.value(key);
    if (isNumber(value)) {
        // The value is read as 64-bit first, so a number beyond int is refused rather than
        // wrapped: 3000000000 leaves the field unchanged.
        const qint64 number = value.toLongLong();
        if (number >= INT_MIN && number <= INT_MAX)
            field = int(number);
    }
}

void readBool(const QVariantMap &plist, const QString &key, bool &field)
{
    const QVariant value = plist.value(key);
    if (value.typeId() == QMetaType::Bool)
        field = value.toBool();
}

template <typename Enum> void readEnum(const QVariantMap &plist, const QString &key, int count, Enum &field)
{
    // -1 stays when readInteger finds nothing, and any number outside 0 to count-1 is refused, so
    // a stored orientation of 2 keeps the default.
    int number = -1;
    readInteger(plist, key, number);
    if (number >= 0 && number < count)
        field = Enum(number);
}

template <typename Enum>
void readNamed(const QVariantMap &plist, const QString &key, const QStringList &names, Enum &field)
{
    // The type check refuses a value that is not a string, even when its text matches a name.
    const int index = names.indexOf(plist.value(key).toString());
    if (plist.value(key).typeId() == QMetaType::QString && index >= 0)
        field = Enum(index);
}

} // namespace

PrintInfo PrintInfo::sharedPrintInfo()
{
    PrintInfo info;
    // Only the printer comes from the print system's default queue; every other field keeps
    // PrintInfo's defaults.
    info.printerName = printSystem()->defaultQueueName();
    return info;
}

QVariantMap PrintInfo::jobOptions() const
{
    QVariantMap options;
    // The stored printer settings go in first, so the copies, sides and page-ranges inserted below
    // replace any entries with the same key.
    if (printSettings) {
        for (auto it = printSettings->cbegin(); it != printSettings->cend(); ++it) {
            // Booleans become the words true and false, and numbers and strings their text; values
            // of any other type are left out.
            if (it.value().typeId() == QMetaType::Bool)
                options.insert(it.key(), it.value().toBool() ? QStringLiteral("true") : QStringLiteral("false"));
            else if (isNumber(it.value()) || it.value().typeId() == QMetaType::QString)
                options.insert(it.key(), it.value().toString());
        }
    }
    // Fewer than one copy, such as 0 or -3, is sent as 1.
    options.insert(QStringLiteral("copies"), QString::number(qMax(1, copies)));
    options.insert(QStringLiteral("sides"), kSides.at(int(duplex)));
    // A last page before the first is raised to it: first 5 with last 2 gives 5-5.
    if (!allPages)
        options.insert(QStringLiteral("page-ranges"),
                       QStringLiteral("%1-%2").arg(firstPage).arg(qMax(firstPage, lastPage)));
    return options;
}

QVariantMap PrintInfo::propertyList() const
{
    QVariantMap plist;
    plist.insert(kPrinter, printerName);
    plist.insert(kPaperName, paperName);
    plist.insert(kPaperWidth, paperSize.width());
    plist.insert(kPaperHeight, paperSize.height());
    // Enums are stored as qint64 so that readEnum reads them back through readInteger.
    plist.insert(kOrientation, qint64(orientation));
    plist.insert(kLeftMargin, leftMargin);
    plist.insert(kRightMargin, rightMargin);
    plist.insert(kTopMargin, topMargin);
    plist.insert(kBottomMargin, bottomMargin);
    plist.insert(kHorizontalPagination, qint64(horizontalPagination));
    plist.insert(kVerticalPagination, qint64(verticalPagination));
    plist.insert(kHorizontallyCentered, horizontallyCentered);
    plist.insert(kVerticallyCentered, verticallyCentered);
    plist.insert(kScalingFactor, scalingFactor);
    plist.insert(kAllPages, allPages);
    plist.insert(kFirstPage, qint64(firstPage));
    plist.insert(kLastPage, qint64(lastPage));
    plist.insert(kCopies, qint64(copies));
    // Stored by name, which requires duplex and jobDisposition to index kSides and kDispositions.
    plist.insert(kDuplex, kSides.at(int(duplex)));
    plist.insert(QVPrintInfoJobDispositionKey, kDispositions.at(int(jobDisposition)));
    plist.insert(QVPrintInfoSavePathKey, savePath);
    // With no printSettings no key is written, and reading such a list back resets the field.
    if (printSettings)
        plist.insert(kPrintSettings, *printSettings);
    return plist;
}

QByteArray PrintInfo::data() const
{
    QString error;
    const auto data = writeBinaryPropertyList(propertyList(), &error);
    // On failure the reason is logged and an empty array is returned.
    if (!data) {
        qWarning("The print settings could not be stored: %s", qPrintable(error));
        return QByteArray();
    }
    return *data;
}

PrintInfo PrintInfo::fromPropertyList(const QVariantMap &plist)
{
    PrintInfo info;
    readText(plist, kPrinter, info.printerName);
    readText(plist, kPaperName, info.paperName);
    // Each missing dimension keeps its default; the size is replaced only when both end up
    // positive, so a stored width of 0 keeps the whole default size.
    double width = info.paperSize.width();
    double height = info.paperSize.height();
    readReal(plist, kPaperWidth, width);
    readReal(plist, kPaperHeight, height);
    if (width > 0 && height > 0)
        info.paperSize = QSizeF(width, height);
    readEnum(plist, kOrientation, 2, info.orientation);
    readReal(plist, kLeftMargin, info.leftMargin);
    readReal(plist, kRightMargin, info.rightMargin);
    readReal(plist, kTopMargin, info.topMargin);
    readReal(plist, kBottomMargin, info.bottomMargin);
    readEnum(plist, kHorizontalPagination, 3, info.horizontalPagination);
    readEnum(plist, kVerticalPagination, 3, info.verticalPagination);
    readBool(plist, kHorizontallyCentered, info.horizontallyCentered);
    readBool(plist, kVerticallyCentered, info.verticallyCentered);
    readReal(plist, kScalingFactor, info.scalingFactor);
    readBool(plist, kAllPages, info.allPages);
    readInteger(plist, kFirstPage, info.firstPage);
    readInteger(plist, kLastPage, info.lastPage);
    readInteger(plist, kCopies, info.copies);
    readNamed(plist, kDuplex, kSides, info.duplex);
    readNamed(plist, QVPrintInfoJobDispositionKey, kDispositions, info.jobDisposition);
    readText(plist, QVPrintInfoSavePathKey, info.savePath);
    // The field is reset explicitly when the key is absent or not a dictionary, whatever the
    // default held.
    const QVariant settings = plist.value(kPrintSettings);
    if (settings.typeId() == QMetaType::QVariantMap)
        info.printSettings = settings.toMap();
    else
        info.printSettings.reset();
    return info;
}

std::optional<PrintInfo> PrintInfo::fromData(const QByteArray &data, QString *error)
{
    const auto plist = readPropertyList(data, error);
    if (!plist)
        return std::nullopt;
    // A property list that parses but whose root is not a dictionary gets its own message; parse
    // errors reach error through readPropertyList.
    if (plist->typeId() != QMetaType::QVariantMap) {
        if (error)
            *error = QStringLiteral("The stored print settings are not a dictionary.");
        return std::nullopt;
    }
    return fromPropertyList(plist->toMap());
}
