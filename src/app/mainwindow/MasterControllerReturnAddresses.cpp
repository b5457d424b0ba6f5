// MasterController: return addresses. The saved list lives in the user
// default kFromAddressListDefault ({"names": nicknames, "values": address property
// lists}, parallel lists, rewritten whole on every change); QVFromAddressDefaultsKey
// names the chosen source: a list index as decimal text, "me" (the address
// book's own card) or "tolvane" (the postage account's address). The
// pop-up, the add/edit sheet with its checks and its standardisation, and
// the pictures of each nickname in the application-support folder:
// "<nickname>-returnGraphic.tiff" and, for thermal labels,
// "<nickname>-returnGraphic.plist" ({"data": the EPL2 "GW" graphic command,
// "width": its width in dots plus 20}).
//
// Nicknames are typed text: in picture file names "%", "/", control
// characters and a leading "." are written as "%" and two hexadecimal
// digits, so that no name leaves the folder; ordinary nicknames keep their
// names, which the thermal layouts read.
#include "app/mainwindow/MasterController.h"

#include "app/shell/QVAppDefaultsKeys.h"
#include "automation/QVPackageProcessor.h"
#include "barcodes/imaging/ImageConverter.h"
#include "model/ABAddressBook.h"
#include "model/QVAddressParsing.h"
#include "model/QVShipment.h"
#include "model/StringAdditions.h"
#include "model/VCard.h"
#include "model/Windows1252.h"
#include "platform/MainThreadWaits.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintingDefaultsKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>

namespace {

const QString kFromAddressListDefault = QStringLiteral("fromAddressList");
// Phone number used with the two special sources. setFromAddress also fills it into any chosen
// address whose own phone is empty, and the sheet writes it when "me" or "tolvane" is edited.
const QString kFromPhoneDefault = QStringLiteral("fromPhone");
// When true, setUpFromPopup shows the nicknames in case-insensitive locale order. The item tags
// and m_fromAddressMap still refer to the stored positions, so sorting never changes which entry
// an item picks.
const QString kKeepAlphabetizedDefault = QStringLiteral("fromAddressKeepAlphabetized");
const QString kNamesKey = QStringLiteral("names");
const QString kValuesKey = QStringLiteral("values");
const QString kMe = QStringLiteral("me");
const QString kTolvane = QStringLiteral("tolvane");

// The pop-up's template: "me", the account address, a separator, then the
// fixed commands.
constexpr qsizetype kMeItem = 0;
// Positions in fromMenuTemplate: "me" at 0 and the account at 1. Saved nicknames are inserted from
// position 3, after the separator and before the command items.
constexpr qsizetype kAccountItem = 1;
constexpr qsizetype kFirstListItem = 3;
// A listed item's tag is this plus its stored index, so the entry stored third (index 2) gets tag
// 102.
constexpr qsizetype kListItemTag = 100;

// kDeleteAnswer and kEditAnswer share the value 1, but each belongs to its own alert, so they are
// never compared with each other.
constexpr int kDeleteAnswer = 1;
constexpr int kCancelAnswer = 0;
constexpr int kEditAnswer = 1;

// The largest picture side before the thermal form is reduced (points).
constexpr double kThermalPictureSide = 150;

// A fresh copy is built on every setUpFromPopup, so nicknames from an earlier list never survive a
// rebuild. Its item order must match kMeItem, kAccountItem and kFirstListItem.
FormMenu fromMenuTemplate()
{
    FormMenu menu;
    menu.title = QStringLiteral("From");
    menu.items = {
        {0, QStringLiteral("My Card")},
        {1, QStringLiteral("Tolvane Account Address")},
        FormMenuItem::separatorItem(),
        {MasterController::AddReturnAddressTag, QStringLiteral("Add New Address…")},
        {MasterController::EditReturnAddressTag, QStringLiteral("Edit Current Address…")},
        {MasterController::DeleteReturnAddressTag, QStringLiteral("Delete Current Address")},
        {MasterController::ClearReturnAddressesTag, QStringLiteral("Clear List")},
    };
    return menu;
}

// The nickname as a file-name stem that stays in its folder.
QString pictureFileStem(const QString &nickname)
{
    // Only '%', '/', control characters, DEL and a leading '.' are encoded. "a/b" becomes "a%2F" +
    // "b", ".x" becomes "%2Ex", and "50%" becomes "50%25", while "a.b" stays as it is. Encoding
    // '%' itself keeps the mapping one-to-one: a typed "a%2Fb" becomes "a%252Fb", which differs
    // from the stem of "a/b".
    QString stem;
    stem.reserve(nickname.size());
    for (qsizetype i = 0; i < nickname.size(); ++i) {
        const QChar c = nickname.at(i);
        const bool encode = c == QLatin1Char('%') || c == QLatin1Char('/') || c.unicode() < 0x20 ||
            c.unicode() == 0x7F || (i == 0 && c == QLatin1Char('.'));
        if (encode)
            stem += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            stem += c;
    }
    return stem;
}

// An empty result (no support folder, or an empty nickname) means "no file". imageForNickname then
// returns a null image, saveFromAddressImage writes nothing and the delete skips the path.
QString picturePath(const QString &nickname, const QString &suffix)
{
    const QString folder = applicationSupportDirectory();
    if (folder.isEmpty() || nickname.isEmpty())
        return QString();
    return QDir(folder).filePath(pictureFileStem(nickname) + suffix);
}

// Text that is not a whole number ("me", "tolvane", empty, "1.5") and negative numbers give
// nullopt. There is no upper bound, so every caller checks the index against the lengths of both
// lists.
std::optional<qsizetype> listIndex(const QString &text)
{
    bool ok = false;
    const qsizetype index = text.toLongLong(&ok);
    if (!ok || index < 0)
        return std::nullopt;
    return index;
}

// The pop-up shows "My Card" for "me" and for a choice that is neither the
// account address nor a listed one (none made yet): both are the own card.
bool choosesOwnCard(const QString &chosen) { return chosen == kMe || (chosen != kTolvane && !listIndex(chosen)); }

const QString kAccountAddressWarning =
    QStringLiteral("This is the address of your Tolvane account. Only its phone number can be changed here.");
const QString kNoOwnCardWarning =
    QStringLiteral("You have no card of your own in the address book, so “My Card” has no address. Only its "
                   "phone number can be given here; to print your address, add a return address with “Add New "
                   "Address…”.");

// One Edit button that is also the cancel answer, so every way of closing the alert returns to the
// sheet. Callers ignore the answer.
Alert editAlert(const QString &message, const QString &informative)
{
    Alert alert = alertWithText(message, informative);
    alert.buttons = {{QStringLiteral("Edit"), kEditAnswer}};
    alert.cancelAnswer = kEditAnswer;
    return alert;
}

// Cancel and the cancel key both answer kCancelAnswer, so only the Delete button removes anything.
Alert deleteAlert(const QString &message, const QString &informative)
{
    Alert alert = alertWithText(message, informative);
    alert.buttons = {{QStringLiteral("Delete"), kDeleteAnswer}, {QStringLiteral("Cancel"), kCancelAnswer}};
    alert.cancelAnswer = kCancelAnswer;
    return alert;
}

} // namespace

