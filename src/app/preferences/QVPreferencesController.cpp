/*
 * Backs the preferences window with the user defaults as the single store. Only the current pane
 * lives in the controller; check boxes, pop-up tags, fonts, colours, custom fields, the
 * return-address image and the post-print script are written straight to the defaults.
 * readFromDefaults rebuilds the cached check and tag maps and the text fields, then calls
 * stateChanged. It runs at construction and again on every change notification from this
 * UserDefaults object, so the setters never update the caches themselves. Some actions also write
 * files in the application-support folder or show alerts.
 */
#include "app/preferences/QVPreferencesController.h"

#include "app/shell/QVAppDefaultsKeys.h"
#include "automation/QVAutomationDefaultsKeys.h"
#include "platform/ArchivedValues.h"
#include "platform/Bundle.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "rates/QVRatesDefaultsKeys.h"
#include "services/QVServicesDefaultsKeys.h"
#include "sources/QVAddressBookController.h"

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace {

// The defaults key under which imageDrop stores the width of the thermal return image, as text.
const QString kZebraWidth = QStringLiteral("fromAddressImageZebraWidth");
// The address-book labels of the vCard folder (model/Person.h).
const QStringList kLabels = {QStringLiteral("home"), QStringLiteral("work"), QStringLiteral("other")};
// imageDrop fits the converter's image into a square with this side before making the bitmap.
constexpr double kThermalImageSide = 150.0;

QString fontKey(QVPreferencesController::AddressFont which)
{
    return which == QVPreferencesController::AddressFont::ToAddress ? QVToAddressFontKey : QVFromAddressFontKey;
}

QString colorKey(QVPreferencesController::AddressFont which)
{
    return which == QVPreferencesController::AddressFont::ToAddress ? QVToAddressColorKey : QVFromAddressColorKey;
}

QFont helvetica(double points)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(points);
    return font;
}

// QSaveFile writes to a temporary file and replaces the target only on commit. A failed or
// cancelled write therefore leaves any existing file as it was.
bool writeAtomically(const QString &path, const std::function<bool(QSaveFile &)> &write)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!write(file)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

QVPreferencesController::QVPreferencesController(UserDefaults &defaults,
                                                 std::function<int(const QString &, bool)> infoAlert,
                                                 QVImageConverterFactory converter)
    : m_defaults(defaults), m_infoAlert(std::move(infoAlert)), m_converter(std::move(converter))
{
    // The caches are filled once here. The observer, limited to this defaults object, refills them
    // after every change, including the changes this controller makes.
    readFromDefaults();
    m_observer = NotificationCenter::defaultCenter().addObserver(NSUserDefaultsDidChangeNotification,
                                                                 NotificationObject(&m_defaults),
                                                                 [this](const Notification &) { readFromDefaults(); });
}

// ---- Panes --------------------------------------------------------------------------

const QList<QVPreferencesController::PaneItem> &QVPreferencesController::toolbarItems()
{
    static const QList<PaneItem> items = {
        {QStringLiteral("General Prefs Item Identifier"), QStringLiteral("General"),
         QStringLiteral("pref_general_toolbar"), Pane::General, QStringLiteral("General Preferences")},
        {QStringLiteral("Shipment Prefs Item Identifier"), QStringLiteral("Shipment"),
         QStringLiteral("shipment_preference"), Pane::Shipment, QStringLiteral("Shipment Preferences")},
        {QStringLiteral("Mailpiece Prefs Item Identifier"), QStringLiteral("Mailpiece"),
         QStringLiteral("detailsToolbarIcon"), Pane::Mailpiece, QStringLiteral("Mailpiece Preferences")},
        {QStringLiteral("Email Prefs Item Identifier"), QStringLiteral("Email"),
         QStringLiteral("sendEmailNotification"), Pane::Email, QStringLiteral("Email Preferences")},
        {QStringLiteral("Address Book Item Identifier"), QStringLiteral("Address Book"), QStringLiteral("people"),
         Pane::AddressBook, QStringLiteral("Address Book Preferences")},
        {QStringLiteral("Favorites Item Identifier"), QStringLiteral("Favorites"), QStringLiteral("favorites-heart-32"),
         Pane::Favorites, QStringLiteral("Favorites Preferences")},
    };
    return items;
}

