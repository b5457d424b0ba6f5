/*
 * Builds, applies and edits the list of shipment favorites, each a map of a nickname and a
 * settings map, stored as one list through QVShipmentFavorites. settingsToPull chooses which keys
 * a new favorite copies from a shipment, and addFavorite checks the nickname and appends the
 * favorite. chooseFavorite upgrades an international class with settingsWithCurrentClasses, then
 * writes the settings into the host's shipment. The Favorites pane's rename, delete and move each
 * reread the whole stored list, change it, and write it back through storeOrAlert. Drag data is a
 * binary property list of row numbers, which rowsFromDragData checks strictly before any move.
 */
#include "app/preferences/QVFavorites.h"

#include "app/preferences/QVShipmentFavorites.h"
#include "model/QVShipment.h"
#include "platform/Dialogs.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClass.h"
#include "rates/QVUSPSRateClassNames.h"

#include <QStringList>

#include <algorithm>
#include <climits>
#include <functional>

namespace {

// A rate-class name with this prefix marks an international class, both here in
// isInternationalClass and in descriptionFromSettings.
const QString kIntlPrefix = QStringLiteral("QVUSPSIntl");

// Decides by the stored rate class alone, so a favorite with no rate class counts as domestic.
bool isInternationalClass(const QVariantMap &settings)
{
    return settings.value(QVUSPSShipmentRateClassKey).toString().startsWith(kIntlPrefix);
}

// Military mail is handled like international: settingsToPull gives it the customs keys, and
// chooseFavorite may clear its customs data.
bool isInternationalOrMilitary(const QVShipment &shipment)
{
    return !shipment.isDomestic() || isMilitaryMail(shipment);
}

// A key whose value is not valid is skipped, so the favorite has no entry for it and applying the
// favorite later leaves that shipment property as it was.
void copyKeys(QVariantMap &into, const QVShipment &shipment, const QStringList &keys)
{
    for (const QString &key : keys) {
        const QVariant value = shipment.objectForKey(key);
        if (value.isValid())
            into.insert(key, value);
    }
}

// The value is divided by 100 and shown with one decimal and an inch mark: 1250 gives 12.5".
QString inches(const QVariant &hundredths) { return QString::asprintf("%.1f\"", hundredths.toDouble() / 100.0); }

// Every write of the list goes through here. On failure the user sees an alert, and each caller
// returns this false unchanged.
bool storeOrAlert(const QVariantList &favorites)
{
    if (QVShipmentFavorites::setFavorites(favorites))
        return true;
    runAlert(alertWithText(QStringLiteral("The favorites could not be saved."),
                           QStringLiteral("The favorites file in the application-support folder could not "
                                          "be written.")));
    return false;
}

} // namespace