// ---- The saved list ------------------------------------------------------------------

QStringList MasterController::fromNames() const
{
    // Read from the defaults on each call, nothing cached. A missing default gives an empty list,
    // and each entry becomes its string value.
    QStringList names;
    for (const QVariant &name : defaults().dictionaryForKey(kFromAddressListDefault).value(kNamesKey).toList())
        names.append(name.toString());
    return names;
}

// Parallel to fromNames by position. The two lengths are not forced to agree, so callers test an
// index against both.
QVariantList MasterController::fromValues() const
{
    return defaults().dictionaryForKey(kFromAddressListDefault).value(kValuesKey).toList();
}

// Replaces the whole dictionary in one write. Names are turned into a QVariantList so the default
// holds a plain array, like "values".
void MasterController::storeFromList(const QStringList &names, const QVariantList &values)
{
    QVariantList nameList;
    for (const QString &name : names)
        nameList.append(name);
    defaults().setObject(QVariantMap{{kNamesKey, nameList}, {kValuesKey, values}}, kFromAddressListDefault);
}

// A nickname already listed is ignored, with no message and no change of choice. Prepending shifts
// every stored index up by one, which is why the choice is then set to "0", the new entry.
void MasterController::addFromAddress(const QVAddress &address, const QString &nickname)
{
    QStringList names = fromNames();
    QVariantList values = fromValues();
    if (names.contains(nickname))
        return;
    names.prepend(nickname);
    values.prepend(address.plist());
    storeFromList(names, values);
    defaults().setString(QStringLiteral("0"), QVFromAddressDefaultsKey);
    setUpFromPopup();
}

// An index outside either list changes nothing. Otherwise the entry keeps its position and becomes
// the chosen source.
void MasterController::replaceFromAddress(const QVAddress &address, const QString &nickname, qsizetype index)
{
    QStringList names = fromNames();
    QVariantList values = fromValues();
    if (index < 0 || index >= names.size() || index >= values.size())
        return;
    names[index] = nickname;
    values[index] = address.plist();
    storeFromList(names, values);
    defaults().setString(QString::number(index), QVFromAddressDefaultsKey);
    setUpFromPopup();
}

// Looks the nickname up in the stored order. A listed one is replaced in place; a new one is
// prepended and chosen.
void MasterController::addOrReplaceFromAddress(const QVAddress &address, const QString &nickname)
{
    const qsizetype index = fromNames().indexOf(nickname);
    if (index >= 0)
        replaceFromAddress(address, nickname, index);
    else
        addFromAddress(address, nickname);
}