const QVPreferencesController::PaneItem &QVPreferencesController::itemForPane(Pane pane)
{
    // Reached from the General pane's buttons, they name the window as the
    // toolbar's panes do.
    static const PaneItem advanced{QStringLiteral("Advanced Prefs  Item Identifier"), QStringLiteral("Advanced"),
                                   QString(), Pane::Advanced, QStringLiteral("Advanced Preferences")};
    static const PaneItem date{QStringLiteral("Date Prefs Item Identifier"), QStringLiteral("Date"), QString(),
                               Pane::Date, QStringLiteral("Ship Date Preferences")};
    for (const PaneItem &item : toolbarItems()) {
        if (item.pane == pane)
            return item;
    }
    // Date gets its own item. Any other pane not in the toolbar gets the Advanced item.
    return pane == Pane::Date ? date : advanced;
}

bool QVPreferencesController::switchToPane(Pane pane)
{
    // Choosing the pane already shown changes nothing and reports no state change.
    if (pane == m_pane)
        return false;
    m_pane = pane;
    changed();
    return true;
}

QRect QVPreferencesController::frameForPaneSwitch(const QRect &windowFrame, int currentContentHeight,
                                                  const QSize &newView)
{
    // The window's height changes by the difference of the contents; the
    // top edge stays where it is.
    return QRect(windowFrame.x(), windowFrame.y(), newView.width(),
                 windowFrame.height() - currentContentHeight + newView.height());
}

// ---- State --------------------------------------------------------------------------

const QStringList &QVPreferencesController::checkBoxKeys()
{
    // readFromDefaults reads each of these as a bool, and setCheckBox accepts only these keys.
    static const QStringList keys = {
        QVUsePostageDefaultsKey,
        QVUseStealthKey,
        QVUseServiceStandardsKey,
        QVClearCustomsAfterPrintKey,
        QVClearDestinationAddressAfterPrintKey,
        QVClearInsuranceAfterPrintKey,
        QVClearDimensionsAfterPrintKey,
        QVCopyConfirmationNumberAfterPrintKey,
        QVPrepareEmailAfterPrintKey,
        QVRenameProcessedXMLFilesKey,
        QVPreviewOnPrintKey,
        QStringLiteral("clearDescriptionOnNewShipment"),
        QStringLiteral("sortImportedFileByName"),
        QVUseFromAddressImageKey,
        QVUseScriptPostProcessKey,
        QVSundayWarningKey,
        QVSaturdayWarningKey,
        QVHolidayWarningKey,
    };
    return keys;
}

const QStringList &QVPreferencesController::tagKeys()
{
    // These are the keys whose stored values readFromDefaults turns into pop-up tags and setTag
    // turns back.
    static const QStringList keys = {QVUsePoundsForFirstClassDefaultsKey,
                                     QVUsePoundsForOtherClassesDefaultsKey,
                                     QVConfirmationServicesServerDefaultsKey,
                                     QVReformatZIPDefaultsKey,
                                     QVUppercaseAddressesDefaultsKey,
                                     QVABLabelFilterDefaultsKey,
                                     QVABDisplayOrderDefaultsKey,
                                     QVABSortOrderDefaultsKey};
    return keys;
}

const QStringList &QVPreferencesController::customFieldItems()
{
    static const QStringList items = {QStringLiteral("None"), QStringLiteral("Description"),
                                      QStringLiteral("Reference ID"), QStringLiteral("RubberStamp1"),
                                      QStringLiteral("RubberStamp2")};
    return items;
}

QFont QVPreferencesController::font(AddressFont which) const
{
    // With nothing stored, the to-address uses Helvetica 12 and the from-address Helvetica 9, the
    // same fonts resetToDefaults writes.
    return fontForDefaultsKey(m_defaults, fontKey(which)).value_or(helvetica(which == AddressFont::ToAddress ? 12 : 9));
}

QString QVPreferencesController::fontName(AddressFont which) const
{
    const std::optional<QFont> stored = fontForDefaultsKey(m_defaults, fontKey(which));
    // Empty when nothing is stored, even though font() then answers Helvetica. A stored Helvetica
    // 12 reads "Helvetica 12".
    return stored ? QStringLiteral("%1 %2").arg(stored->family()).arg(stored->pointSizeF()) : QString();
}

QColor QVPreferencesController::color(AddressFont which) const
{
    return colorForDefaultsKey(m_defaults, colorKey(which)).value_or(QColor(Qt::black));
}