namespace QVFavorites {

// Tags are list indices, which chooseFavorite takes back as its index. With 10 favorites, items 1
// to 8 get Ctrl+Alt+1 to Ctrl+Alt+8 and the last two get no shortcut.
QList<QVMenuItem> menuItems(const QVariantList &favorites)
{
    QList<QVMenuItem> items{QVMenuItem()};
    for (qsizetype i = 0; i < favorites.size(); ++i) {
        QVMenuItem item;
        item.title = favorites.at(i).toMap().value(QVFavoriteNicknameKey).toString();
        item.action = QStringLiteral("chooseFavorite:");
        item.tag = int(i);
        if (i < 8)
            item.keyEquivalent = QStringLiteral("Ctrl+Alt+%1").arg(i + 1);
        items.append(item);
    }
    // With no favorites the menu is only the empty title item, Add and Edit, with no separator.
    if (!favorites.isEmpty())
        items.append(QVMenuItem::separatorItem());
    QVMenuItem add;
    add.title = QStringLiteral("Add Favorite…");
    add.action = QStringLiteral("addFavorite:");
    QVMenuItem edit;
    edit.title = QStringLiteral("Edit Favorites…");
    edit.action = QStringLiteral("editFavorites:");
    items << add << edit;
    return items;
}

// Every favorite keeps the rate class, size and weight. International or military shipments add
// the customs keys; domestic ones add the dimensions, shape, machinability and optional services
// instead.
QVariantMap settingsToPull(const QVShipment &shipment, const UserDefaults &defaults)
{
    QVariantMap settings;
    copyKeys(settings, shipment,
             {QVUSPSShipmentRateClassKey, QVUSPSShipmentSizeKey, QVShipmentWeightUnitKey, QVShipmentWeightNumberKey});
    if (isInternationalOrMilitary(shipment)) {
        copyKeys(settings, shipment,
                 {QVUSPSShipmentCustomsFormContentTypeOtherDescriptionKey, QVUSPSShipmentCustomsFormCommentsKey,
                  QVUSPSShipmentCustomsFormTypeKey, QVUSPSShipmentCustomsFormContentTypeKey, QVShipmentItemsKey,
                  QVUSPSShipmentCustomsFormSendersNameKey});
    } else {
        copyKeys(settings, shipment,
                 {QVShipmentHeightMeasurementKey, QVShipmentWidthMeasurementKey, QVShipmentRectangularKey,
                  QVUSPSShipmentMachinableKey, QVShipmentLengthMeasurementKey, QVUSPSShipmentOptionalServicesKey});
    }
    // The confirmation service is stored only for domestic pieces that are not postcards, letters
    // or large envelopes and are eligible for confirmation or for QVUSPSeDeliveryConfirmation. Its
    // value comes from the user defaults, not from the shipment.
    const QString size = shipment.objectForKey(QVUSPSShipmentSizeKey).toString();
    const bool smallPiece = size == QVUSPSPostcardSize || size == QVUSPSLetterSize || size == QVUSPSLargeEnvelopeSize;
    if (shipment.isDomestic() && !smallPiece &&
        (isEligibleForConfirmationServices(shipment) ||
         isEligibleForSpecialService(shipment, QVUSPSeDeliveryConfirmation))) {
        const QVariant confirmation = defaults.objectForKey(QVConfirmationServiceDefaultsKey);
        if (confirmation.isValid())
            settings.insert(QVUSPSShipmentConfirmationServiceKey, confirmation);
    }
    return settings;
}

// Phrases come in a fixed order: size, class, weight, then (for non-international classes)
// dimensions, shape, machinability, confirmation and services, then the customs summary. An empty
// phrase is skipped, so a missing setting simply drops out.
QString descriptionFromSettings(const QVariantMap &settings, bool internationalDelivery)
{
    QStringList phrases;
    const auto add = [&phrases](const QString &phrase) {
        if (!phrase.isEmpty())
            phrases.append(phrase);
    };
    const QString rateClass = settings.value(QVUSPSShipmentRateClassKey).toString();
    add(QVUSPSRateClass::casualNameForMailpieceSize(settings.value(QVUSPSShipmentSizeKey).toString()));
    add(rateClass.startsWith(kIntlPrefix) ? QVUSPSIntlRateClass::casualNameForRateClassName(rateClass)
                                          : QVUSPSRateClass::casualNameForRateClassName(rateClass));
    // This phrase is never empty: with both values missing it is a single space. So the weight
    // always has a slot, and the result is never just a period.
    add(QStringLiteral("%1 %2").arg(settings.value(QVShipmentWeightNumberKey).toString(),
                                    settings.value(QVShipmentWeightUnitKey).toString()));
    if (!rateClass.startsWith(kIntlPrefix)) {
        const QVariant height = settings.value(QVShipmentHeightMeasurementKey);
        const QVariant length = settings.value(QVShipmentLengthMeasurementKey);
        const QVariant width = settings.value(QVShipmentWidthMeasurementKey);
        // Dimensions appear only when all three are present and positive, in the order height,
        // length, width. For example, 1000, 1200 and 500 give 10.0" x 12.0" x 5.0".
        if (height.isValid() && length.isValid() && width.isValid() && height.toDouble() > 0 && length.toDouble() > 0 &&
            width.toDouble() > 0)
            add(QStringList{inches(height), inches(length), inches(width)}.join(QStringLiteral(" x ")));
        const QVariant rectangular = settings.value(QVShipmentRectangularKey);
        // Only an explicit false adds the phrase; a missing key adds nothing. The same holds for
        // machinability below.
        if (rectangular.isValid() && !rectangular.toBool())
            add(QStringLiteral("Nonrectangular"));
        const QVariant machinable = settings.value(QVUSPSShipmentMachinableKey);
        if (machinable.isValid() && !machinable.toBool())
            add(QStringLiteral("Nonmachinable"));
        add(QVUSPSRateClass::shortNameForConfirmationService(
            settings.value(QVUSPSShipmentConfirmationServiceKey).toString()));
        const QVariantList services = settings.value(QVUSPSShipmentOptionalServicesKey).toList();
        for (const QVariant &service : services)
            add(QVUSPSRateClass::casualNameForServiceName(service.toString()));
    }
    if (internationalDelivery) {
        // The settings map is wrapped in a temporary shipment so the customs summary can be
        // computed from it. A "None" answer is dropped.
        const QString summary = customsSummaryStringForShipment(QVShipment(settings));
        if (summary != QStringLiteral("None"))
            add(summary);
    }
    return phrases.join(QStringLiteral(", ")) + QLatin1Char('.');
}

// The nickname is checked for emptiness first, then compared with every stored nickname, using a
// list read fresh from storage.
bool addFavorite(const QString &nickname, const QVariantMap &settings)
{
    if (nickname.isEmpty()) {
        runAlert(alertWithText(QStringLiteral("Empty Nickname"),
                               QStringLiteral("Please enter a nickname for this favorite.")));
        return false;
    }
    QVariantList favorites = QVShipmentFavorites::allFavorites();
    for (const QVariant &favorite : std::as_const(favorites)) {
        if (favorite.toMap().value(QVFavoriteNicknameKey).toString() == nickname) {
            runAlert(alertWithText(QStringLiteral("Duplicate Nickname"),
                                   QStringLiteral("This nickname is already in use.")));
            return false;
        }
    }
    favorites.append(QVariantMap{{QVFavoriteNicknameKey, nickname}, {QVFavoriteShipmentKey, settings}});
    return storeOrAlert(favorites);
}

QVariantMap settingsWithCurrentClasses(const QVariantMap &settings)
{
    struct Upgrade {
        QStringList from;
        QString rateClass;
        QString customsForm; // empty: the stored form stays
    };
    // Each entry lists rate-class names replaced by one current class, and the customs form type
    // set with it. The M-bag entry leaves the stored form alone.
    static const QList<Upgrade> upgrades = {
        {{QVUSPSIntlGlobalPriorityMail, QVUSPSIntlGlobalPriorityMailSmallFlateRate,
          QVUSPSIntlGlobalPriorityMailLargeFlateRate, QVUSPSIntlEconomyParcelPost, QVUSPSIntlAirParcelPost},
         QVUSPSIntlPriorityMailIntl,
         QVUSPSShipment2976APMICustomsFormType},
        {{QVUSPSIntlGlobalExpressMail}, QVUSPSIntlExpressMailIntl, QVUSPSShipment2976AEMICustomsFormType},
        {{QVUSPSIntlAirLetterPost, QVUSPSIntlEconomyLetterPost, QVUSPSIntlPostcard, QVUSPSIntlAerogramme},
         QVUSPSIntlFirstClassMailIntl,
         QVUSPSShipment2976FCMICustomsFormType},
        {{QVUSPSIntlAirMBag, QVUSPSIntlEconomyMBagRegular, QVUSPSIntlEconomyMBagBooks}, QVUSPSIntlMBag, QString()},
    };
    QVariantMap upgraded = settings;
    const QString rateClass = settings.value(QVUSPSShipmentRateClassKey).toString();
    // The first matching entry wins, so at most one replacement is made. A class that matches no
    // entry is returned unchanged.
    for (const Upgrade &upgrade : upgrades) {
        if (!upgrade.from.contains(rateClass))
            continue;
        upgraded.insert(QVUSPSShipmentRateClassKey, upgrade.rateClass);
        if (!upgrade.customsForm.isEmpty())
            upgraded.insert(QVUSPSShipmentCustomsFormTypeKey, upgrade.customsForm);
        break;
    }
    return upgraded;
}

bool chooseFavorite(QVFavoritesHost &host, int index)
{
    const QVariantList favorites = QVShipmentFavorites::allFavorites();
    if (index < 0 || index >= favorites.size())
        return false;
    // The class is upgraded before the domestic/international test, so that test sees the replaced
    // class name.
    QVariantMap settings = settingsWithCurrentClasses(favorites.at(index).toMap().value(QVFavoriteShipmentKey).toMap());
    const bool international = isInternationalClass(settings);

    // An edited delivery address is standardised first. If the text still differs afterwards,
    // nothing is applied and this function shows no alert of its own.
    if (host.toAddressTextDiffers()) {
        host.standardizeTextBoxAddress();
        if (host.toAddressTextDiffers())
            return false;
    }
    const std::shared_ptr<QVShipment> shipment = host.currentShipment();
    if (!shipment)
        return false;
    if (international && shipment->isDomestic()) {
        runAlert(alertWithText(QStringLiteral("Invalid favorite."),
                               QStringLiteral("You have selected an international favorite on a domestic address.")));
        return false;
    }
    if (!international && !shipment->isDomestic()) {
        runAlert(alertWithText(QStringLiteral("Invalid favorite."),
                               QStringLiteral("You have selected a domestic favorite on an international address.")));
        return false;
    }

    // Confirmation and optional services are taken out of the map, so the loop below writes only
    // the other settings and these two are handled separately.
    const QVariant confirmation = settings.take(QVUSPSShipmentConfirmationServiceKey);
    const QVariant services = settings.take(QVUSPSShipmentOptionalServicesKey);
    for (auto setting = settings.cbegin(); setting != settings.cend(); ++setting)
        shipment->setObject(setting.value(), setting.key());
    // With services, the host writes them and re-prices. Without services, the shipment's services
    // are removed, the favorite's confirmation becomes the default confirmation service, and the
    // host re-prices.
    if (!services.toList().isEmpty()) {
        host.setCurrentShipmentProperty(services, QVUSPSShipmentOptionalServicesKey);
    } else {
        shipment->removeObjectForKey(QVUSPSShipmentOptionalServicesKey);
        if (confirmation.isValid())
            UserDefaults::standardUserDefaults().setObject(confirmation, QVConfirmationServiceDefaultsKey);
        host.updatePricing();
    }
    // A favorite with customs data carries its content type. When the favorite has none but the
    // shipment is international or military, all customs data is cleared from the shipment.
    if (isInternationalOrMilitary(*shipment) && !settings.contains(QVUSPSShipmentCustomsFormContentTypeKey))
        removeAllCustomsInformation(*shipment);
    // Estimated delivery is refreshed only when service standards are switched on and the shipment
    // is shippable; otherwise the field shows "--".
    if (UserDefaults::standardUserDefaults().boolForKey(QVUseServiceStandardsKey) && shipment->shippable())
        host.updateServiceStandards();
    else
        host.setEstimatedDelivery(QStringLiteral("--"));
    return true;
}

bool renameFavorite(int row, const QString &nickname)
{
    QVariantList favorites = QVShipmentFavorites::allFavorites();
    if (row < 0 || row >= favorites.size())
        return false;
    // Only the nickname changes; the favorite's settings map is kept as stored.
    QVariantMap favorite = favorites.at(row).toMap();
    favorite.insert(QVFavoriteNicknameKey, nickname);
    favorites[row] = favorite;
    return storeOrAlert(favorites);
}

bool deleteFavorites(const QList<int> &rows)
{
    QVariantList favorites = QVShipmentFavorites::allFavorites();
    QList<int> selected;
    // Rows outside the list and repeated rows are dropped, so the alert's count matches the
    // removals. For example, rows {2, 2, 9} on a list of 5 leave {2}.
    for (int row : rows) {
        if (row >= 0 && row < favorites.size() && !selected.contains(row))
            selected.append(row);
    }
    if (selected.isEmpty())
        return false;
    Alert alert = selected.size() == 1
        ? alertWithText(QStringLiteral("Are you sure you want to delete the currently selected favorite?"),
                        QStringLiteral("You will lose the favorite named %1.")
                            .arg(favorites.at(selected.first()).toMap().value(QVFavoriteNicknameKey).toString()))
        : alertWithText(QStringLiteral("Are you sure you want to delete the currently selected favorites?"),
                        QStringLiteral("You will lose the %1 favorites selected.").arg(selected.size()));
    alert.buttons = {{QStringLiteral("Delete"), 1}, {QStringLiteral("Cancel"), 0}};
    alert.cancelAnswer = 0;
    if (runAlert(alert) != 1)
        return false;
    // Rows are removed from the highest down, so an earlier removal does not shift a row still to
    // be removed. For example, {1, 3} removes 3 and then 1.
    std::sort(selected.begin(), selected.end(), std::greater<>());
    for (int row : std::as_const(selected))
        favorites.removeAt(row);
    return storeOrAlert(favorites);
}

// Taking the source out first shifts later rows up, hence the minus one. Moving row 0 to drop row
// 3 gives 2; moving row 4 to drop row 1 gives 1.
int destinationRowForDrop(int sourceRow, int dropRow)
{
    const int row = std::max(dropRow, 0);
    return sourceRow < row ? row - 1 : row;
}

bool moveFavorite(int sourceRow, int dropRow)
{
    QVariantList favorites = QVShipmentFavorites::allFavorites();
    if (sourceRow < 0 || sourceRow >= favorites.size())
        return false;
    // Clamped to the last index. For example, on a list of 4, source 2 with drop row 10 gives 9,
    // which becomes 3. After takeAt the list has 3 items, so inserting at 3 appends.
    const int destination = std::min<int>(destinationRowForDrop(sourceRow, dropRow), int(favorites.size()) - 1);
    const QVariant moved = favorites.takeAt(sourceRow);
    favorites.insert(destination, moved);
    return storeOrAlert(favorites);
}

// Each row is written as a 64-bit integer, the only type rowsFromDragData accepts. A list that
// cannot be written gives empty data.
QByteArray dragDataForRows(const QList<int> &rows)
{
    QVariantList list;
    for (int row : rows)
        list.append(qint64(row));
    return writeBinaryPropertyList(list).value_or(QByteArray());
}

// Anything but an array of 64-bit integers from 0 to INT_MAX is rejected whole. An empty array
// gives an empty list, which dropMimeData ignores.
std::optional<QList<int>> rowsFromDragData(const QByteArray &data)
{
    const std::optional<QVariant> root = readPropertyList(data);
    if (!root || root->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<int> rows;
    const QVariantList list = root->toList();
    for (const QVariant &row : list) {
        if (row.typeId() != QMetaType::LongLong || row.toLongLong() < 0 || row.toLongLong() > INT_MAX)
            return std::nullopt;
        rows.append(int(row.toLongLong()));
    }
    return rows;
}

} // namespace QVFavorites