// Returns false and leaves the choice alone when the nickname is not listed. With repeated names
// the first stored one is chosen.
bool MasterController::setFromAddressToNickname(const QString &nickname)
{
    const qsizetype index = fromNames().indexOf(nickname);
    if (index < 0)
        return false;
    defaults().setString(QString::number(index), QVFromAddressDefaultsKey);
    setUpFromPopup();
    return true;
}

// The pop-up is rebuilt even after Cancel, so the item of the current choice is selected again
// instead of the Clear List command.
void MasterController::clearFromList()
{
    const int answer = runAlert(deleteAlert(QStringLiteral("Are you sure you want to delete the entire from address "
                                                           "list?"),
                                            QStringLiteral("You will lose all of your custom from addresses.")));
    if (answer == kDeleteAnswer) {
        storeFromList({}, {});
        const QString chosen = defaults().stringForKey(QVFromAddressDefaultsKey);
        // A list index would point into the now empty list, so such a choice falls back to "me".
        // The choices "me" and "tolvane" are kept.
        if (chosen != kMe && chosen != kTolvane)
            defaults().setString(kMe, QVFromAddressDefaultsKey);
    }
    setUpFromPopup();
}

// Works only while a listed, in-range entry is chosen. For "me", "tolvane" or a stale index it
// returns before the alert and before any rebuild.
void MasterController::deleteFromAddress()
{
    QStringList names = fromNames();
    QVariantList values = fromValues();
    const std::optional<qsizetype> index = listIndex(defaults().stringForKey(QVFromAddressDefaultsKey));
    if (!index || *index >= names.size() || *index >= values.size())
        return;
    const QString nickname = names.at(*index);
    const int answer = runAlert(deleteAlert(QStringLiteral("Are you sure you want to delete the current From Address?"),
                                            QStringLiteral("You will lose the address named %1.").arg(nickname)));
    if (answer == kDeleteAnswer) {
        names.removeAt(*index);
        values.removeAt(*index);
        storeFromList(names, values);
        // Choosing the entry above the deleted one: deleting index 2 of 4 chooses "1". Deleting
        // index 0, or the only entry, chooses "tolvane".
        defaults().setString(!names.isEmpty() && *index != 0 ? QString::number(*index - 1) : kTolvane,
                             QVFromAddressDefaultsKey);
        deleteFromAddressImageForNickname(nickname);
    }
    setUpFromPopup();
}

// ---- The pop-up and the return address ---------------------------------------------------

void MasterController::setUpFromPopup()
{
    // Rebuilt from nothing each time: template items, no selection, and an empty position map.
    // m_fromAddressMap then holds only the items inserted below, mapping menu position to stored
    // index.
    FormPopUp &popUp = m_form.popUp(FormControl::FromPopup);
    popUp.setMenu(fromMenuTemplate());
    popUp.selectedIndex = -1;
    m_fromAddressMap.clear();

    const QStringList names = fromNames();
    // Only the shown copy is sorted. names keeps the stored order because tags and map values are
    // stored indices.
    QStringList shown = names;
    if (defaults().boolForKey(kKeepAlphabetizedDefault)) {
        std::sort(shown.begin(), shown.end(), [](const QString &a, const QString &b) {
            return QString::localeAwareCompare(a.toLower(), b.toLower()) < 0;
        });
    }
    qsizetype at = kFirstListItem;
    for (const QString &name : std::as_const(shown)) {
        // A nickname that equals a title already in the menu ("My Card", a command's title, or a
        // repeated nickname) is not shown.
        if (popUp.menu.indexOfTitle(name) >= 0)
            continue;
        const qsizetype index = names.indexOf(name);
        // For example, stored ["Work", "Home"] alphabetized gives Home at 3 (index 1, tag 101) and
        // Work at 4 (index 0, tag 100), with map {3:1, 4:0}.
        popUp.menu.items.insert(at, FormMenuItem{kListItemTag + index, name});
        m_fromAddressMap.insert(at, index);
        ++at;
    }
    // The separator between the list and the commands is added only when the list is non-empty.
    if (!names.isEmpty())
        popUp.menu.items.insert(at, FormMenuItem::separatorItem());

    const QString chosen = defaults().stringForKey(QVFromAddressDefaultsKey);
    // "me", an empty choice and an index with no shown item all select My Card. In the example
    // above, choice "0" selects position 4.
    qsizetype selected = kMeItem;
    if (chosen == kTolvane) {
        selected = kAccountItem;
    } else if (const std::optional<qsizetype> index = listIndex(chosen)) {
        for (auto it = m_fromAddressMap.cbegin(); it != m_fromAddressMap.cend(); ++it) {
            if (it.value() == *index)
                selected = it.key();
        }
    }
    popUp.selectItemAtIndex(selected);
    // Called after the selection so the form's address and picture follow the source the pop-up
    // now shows.
    updateFromAddress();
}