QString QVPreferencesController::customField(bool top) const
{
    const QString stored = m_defaults.stringForKey(top ? QVTopCustomFieldDefaultsKey : QVBottomCustomFieldDefaultsKey);
    // A stored title not in the list, or none at all, reads as "None", the first item.
    return customFieldItems().contains(stored) ? stored : customFieldItems().first();
}

double QVPreferencesController::toAddressLineSpacing() const
{
    return m_defaults.doubleForKey(QVToAddressLineSpacingDefaultsKey);
}

QImage QVPreferencesController::returnAddressImage() const
{
    const QString path = m_defaults.stringForKey(QVFromAddressImageKey);
    // An empty path gives a null image, as does a path QImage cannot load.
    return path.isEmpty() ? QImage() : QImage(path);
}

void QVPreferencesController::readFromDefaults()
{
    for (const QString &key : checkBoxKeys())
        m_checks.insert(key, m_defaults.boolForKey(key));
    // The mappings are not uniform. Pounds tags are 1 for true, while reformat-ZIP and uppercase
    // tags are 0 for true. The server tag is 1 only for exactly "usps"; any other or missing value
    // gives 0.
    m_tags.insert(QVUsePoundsForFirstClassDefaultsKey,
                  m_defaults.boolForKey(QVUsePoundsForFirstClassDefaultsKey) ? 1 : 0);
    m_tags.insert(QVUsePoundsForOtherClassesDefaultsKey,
                  m_defaults.boolForKey(QVUsePoundsForOtherClassesDefaultsKey) ? 1 : 0);
    m_tags.insert(QVConfirmationServicesServerDefaultsKey,
                  m_defaults.stringForKey(QVConfirmationServicesServerDefaultsKey) == QLatin1String("usps") ? 1 : 0);
    m_tags.insert(QVReformatZIPDefaultsKey, m_defaults.boolForKey(QVReformatZIPDefaultsKey) ? 0 : 1);
    m_tags.insert(QVUppercaseAddressesDefaultsKey, m_defaults.boolForKey(QVUppercaseAddressesDefaultsKey) ? 0 : 1);
    const QString label = m_defaults.stringForKey(QVABLabelFilterDefaultsKey);
    // No label gives 99, and each of the three labels gives its index. Any other stored string
    // inserts nothing, so the map keeps whatever tag it had before.
    if (label.isEmpty())
        m_tags.insert(QVABLabelFilterDefaultsKey, 99);
    else if (kLabels.contains(label))
        m_tags.insert(QVABLabelFilterDefaultsKey, int(kLabels.indexOf(label)));
    // Display order is 0 only for "FL", and sort order is 0 only for "F". Missing or other values
    // give 1.
    m_tags.insert(QVABDisplayOrderDefaultsKey,
                  m_defaults.stringForKey(QVABDisplayOrderDefaultsKey) == QLatin1String("FL") ? 0 : 1);
    m_tags.insert(QVABSortOrderDefaultsKey,
                  m_defaults.stringForKey(QVABSortOrderDefaultsKey) == QLatin1String("F") ? 0 : 1);
    m_emailSubject = m_defaults.stringForKey(QVEmailNotificationSubjectDefaultsKey);
    m_emailBody = m_defaults.stringForKey(QVEmailNotificationBodyDefaultsKey);
    m_scriptPath = m_defaults.stringForKey(QVScriptPostProcessKey);
    // Only the file name is shown; the full path is kept for the comparison in
    // takeTypedScriptPath.
    m_scriptName = QFileInfo(m_scriptPath).fileName();
    changed();
}

void QVPreferencesController::changed()
{
    if (stateChanged)
        stateChanged();
}

// ---- Actions ------------------------------------------------------------------------

void QVPreferencesController::setCheckBox(const QString &key, bool on)
{
    // Unknown keys are ignored. Switching the postage default off also shows the info alert named
    // by QVUsePostageReminderKey.
    if (!checkBoxKeys().contains(key))
        return;
    m_defaults.setBool(on, key);
    if (key == QVUsePostageDefaultsKey && !on && m_infoAlert)
        m_infoAlert(QVUsePostageReminderKey, true);
}