// An out-of-range position removes the choice. The separator and the command items are in none of
// the branches, so they write nothing and only refresh the address.
void MasterController::fromAddressAction(qsizetype itemIndex)
{
    const FormPopUp &popUp = m_form.popUp(FormControl::FromPopup);
    if (itemIndex < 0 || itemIndex >= popUp.count())
        defaults().removeObjectForKey(QVFromAddressDefaultsKey);
    else if (itemIndex == kMeItem)
        defaults().setString(kMe, QVFromAddressDefaultsKey);
    else if (itemIndex == kAccountItem)
        defaults().setString(kTolvane, QVFromAddressDefaultsKey);
    else if (m_fromAddressMap.contains(itemIndex))
        defaults().setString(QString::number(m_fromAddressMap.value(itemIndex)), QVFromAddressDefaultsKey);
    updateFromAddress();
}

void MasterController::updateFromAddressWithMeCard()
{
    // Used when the address book's own card may have changed. Other sources do not depend on it.
    if (defaults().stringForKey(QVFromAddressDefaultsKey) == kMe)
        updateFromAddress();
}

void MasterController::updateFromAddress()
{
    m_form.makeFirstResponder(std::nullopt);
    const QString chosen = defaults().stringForKey(QVFromAddressDefaultsKey);
    std::optional<QString> nickname;
    if (chosen == kMe) {
        std::optional<QVAddress> address;
        QImage picture;
        // With no own card the address stays empty, and setFromAddress still adds the
        // kFromPhoneDefault phone.
        if (const std::optional<Person> me = ABAddressBook::sharedAddressBook().me()) {
            address = addressWithABPerson(*me);
            picture = vCardPicture(me->imageData());
        }
        setFromAddress(address.value_or(QVAddress()));
        // The card's picture is the picture of "me" (written when it changed;
        // a card that lost its picture loses the files).
        if (picture != m_meImage) {
            // A card without a picture gives a null image, and saveFromAddressImage then deletes
            // the "me" files.
            m_meImage = picture;
            saveFromAddressImage(picture, kMe);
        }
        nickname = kMe;
    } else if (chosen == kTolvane) {
        const std::optional<MasterStatusReply> reply = m_env.postageStatus->lastValidStatusResponse();
        // Without a status reply there is no account address, so the choice falls back to "me".
        // setUpFromPopup then runs updateFromAddress again with "me", and this pass returns before
        // it touches the picture settings.
        if (!reply) {
            defaults().setString(kMe, QVFromAddressDefaultsKey);
            setUpFromPopup();
            return;
        }
        // The standardized account address is cached and redone only when the reply's address text
        // changes. A missing service or a failed standardisation caches an empty address.
        if (!m_accountAddress || reply->physicalAddress != m_accountAddressText) {
            m_accountAddressText = reply->physicalAddress;
            std::optional<QVAddress> standardized;
            if (m_env.addressCorrection)
                standardized = m_env.addressCorrection->standardizedAddressWithString(m_accountAddressText, true);
            m_accountAddress = standardized.value_or(QVAddress());
        }
        // A copy of the cache is used, so the name and phone set here never reach
        // m_accountAddress. The phone always comes from kFromPhoneDefault.
        QVAddress address = *m_accountAddress;
        address.setName(reply->name.toUpper());
        address.setPhone(defaults().stringForKey(kFromPhoneDefault));
        setFromAddress(address);
        nickname = kTolvane;
    } else if (const std::optional<qsizetype> index = listIndex(chosen)) {
        const QVariantList values = fromValues();
        const QStringList names = fromNames();
        // An index past either list sets no address and no nickname, so the shown address stays
        // and the picture settings below are cleared.
        if (*index < values.size() && *index < names.size()) {
            setFromAddress(QVAddress::addressWithDictionary(values.at(*index).toMap()));
            nickname = names.at(*index);
        }
    }

    // The picture is read from its file on every update, so a sheet save or an upgrade shows up on
    // the next call.
    const QImage image = nickname ? imageForNickname(*nickname) : QImage();
    // Written only when they change: every write tells the whole window.
    if (defaults().boolForKey(QVUseFromAddressImageKey) != !image.isNull())
        defaults().setBool(!image.isNull(), QVUseFromAddressImageKey);
    // The path is written only while a picture exists. Without one, the old path stays but the use
    // flag is false.
    if (!image.isNull() && defaults().stringForKey(QVFromAddressImageKey) != imagePathForNickname(*nickname))
        defaults().setString(imagePathForNickname(*nickname), QVFromAddressImageKey);
    m_fromImage = image;
}

void MasterController::setFromAddress(const QVAddress &address)
{
    QVAddress chosen = address;
    // Only reply postage standardizes the return address. The uppercase setting decides the case
    // of the request.
    if (m_currentShipment->isReplyPostage() && m_env.addressCorrection) {
        std::optional<QVAddress> standardized = m_env.addressCorrection->standardizedAddressWithString(
            address.formattedAddress(), defaults().boolForKey(QVUppercaseAddressesDefaultsKey));
        const int code = int(longLongValue(m_env.addressCorrection->lastErrorCode()));
        // Any code other than 22, 25, 31 or 32 turns reply postage off. The alert is skipped under
        // automation, but the property is cleared either way.
        if (code != 22 && code != 25 && code != 31 && code != 32) {
            if (!m_env.shell->isAutomation())
                runAlert(alertWithText(QStringLiteral("Couldn't verify your return address."),
                                       QStringLiteral("Reply postage could not be turned on because your return "
                                                      "address does not validate.")));
            setCurrentShipmentProperty(false, QVUSPSShipmentReplyPostageKey);
        }
        // A standardized answer replaces the address but keeps the given phone and email.
        if (standardized) {
            standardized->setPhone(address.phone());
            standardized->setEmail(address.email());
            chosen = *standardized;
        }
    }
    m_from = chosen;
    // An empty phone is filled from kFromPhoneDefault before the address goes into the shipment
    // and onto the form.
    if (m_from.phone().isEmpty())
        m_from.setPhone(defaults().stringForKey(kFromPhoneDefault));
    setCurrentShipmentProperty(m_from.plist(), QVShipmentFromAddressKey);
    m_form.setText(FormControl::FromDisplay, m_from.formattedAddress());
}

// ---- The add/edit sheet ---------------------------------------------------------------------

void MasterController::fillSheetFields(const QVAddress &address)
{
    // Name and phone are filled here and nowhere else. fillSheetAddressFields leaves them and the
    // nickname alone, which lets standardisation keep what was typed.
    m_fromSheet.name.text = address.name();
    m_fromSheet.phone.text = address.phone();
    fillSheetAddressFields(address);
}

void MasterController::fillSheetAddressFields(const QVAddress &address)
{
    ReturnAddressSheet &s = m_fromSheet;
    s.company.text = address.company();
    s.suiteApt.text = address.suiteApt();
    s.street.text = address.street();
    s.city.text = address.city();
    s.state.text = address.state();
    s.zip.text = address.formattedZIP();
}

// The nickname is not part of the address, and no email is set. Both the checks and
// standardisation start from this.
QVAddress MasterController::addressFromSheet() const
{
    const ReturnAddressSheet &s = m_fromSheet;
    QVAddress address;
    address.setName(s.name.text);
    address.setCompany(s.company.text);
    address.setSuiteApt(s.suiteApt.text);
    address.setStreet(s.street.text);
    address.setCity(s.city.text);
    address.setState(s.state.text);
    address.setZIP(s.zip.text);
    address.setPhone(s.phone.text);
    return address;
}

void MasterController::showTolvaneWarning(bool show)
{
    m_fromSheet.warningShown = show;
    m_fromSheet.warningText = show ? kAccountAddressWarning : QString();
}

void MasterController::runAddFromAddressSheet()
{
    // Drops any callback left by an earlier edit, so an add never runs it. The new sheet has
    // editing false.
    m_afterFromSheetSaved = {};
    m_fromSheet = ReturnAddressSheet();
    showTolvaneWarning(false);
    m_fromSheet.focus = QStringLiteral("nickname");
    m_fromSheetOpen = true;
}

void MasterController::runEditFromAddressSheet(std::function<void()> afterSaved)
{
    // Cleared first, so every early return below leaves no stale callback. afterSaved itself is
    // stored only at the end.
    m_afterFromSheetSaved = {};
    const QString chosen = defaults().stringForKey(QVFromAddressDefaultsKey);
    const bool ownCard = choosesOwnCard(chosen);
    // When an own card exists, it is opened in the address book instead of the sheet. The sheet
    // stays closed, afterSaved is not stored, and the pop-up is rebuilt to reselect the current
    // source.
    if (ownCard) {
        if (const std::optional<Person> me = ABAddressBook::sharedAddressBook().me()) {
            ABAddressBook::sharedAddressBook().openRecordForEditing(me->uniqueId());
            setUpFromPopup();
            return;
        }
    }
    m_fromSheet = ReturnAddressSheet();
    ReturnAddressSheet &s = m_fromSheet;
    s.editing = true;
    if (ownCard) {
        // No own card: "My Card" is the empty address with the phone number
        // of kFromPhoneDefault, which is what the sheet can give it.
        s.warningShown = true;
        s.warningText = kNoOwnCardWarning;
        s.nickname.text = kMe;
        // Every field but the phone is disabled, which matches okFromAddressSheet checking only
        // the phone for special sources.
        for (FormField *field : {&s.nickname, &s.name, &s.company, &s.suiteApt, &s.street, &s.city, &s.state, &s.zip})
            field->enabled = false;
        s.standardizeEnabled = false;
        s.acceptsDrags = false;
        fillSheetFields(m_from);
    } else if (chosen == kTolvane) {
        showTolvaneWarning(true);
        s.nickname.text = kTolvane;
        for (FormField *field : {&s.nickname, &s.name, &s.company, &s.suiteApt, &s.street, &s.city, &s.state, &s.zip})
            field->enabled = false;
        s.standardizeEnabled = false;
        s.acceptsDrags = false;
        fillSheetFields(m_from);
    } else {
        const std::optional<qsizetype> index = listIndex(chosen);
        const QStringList names = fromNames();
        const QVariantList values = fromValues();
        // A listed choice whose index is past either list opens no sheet.
        if (!index || *index >= names.size() || *index >= values.size())
            return;
        showTolvaneWarning(false);
        s.nickname.text = names.at(*index);
        fillSheetFields(QVAddress::addressWithDictionary(values.at(*index).toMap()));
    }
    // For "me" this is the card's picture that updateFromAddress wrote. "None" is offered only
    // when a picture exists.
    s.image = imageForNickname(s.nickname.text);
    s.noneEnabled = !s.image.isNull();
    // Where only the phone can change, the phone takes the keys.
    s.focus = s.name.enabled ? QStringLiteral("name") : QStringLiteral("phone");
    m_fromSheetOpen = true;
    m_afterFromSheetSaved = std::move(afterSaved);
}