void QVPreferencesController::setTag(const QString &key, int tag)
{
    // Weight-unit changes also post QVWeightUnitDefaultChangedNotificationName, with this
    // controller as the sender.
    if (key == QVUsePoundsForFirstClassDefaultsKey || key == QVUsePoundsForOtherClassesDefaultsKey) {
        m_defaults.setBool(tag == 1, key);
        NotificationCenter::defaultCenter().post(QVWeightUnitDefaultChangedNotificationName, this);
    } else if (key == QVConfirmationServicesServerDefaultsKey) {
        // Any tag other than 1 stores "tolvane".
        m_defaults.setString(tag == 1 ? QStringLiteral("usps") : QStringLiteral("tolvane"), key);
    } else if (key == QVReformatZIPDefaultsKey || key == QVUppercaseAddressesDefaultsKey) {
        m_defaults.setBool(tag == 0, key);
    } else if (key == QVABLabelFilterDefaultsKey) {
        // 99 removes the filter, and 0 to 2 store a label; any other tag changes nothing. The
        // order keys below accept only 0 and 1.
        if (tag == 99)
            m_defaults.removeObjectForKey(key);
        else if (tag >= 0 && tag < kLabels.size())
            m_defaults.setString(kLabels.at(tag), key);
    } else if (key == QVABDisplayOrderDefaultsKey && (tag == 0 || tag == 1)) {
        m_defaults.setString(tag == 0 ? QStringLiteral("FL") : QStringLiteral("LF"), key);
    } else if (key == QVABSortOrderDefaultsKey && (tag == 0 || tag == 1)) {
        m_defaults.setString(tag == 0 ? QStringLiteral("F") : QStringLiteral("L"), key);
    }
}

void QVPreferencesController::resetReminderAlerts()
{
    // Every top-level key of the bundled InfoAlerts property list is removed from the user
    // defaults. A missing resource, or one that is not a map, changes nothing.
    const std::optional<QVariant> alerts = Bundle::propertyListForResource(QStringLiteral("InfoAlerts"));
    if (!alerts || alerts->typeId() != QMetaType::QVariantMap)
        return;
    const QStringList keys = alerts->toMap().keys();
    for (const QString &key : keys)
        m_defaults.removeObjectForKey(key);
}

void QVPreferencesController::resetToDefaults()
{
    // The fallback fonts and colours are written explicitly. The custom fields are removed, so
    // they read as "None"; line spacing is not touched.
    m_defaults.setObject(archivedDataWithFont(helvetica(12)), QVToAddressFontKey);
    m_defaults.setObject(archivedDataWithFont(helvetica(9)), QVFromAddressFontKey);
    m_defaults.setObject(archivedDataWithColor(Qt::black), QVToAddressColorKey);
    m_defaults.setObject(archivedDataWithColor(Qt::black), QVFromAddressColorKey);
    m_defaults.removeObjectForKey(QVTopCustomFieldDefaultsKey);
    m_defaults.removeObjectForKey(QVBottomCustomFieldDefaultsKey);
}

void QVPreferencesController::changeCustomField(bool top, const QString &title)
{
    // The title is stored as given; customField reads a title not in the list as "None".
    m_defaults.setString(title, top ? QVTopCustomFieldDefaultsKey : QVBottomCustomFieldDefaultsKey);
}

void QVPreferencesController::changeToAddressLineSpacing(double spacing)
{
    m_defaults.setDouble(spacing, QVToAddressLineSpacingDefaultsKey);
}

void QVPreferencesController::changeFont(AddressFont which, const QFont &font)
{
    m_defaults.setObject(archivedDataWithFont(font), fontKey(which));
}

void QVPreferencesController::changeColor(AddressFont which, const QColor &color)
{
    m_defaults.setObject(archivedDataWithColor(color), colorKey(which));
}

void QVPreferencesController::useReturnAddressImage(bool on) { m_defaults.setBool(on, QVUseFromAddressImageKey); }