void MasterController::cancelAddFromAddressSheet() { endFromSheet(); }

void MasterController::endFromSheet()
{
    // Rebuilding the pop-up reselects the chosen source in place of the Add or Edit command item.
    // The fields are emptied and re-enabled so a disabled state from a special source does not
    // carry over.
    m_afterFromSheetSaved = {};
    m_fromSheetOpen = false;
    setUpFromPopup();
    ReturnAddressSheet &s = m_fromSheet;
    s.standardizeEnabled = false;
    s.acceptsDrags = true;
    for (FormField *field :
         {&s.nickname, &s.name, &s.company, &s.suiteApt, &s.street, &s.city, &s.state, &s.zip, &s.phone}) {
        field->text.clear();
        field->enabled = true;
    }
}

bool MasterController::okFromAddressSheet()
{
    ReturnAddressSheet &s = m_fromSheet;
    const bool editing = s.editing;
    const QStringList names = fromNames();
    // "me" and "tolvane" are reserved, so no saved entry can take either name.
    const QStringList allNames = names + QStringList{kMe, kTolvane};
    const QString chosen = defaults().stringForKey(QVFromAddressDefaultsKey);
    const bool ownCard = choosesOwnCard(chosen);
    const bool special = ownCard || chosen == kTolvane;
    // An index is looked up only for a listed source. oldNickname is empty when that index is out
    // of range.
    const std::optional<qsizetype> index = special ? std::nullopt : listIndex(chosen);
    // The special sources keep their own names (never a saved entry's).
    const QString oldNickname =
        special ? (ownCard ? kMe : kTolvane) : (index && *index < names.size() ? names.at(*index) : QString());
    const QString nickname = s.nickname.text;

    if (nickname.isEmpty()) {
        runAlert(
            editAlert(QStringLiteral("Empty Nickname."), QStringLiteral("Please enter a nickname for this address.")));
        s.focus = QStringLiteral("nickname");
        return false;
    }
    // Editing a special source never counts as a duplicate, because its nickname field is
    // disabled. Editing a listed entry may keep its own name. With ["Home", "Work"], renaming
    // "Home" to "Work" is refused, while leaving it "Home" passes. Adding also refuses the
    // automation nickname.
    const bool duplicate = editing ? (!special && allNames.contains(nickname) && nickname != oldNickname)
                                   : (allNames.contains(nickname) || nickname == QVAutomationReturnAddressNickname);
    if (duplicate) {
        runAlert(editAlert(QStringLiteral("Duplicate Nickname."),
                           QStringLiteral("This nickname is already in use. Please enter a unique name for this "
                                          "address.")));
        s.focus = QStringLiteral("nickname");
        return false;
    }
    // The address of a special source is not the sheet's to complete: only
    // its phone number is edited there.
    const bool editsPhoneOnly = editing && special;
    // A full address needs a name or a company, plus street, city, state and ZIP. Suite and phone
    // are optional.
    if (!editsPhoneOnly &&
        ((s.name.text.isEmpty() && s.company.text.isEmpty()) || s.street.text.isEmpty() || s.city.text.isEmpty() ||
         s.state.text.isEmpty() || s.zip.text.isEmpty())) {
        runAlert(editAlert(QStringLiteral("Incomplete Address."),
                           QStringLiteral("Please enter a complete return address including name or company and "
                                          "mailing address.")));
        return false;
    }
    const QVAddress address = addressFromSheet();
    const QString digits = address.phoneWithNoPunctuation();
    // An empty phone is allowed, and so are ten or more digits. "555-1234" has 7 digits and is
    // refused.
    if (!digits.isEmpty() && digits.size() <= 9) {
        runAlert(editAlert(QStringLiteral("Invalid Phone Number."),
                           QStringLiteral("Please enter a complete phone number with area code.")));
        s.focus = QStringLiteral("phone");
        return false;
    }

    if (!editing) {
        addFromAddress(address, nickname);
    } else if (special) {
        // The account's address and the own card keep their addresses; the
        // phone is the one used with them (kFromPhoneDefault). "My Card" edited
        // when nothing was chosen yet is now the chosen source.
        defaults().setString(s.phone.text, kFromPhoneDefault);
        // A choice that is empty, or a stale index, reads as the own card, so saving the sheet
        // makes "me" explicit.
        if (ownCard && chosen != kMe)
            defaults().setString(kMe, QVFromAddressDefaultsKey);
    } else if (index) {
        replaceFromAddress(address, nickname, *index);
    }
    // On a rename the old nickname's files are removed before the picture is written under the new
    // name. Special sources keep their names, so theirs stay.
    if (editing && oldNickname != nickname)
        deleteFromAddressImageForNickname(oldNickname);
    // A null well deletes the nickname's files; otherwise both picture files are rewritten.
    saveFromAddressImage(s.image, nickname);
    // Taken out before endFromSheet clears the stored callback.
    std::function<void()> afterSaved = std::move(m_afterFromSheetSaved);
    endFromSheet();
    // What waited for the address (the print that asked for a phone number)
    // goes on once the sheet has closed, never inside its button's click.
    if (afterSaved) {
        // The weak pointer to m_alive skips the callback when the controller is gone before the
        // wait ends.
        afterCurrentWait([alive = std::weak_ptr<int>(m_alive), afterSaved = std::move(afterSaved)] {
            if (!alive.expired())
                afterSaved();
        });
    }
    return true;
}

void MasterController::standardizeFromAddress()
{
    ReturnAddressSheet &s = m_fromSheet;
    s.progressRunning = true;
    QVAddress address = addressFromSheet();
    const QString suite = address.suiteApt();
    // An all-digit suite gets the "STE " prefix, so "12" becomes "STE 12". The sheet shows it only
    // when the fields are refilled after a confirmed answer.
    if (!suite.isEmpty() && std::all_of(suite.cbegin(), suite.cend(), [](QChar c) { return c.isDigit(); }))
        address.setSuiteApt(QStringLiteral("STE ") + suite);
    // The name alone is not enough, because it is never sent to the service.
    if (address.formattedAddressWithoutName().trimmed().isEmpty()) {
        s.progressRunning = false;
        runAlert(alertWithText(QStringLiteral("Could Not Standardize"),
                               QStringLiteral("You must enter at least part of an address before it can be "
                                              "standardized.")));
        return;
    }
    // The service gets the address without the name, always upper-cased;
    // what it answers overwrites the fields it names.
    if (m_env.addressCorrection) {
        if (const std::optional<QVAddress> result =
                m_env.addressCorrection->standardizedAddressWithString(address.formattedAddressWithoutName(), true))
            address.setValuesForKeysWithDictionary(result->plist());
    }
    s.progressRunning = false;
    // Without a service the code is 0, which reaches the alert with an empty reason.
    const int code = m_env.addressCorrection ? int(longLongValue(m_env.addressCorrection->lastErrorCode())) : 0;
    // 31 and 32 both confirm the address (32 is a confirmed match too) and
    // fill the sheet (name and phone stay as typed); any other code tells
    // why and leaves the fields.
    if (code == 31 || code == 32) {
        fillSheetAddressFields(address);
        return;
    }
    const QString reason = m_env.addressCorrection ? m_env.addressCorrection->lastErrorDescription() : QString();
    runAlert(alertWithText(QStringLiteral("Could Not Standardize"),
                           QStringLiteral("We could not standardize this address because:\n\n%1\n\nYou can still use "
                                          "this address as your return address, however undeliverable mail may take "
                                          "longer to be returned to you.")
                               .arg(reason)));
}

void MasterController::addFromVCardDrag(const QByteArray &vCard)
{
    // Data that is not a readable vCard is ignored, leaving the sheet unchanged.
    const std::optional<Person> person = personWithVCardRepresentation(vCard);
    if (!person)
        return;
    const QVAddress address = addressWithABPerson(*person).value_or(QVAddress());
    ReturnAddressSheet &s = m_fromSheet;
    fillSheetFields(address);
    // The nickname is left as typed, and the phone is kept as digits only.
    s.phone.text = address.phoneWithNoPunctuation();
    // The card's picture goes into the well ("none" can clear it).
    s.image = vCardPicture(person->imageData());
    s.noneEnabled = !s.image.isNull();
}

void MasterController::addFromImageDrop(const QImage &image)
{
    m_fromSheet.image = image;
    m_fromSheet.noneEnabled = !image.isNull();
}

void MasterController::addFromClearImage()
{
    m_fromSheet.image = QImage();
    m_fromSheet.noneEnabled = false;
}