bool QVPreferencesController::imageDrop(const QImage &image)
{
    // Two files are written: first a TIFF copy, recorded as the return image and switched on, then
    // a thermal graphic made by the converter. A failure after the TIFF step leaves the TIFF and
    // those settings in place.
    if (image.isNull())
        return false;
    const QString folder = applicationSupportDirectory();
    if (folder.isEmpty())
        return false;
    const QString tiffPath = QDir(folder).filePath(QVReturnGraphicTIFFName);
    if (!writeAtomically(tiffPath, [&image](QSaveFile &file) { return QImageWriter(&file, "tiff").write(image); })) {
        runAlert(alertWithText(QStringLiteral("The image could not be saved."),
                               QStringLiteral("The file %1 could not be written.").arg(tiffPath)));
        return false;
    }
    m_defaults.setString(tiffPath, QVFromAddressImageKey);
    m_defaults.setBool(true, QVUseFromAddressImageKey);

    // With no factory, or a factory that makes nothing, this returns false without an alert, after
    // the TIFF is already saved.
    const std::unique_ptr<QVImageConverting> converter = m_converter ? m_converter() : nullptr;
    if (!converter)
        return false;
    converter->setImage(image);
    // The target size is set only when sizeFittingSquare gives one; otherwise the converter keeps
    // its own size.
    if (const std::optional<QSizeF> fitted = sizeFittingSquare(converter->imageSize(), kThermalImageSide))
        converter->setTargetSize(*fitted);
    const std::optional<QByteArray> bitmap = converter->imageData();
    if (!bitmap)
        return false;
    // The stored width is the converter's width plus 20, as decimal text. It is written before the
    // graphic file, so it stays even if that write fails.
    m_defaults.setString(QString::number(converter->width() + 20), kZebraWidth);
    // The graphic file is a one-line header carrying the converter's bytes per row and height,
    // then the raw bitmap, then a newline.
    QByteArray graphic =
        QStringLiteral("GW14,360,%1,%2\n").arg(converter->bytesPerRow()).arg(converter->height()).toLatin1();
    graphic += *bitmap;
    graphic += '\n';
    const QString epl2Path = QDir(folder).filePath(QVReturnGraphicEPL2Name);
    if (!writeAtomically(epl2Path, [&graphic](QSaveFile &file) { return file.write(graphic) == graphic.size(); })) {
        runAlert(alertWithText(QStringLiteral("The image could not be saved."),
                               QStringLiteral("The file %1 could not be written.").arg(epl2Path)));
        return false;
    }
    return true;
}

void QVPreferencesController::browseForImages()
{
    const std::optional<QString> path =
        runOpenPanel({QStringLiteral("Choose an Image"),
                      {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tif"),
                       QStringLiteral("tiff"), QStringLiteral("gif"), QStringLiteral("bmp")}});
    if (!path)
        return;
    // Only an image QImage can read is passed on; imageDrop does the saving and shows its own
    // alerts.
    const QImage image(*path);
    if (image.isNull()) {
        runAlert(alertWithText(QStringLiteral("The image could not be read."),
                               QStringLiteral("The file %1 is not an image this program can read.").arg(*path)));
        return;
    }
    imageDrop(image);
}

void QVPreferencesController::emailSubjectChanged(const QString &subject)
{
    m_defaults.setString(subject, QVEmailNotificationSubjectDefaultsKey);
}

void QVPreferencesController::emailBodyDidEndEditing(const QString &body)
{
    m_defaults.setString(body, QVEmailNotificationBodyDefaultsKey);
}

void QVPreferencesController::chooseScriptFile()
{
    // A cancelled panel does nothing.
    if (const std::optional<QString> path = runOpenPanel({QStringLiteral("Choose a Script"), {}}))
        takeScriptFile(*path);
}

bool QVPreferencesController::takeScriptFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable()) {
        // The short message is chosen in order: missing, not a regular file, not executable. For
        // example, a directory gives "The script is not a file."
        const QString brief = !info.exists() ? QStringLiteral("The script does not exist.")
            : !info.isFile()                 ? QStringLiteral("The script is not a file.")
                                             : QStringLiteral("The script is not executable.");
        runAlert(alertWithText(brief,
                               QStringLiteral("%1 cannot be run after printing: choose a file that exists, "
                                              "is a regular file and may be executed (chmod +x).")
                                   .arg(path)));
        return false;
    }
    // The absolute path is stored and the script is switched on together. The shown name is then
    // recomputed by readFromDefaults through the notification.
    m_defaults.setString(info.absoluteFilePath(), QVScriptPostProcessKey);
    m_defaults.setBool(true, QVUseScriptPostProcessKey);
    return true;
}

bool QVPreferencesController::takeTypedScriptPath(const QString &text)
{
    QString path = text.trimmed();
    // Only "~" alone or a leading "~/" is expanded, so "~/bin/x.sh" becomes the home folder
    // followed by "/bin/x.sh". A "~name" form stays as typed.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path.replace(0, 1, QDir::homePath());
    // An empty entry, or the path already stored, returns false without running the checks or
    // showing alerts.
    if (path.isEmpty() || path == m_scriptPath)
        return false;
    return takeScriptFile(path);
}

// Only the switch changes; the stored script path stays.
void QVPreferencesController::userChangedUseScript(bool on) { m_defaults.setBool(on, QVUseScriptPostProcessKey); }