void MasterController::addFromBrowseForImages()
{
    QStringList extensions;
    // Offers every format Qt's image readers support. A file that fails to load gives a null
    // image, which disables "none".
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        extensions.append(QString::fromLatin1(format));
    const std::optional<QString> path = runOpenPanel(OpenPanel{QStringLiteral("Choose a Picture"), extensions});
    if (!path)
        return;
    addFromImageDrop(QImage(*path));
}

// ---- Pictures ----------------------------------------------------------------------------------

QString MasterController::imagePathForNickname(const QString &nickname)
{
    return picturePath(nickname, QStringLiteral("-returnGraphic.tiff"));
}

QString MasterController::imagePlistPathForNickname(const QString &nickname)
{
    return picturePath(nickname, QStringLiteral("-returnGraphic.plist"));
}

QImage MasterController::imageForNickname(const QString &nickname)
{
    const QString path = imagePathForNickname(nickname);
    // A null image means no file, an unreadable file, or no path.
    return path.isEmpty() ? QImage() : QImage(path);
}

void MasterController::saveFromAddressImage(const QImage &image, const QString &nickname)
{
    // Saving "no picture" removes both files, so a cleared well leaves nothing behind for the
    // layouts.
    if (image.isNull()) {
        deleteFromAddressImageForNickname(nickname);
        return;
    }
    const QString tiffPath = imagePathForNickname(nickname);
    const QString plistPath = imagePlistPathForNickname(nickname);
    if (tiffPath.isEmpty() || plistPath.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the TIFF only on commit, so a failed write
    // keeps the old picture.
    QSaveFile file(tiffPath);
    if (file.open(QIODevice::WriteOnly)) {
        QImageWriter writer(&file, "tiff");
        if (writer.write(image))
            file.commit();
        else
            file.cancelWriting();
    }

    tolvane::ImageConverter converter;
    converter.setImage(image);
    const QSizeF size = converter.imageSize();
    // Only a picture with a side over 150 is reduced, keeping its aspect ratio. 300×150 (ratio 2)
    // becomes 150×75, and 100×300 (ratio 1/3) becomes 50×150.
    if (size.width() > kThermalPictureSide || size.height() > kThermalPictureSide) {
        const double ratio = size.width() / size.height();
        converter.setTargetSize(ratio <= 1 ? QSizeF(kThermalPictureSide * ratio, kThermalPictureSide)
                                           : QSizeF(kThermalPictureSide, kThermalPictureSide / ratio));
    }
    const std::optional<QByteArray> bitmap = converter.imageData();
    if (!bitmap)
        return;
    // The GW header carries the converter's bytes per row and height, followed by the bitmap and a
    // newline.
    QByteArray data = tolvane::windows1252Data(
        QStringLiteral("GW14,360,%1,%2\n").arg(converter.bytesPerRow()).arg(converter.height()));
    data += *bitmap;
    data += '\n';
    const QVariantMap plist{{QStringLiteral("data"), data},
                            {QStringLiteral("width"), QString::number(converter.width() + 20)}};
    writePropertyListFile(plistPath, plist, PropertyListFormat::Xml);
}

void MasterController::deleteFromAddressImageForNickname(const QString &nickname)
{
    for (const QString &path : {imagePathForNickname(nickname), imagePlistPathForNickname(nickname)}) {
        const QFileInfo info(path);
        // Empty paths, missing files and directories are skipped, so deleting for a nickname
        // without pictures does nothing.
        if (!path.isEmpty() && info.exists() && !info.isDir())
            QFile::remove(path);
    }
}

void MasterController::upgradeReturnAddressImage(bool usedFromAddressImage)
{
    UserDefaults &d = defaults();
    const QVariant lastRun = d.objectForKey(QVLastRunKey);
    // Runs only when the last-run value is missing or at most 42, and only if the old setting used
    // a picture.
    if (lastRun.isValid() && longLongValue(lastRun.toString()) > 42)
        return;
    if (!usedFromAddressImage)
        return;
    const QVariant chosenValue = d.objectForKey(QVFromAddressDefaultsKey);
    if (!chosenValue.isValid())
        return;
    const QString chosen = chosenValue.toString();
    QString nickname;
    // The special sources use their own keys as nicknames. A listed choice must be in range in
    // both lists, or nothing is moved.
    if (chosen == kMe || chosen == kTolvane) {
        nickname = chosen;
    } else {
        const std::optional<qsizetype> index = listIndex(chosen);
        const QStringList names = fromNames();
        if (!index || *index >= names.size() || *index >= fromValues().size())
            return;
        nickname = names.at(*index);
    }
    const QString folder = applicationSupportDirectory();
    if (folder.isEmpty())
        return;
    // Without the old picture there is nothing to move (and nothing of the
    // nickname's is deleted).
    const QImage image(QDir(folder).filePath(QStringLiteral("returnGraphic.tiff")));
    if (image.isNull())
        return;
    // The old returnGraphic.tiff is copied into the chosen source's files and is not removed.
    saveFromAddressImage(image, nickname);
    // Refreshed so the use flag and image path point at the newly written file.
    updateFromAddress();
}
