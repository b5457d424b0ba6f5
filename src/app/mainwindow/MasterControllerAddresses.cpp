// MasterController: the entry points that start a new shipment, the
// destination box (standardisation through the address-correction client,
// the inexact-match and error sheets, the destination setter, its status
// text and the vCard drag view), the batch preflight and the sheets of the
// main window.
#include "app/mainwindow/MasterController.h"

#include "app/shell/QVAppDefaultsKeys.h"
#include "model/ABAddressBook.h"
#include "model/QVAddressParsing.h"
#include "model/QVCountry.h"
#include "model/QVShipment.h"
#include "model/QVShipmentAwaitsWeight.h"
#include "model/StringAdditions.h"
#include "model/VCard.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "sources/QVAddressBookController.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kApplicationURLPrefix = QStringLiteral("tolvane://");
// A block of an outside e-mail program's settings pasted in place of an
// address begins with this tag (a setting; built in: the tag of the
// "x-eudora-setting" links); the program's published list of its settings
// is the page of the second setting (none built in: without it the alert
// offers no button to it).
const QString kEmailSettingsTagDefault = QStringLiteral("emailProgramSettingsTag");
const QString kEmailSettingsTagBuiltIn = QStringLiteral("<x-eudora-setting:");
const QString kEmailSettingsListDefault = QStringLiteral("emailProgramSettingsListURL");
// The outside map site's search page.
const QString kMapSearchURL = QStringLiteral("https://maps.google.com/maps");

// Answers of a sheet's buttons: the default button and the other one.
constexpr int kDefaultAnswer = 1;
constexpr int kAlternateAnswer = 0;

// The largest vCard file read as a new shipment.
constexpr qint64 kMaximumVCardFileSize = 16 * 1024 * 1024;

bool isASCII(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// The line in ASCII: letters decomposed and their combining marks dropped
// ("é" becomes "e"), then every character still outside ASCII lost ("?").
QString asciiLine(const QString &line)
{
    if (isASCII(line))
        return line;
    const QString decomposed = line.normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        if (c.isLowSurrogate())
            continue;
        result.append(c.unicode() < 0x80 ? c : QLatin1Char('?'));
    }
    return result;
}

// The primary value of a multi-value, else its last one; nothing when it
// holds none.
std::optional<QString> primaryOrLast(const ABMultiStringValue &values)
{
    if (values.isEmpty())
        return std::nullopt;
    qsizetype index = values.primaryIndex();
    if (index < 0)
        index = values.count() - 1;
    const QString value = values.valueAtIndex(index);
    return value.isNull() ? QString(QLatin1String("")) : value;
}

// The card's value of a field for the recipient: its primary or last one,
// an empty text when the card holds none.
QString cardValue(const ABMultiStringValue &values)
{
    return primaryOrLast(values).value_or(QString(QLatin1String("")));
}

bool isEmailProgramSettings(UserDefaults &defaults, const QString &typed)
{
    const QVariant stored = defaults.objectForKey(kEmailSettingsTagDefault);
    const QString tag = stored.isValid() ? stored.toString() : kEmailSettingsTagBuiltIn;
    return !tag.isEmpty() && typed.trimmed().startsWith(tag, Qt::CaseInsensitive);
}

void refuseEmailProgramSettings(UserDefaults &defaults)
{
    const QUrl list(defaults.stringForKey(kEmailSettingsListDefault), QUrl::StrictMode);
    const bool offersList =
        list.isValid() && (list.scheme() == QLatin1String("https") || list.scheme() == QLatin1String("http"));
    Alert alert = alertWithText(QStringLiteral("E-mail Program Settings Are Not Supported"),
                                QStringLiteral("The text in the address box holds settings of an e-mail program, not "
                                               "an address. Tolvane does not support such settings; enter the "
                                               "recipient's address instead."));
    alert.buttons = {{QStringLiteral("OK"), kDefaultAnswer}};
    alert.cancelAnswer = kDefaultAnswer;
    if (offersList)
        alert.buttons.append({QStringLiteral("Show Settings List"), kAlternateAnswer});
    if (runAlert(alert) == kAlternateAnswer && offersList)
        openUrl(list);
}

// The rate tables' reason why a piece abroad has no price (its class is not
// offered to the country, or it is too heavy for it); empty when they only
// hold no price for it.
QString noPriceReasonAbroad(const QVShipment &shipment, const QVCountry &country)
{
    // The class pricing takes: the piece's own when the country's list for
    // the size holds it, else the list's first.
    const QString size = shipment.objectForKey(QVUSPSShipmentSizeKey).toString();
    const QStringList classes = country.availableRateClassesForSize(size);
    QString name = shipment.objectForKey(QVUSPSShipmentRateClassKey).toString();
    if (!classes.contains(name)) {
        if (classes.isEmpty())
            return QString();
        name = classes.first();
    }
    const auto rateClass = QVUSPSIntlRateClass::intlRateWithName(name, country);
    if (!rateClass)
        return QString();
    QString error;
    rateClass->rateForWeightInOunces(qMax(1, weightInOunces(shipment).toInt()), size, false, false,
                                     shipment.shipCalendarDate(), nullptr, &error);
    return error == QLatin1String("Unknown GetIntlRate error") ? QString() : error;
}

} // namespace

// ---- Sheets on the main window ------------------------------------------------------

bool MasterController::hasAttachedSheet() const
{
    return m_sheet.has_value() || m_fromSheetOpen || (m_view && m_view->hasAttachedSheet());
}

void MasterController::beginSheet(const Alert &alert, std::function<void(int)> didEnd)
{
    m_sheet = PendingSheet{alert, std::move(didEnd)};
    if (m_view)
        m_view->sheetDidBegin();
}

void MasterController::tellAddressRefusal(const Alert &alert)
{
    // Automation shows no sheet: its caller is told the text.
    if (m_callerTellsAddressRefusals || m_env.shell->isAutomation()) {
        m_untoldAddressRefusal = alert.informativeText;
        return;
    }
    // A piece without a price is told in the sheet and kept for the caller
    // too: a document handed over in interactive use answers it as its
    // reason, where the correction's own verdict would only confirm the
    // address.
    if (alert.messageText == QLatin1String("No Price for This Piece"))
        m_untoldAddressRefusal = alert.informativeText;
    beginSheet(alert, [this](int answer) { validatedAddressSheetDidEnd(answer, std::nullopt); });
}

void MasterController::setCallerTellsAddressRefusals(bool on)
{
    m_callerTellsAddressRefusals = on;
    m_untoldAddressRefusal.clear();
}

void MasterController::endSheet(int answer)
{
    if (!m_sheet)
        return;
    const std::function<void(int)> didEnd = std::move(m_sheet->didEnd);
    m_sheet.reset();
    if (didEnd)
        didEnd(answer);
}

// ---- New shipments -------------------------------------------------------------------

void MasterController::newPackageWithAddressString(const QString &address, const std::optional<QString> &email,
                                                   const std::optional<QString> &phone,
                                                   const std::optional<QString> &description,
                                                   const std::optional<QString> &referenceID, bool focus)
{
    m_env.shell->showLabels();
    m_currentShipmentIsGo = false;
    if (focus) {
        if (m_view)
            m_view->commitEditing();
        m_form.makeFirstResponder(std::nullopt);
    }
    leaveBatchPrint();
    run(m_env.hooks.validateInsuranceCheckbox);
    setToAddress(QVAddress());
    FormField &box = m_form.field(FormControl::ToAddress);
    box.enabled = true;
    box.text = address;
    setToEmailAddressString(email);
    setToPhoneNumberString(phone);
    if (description)
        setCurrentShipmentProperty(*description, QVShipmentDescriptionKey);
    if (referenceID)
        setCurrentShipmentProperty(*referenceID, QVShipmentInvoiceNumberKey);
    windowUpdate();
    if (focus)
        m_form.makeFirstResponder(FormControl::ToAddress);
}

bool MasterController::newPackageWithVCard(const QByteArray &data)
{
    const std::optional<Person> person = personWithVCardRepresentation(data);
    if (!person)
        return false;
    newPackageWithPerson(*person);
    return true;
}

void MasterController::newPackageWithPerson(const Person &person)
{
    // The card is the whole recipient: one without an e-mail or a phone
    // clears the last recipient's.
    newPackageWithAddressString(qv_formattedAddressString(person), cardValue(person.emails()),
                                cardValue(person.phones()), std::nullopt, std::nullopt, true);
}

bool MasterController::processVCardFileAtURL(const QString &path)
{
    // A regular file only, read without blocking: a FIFO or a device named
    // by a link or the socket is refused unread. The user opened the file,
    // so a file that gives no contact says why instead of doing nothing.
    QString reason;
    std::optional<QByteArray> data = vCardFileData(path, &reason);
    if (data && data->size() > kMaximumVCardFileSize) {
        data.reset();
        reason = QStringLiteral("The file is too large.");
    }
    const std::optional<Person> person = data ? personWithVCardRepresentation(*data, &reason) : std::nullopt;
    if (!person) {
        runAlert(alertWithText(QStringLiteral("The contact could not be opened."),
                               QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), reason)));
        return false;
    }
    newPackageWithPerson(*person);
    return true;
}

void MasterController::newPackage()
{
    // A text still being typed belongs to the piece before: taken in now, it
    // is cleared with the rest instead of coming back into the new label
    // when the address box takes the keyboard.
    if (m_view)
        m_view->commitEditing();
    clearAllFields();
    // Nor does a new label keep the last piece's customs declaration: its
    // items, contents and signature would print on a form the user never
    // filled in for this piece. The next piece abroad asks for its own.
    for (const QString &key :
         {QVShipmentItemsKey, QVUSPSShipmentCustomsFormContentTypeKey,
          QVUSPSShipmentCustomsFormContentTypeOtherDescriptionKey, QVUSPSShipmentCustomsFormCommentsKey,
          QVUSPSShipmentCustomsFormSendersNameKey, QVUSPSShipmentCustomsFormAgreementKey,
          QVUSPSShipmentCustomsAESITNKey, QVUSPSShipmentCustomsBarcodeNumberKey})
        removeCurrentShipmentPropertyForKey(key);
    setCurrentShipmentProperty(QVUSPSShipmentNoCustomsFormType, QVUSPSShipmentCustomsFormTypeKey);
    run(m_env.hooks.deselectAddressBookTable);
    newPackageWithAddressString(QString(QLatin1String("")), QString(QLatin1String("")), QString(QLatin1String("")),
                                std::nullopt, std::nullopt, true);
    setPendingCallbackURL(QUrl());
}

void MasterController::setToAddressString(const QString &text)
{
    m_form.setText(FormControl::ToAddress, text);
    setToAddress(QVAddress());
}

void MasterController::setToPhoneNumberString(const std::optional<QString> &text)
{
    if (text)
        m_form.setText(FormControl::ToPhone, *text);
}

void MasterController::setToEmailAddressString(const std::optional<QString> &text)
{
    if (text)
        m_form.setText(FormControl::ToEmail, *text);
}

void MasterController::vCardDrag(const Person &person)
{
    // The dropped card replaced the recipient: its e-mail and phone, or
    // none, replace the last recipient's.
    setToEmailAddressString(cardValue(person.emails()));
    setToPhoneNumberString(cardValue(person.phones()));
}

void MasterController::mapIt()
{
    QUrl url(kMapSearchURL);
    url.setQuery(QStringLiteral("q=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(m_to.formattedAddressOnOneLineWithoutName())),
                 QUrl::StrictMode);
    openUrl(url);
}

void MasterController::addToAddressBook()
{
    if (!m_form.field(FormControl::DragView).enabled || hasAttachedSheet())
        return;
    const std::optional<Person> person = personWithVCardRepresentation(m_dragVCard);
    if (!person)
        return;
    QStringList names;
    for (const QString &part : {person->firstName(), person->middleName(), person->lastName()}) {
        if (!part.isEmpty())
            names.append(part);
    }
    Alert alert =
        alertWithText(QStringLiteral("Add %1 to your Address Book?").arg(names.join(QLatin1Char(' '))), QString());
    alert.buttons = {{QStringLiteral("OK"), kDefaultAnswer}, {QStringLiteral("Cancel"), kAlternateAnswer}};
    alert.cancelAnswer = kAlternateAnswer;
    beginSheet(alert, [person = *person](int answer) {
        if (answer == kDefaultAnswer)
            ABAddressBook::sharedAddressBook().addRecord(person);
    });
}

// ---- Batch mode --------------------------------------------------------------------------

// Entering and leaving batch mode: MasterControllerWeight.cpp.

bool MasterController::preflightBatch()
{
    if (m_currentShipment->shippable())
        return true;
    const auto isDomestic = [](const QVAddress &address) {
        QString country = address.country();
        country.remove(QRegularExpression(QStringLiteral("\\s")));
        return country.isEmpty() || QVCountry::isCountryStringUSA(country);
    };
    if (!m_batchAddresses.isEmpty()) {
        const bool firstDomestic = isDomestic(m_batchAddresses.first());
        for (const QVAddress &address : std::as_const(m_batchAddresses)) {
            if (isDomestic(address) != firstDomestic) {
                Alert alert = alertWithText(QStringLiteral("Invalid mix of domestic and international addresses"),
                                            QStringLiteral("All addresses in a batch print job must have the same "
                                                           "destination of either domestic or international "
                                                           "addresses."));
                beginSheet(alert, {});
                return false;
            }
        }
    }
    const bool wasAutomation = m_env.shell->isAutomation();
    m_env.shell->setAutomation(true);
    const bool standardized = !m_batchAddresses.isEmpty() &&
        standardizeAddressString(m_batchAddresses.first().formattedAddress(), true, false);
    m_env.shell->setAutomation(wasAutomation);
    if (standardized && m_currentShipment->shippable())
        return true;
    beginSheet(alertWithText(QStringLiteral("Address Verification Error"),
                             QStringLiteral("The first address in your batch could not be verified.")),
               {});
    return false;
}

// ---- The destination box -------------------------------------------------------------------

bool MasterController::standardizeTextBoxAddress(bool senderIsController)
{
    if (m_batchMode)
        return preflightBatch();
    return standardizeTextBoxAddress(senderIsController, false);
}

bool MasterController::standardizeTextBoxAddress(bool senderIsController, bool forPrinting)
{
    if (m_form.firstResponder == FormControl::ToAddress) {
        if (m_view)
            m_view->commitEditing();
        m_form.makeFirstResponder(std::nullopt);
    }
    return standardizeAddressString(m_form.text(FormControl::ToAddress), senderIsController, forPrinting);
}

bool MasterController::standardizeSuccess(bool forPrinting)
{
    if (!forPrinting)
        m_form.makeFirstResponder(FormControl::Weight);
    return true;
}

bool MasterController::standardizeAddressString(const QString &typed, bool senderIsController, bool forPrinting)
{
    m_untoldAddressRefusal.clear();
    // 1. Nothing typed.
    if (isEmptyString(typed)) {
        if (!senderIsController)
            runAlert(alertWithText(QStringLiteral("Empty Address"),
                                   QStringLiteral("You must enter a valid destination address.")));
        setToAddress(QVAddress());
        return false;
    }
    // 2. The destination as it stands.
    if (typed.trimmed() == m_to.formattedAddress())
        return true;
    // 3. An e-mail program's settings are no address.
    if (isEmailProgramSettings(defaults(), typed)) {
        refuseEmailProgramSettings(defaults());
        return false;
    }
    // 4. The program's own URLs go to its own handler (which asks first),
    // never to the desktop.
    if (typed.startsWith(kApplicationURLPrefix)) {
        const QUrl url(typed.trimmed(), QUrl::StrictMode);
        if (url.isValid()) {
            // The text itself: a URL's host (the command) loses its case.
            m_env.shell->handleApplicationURL(typed.trimmed());
            return true;
        }
    }

    UserDefaults &d = defaults();
    const bool uppercase = d.boolForKey(QVUppercaseAddressesDefaultsKey);
    const QString text = uppercase ? typed.toUpper() : typed;

    // 4. The lines.
    QStringList lines;
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("\\r\\n|[\\n\\r\\x{2028}\\x{2029}]")))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    if (lines.size() < 2)
        return false;

    // 5. ASCII lines; a Japanese destination must be ASCII already.
    const QString candidate = lines.last().toUpper();
    if (candidate == QStringLiteral("JAPAN")) {
        for (const QString &line : std::as_const(lines)) {
            if (!isASCII(line))
                return false;
        }
    } else {
        for (QString &line : lines)
            line = asciiLine(line);
    }

    // 6. International: the last line names a country.
    const std::optional<QVCountry> country = QVCountry::countryWithAnyName(candidate);
    const QString countryName = country ? country->rateName().toUpper() : QString();
    if (!countryName.isEmpty()) {
        QVAddress address;
        address.setCountry(countryName);
        lines.removeLast();
        if (!lines.isEmpty())
            address.setName(lines.takeFirst());
        address.setInternationalAddressLines(lines);
        addEmailAndPhoneToAddress(address);
        setCurrentShipmentProperty(false, QVUSPSShipmentReplyPostageKey);
        setToAddress(address);
        if (!m_currentShipment->shippable() && !awaitsWeight(*m_currentShipment)) {
            // The piece has no price to that country (the rate tables have
            // none for its class, size and weight): the user is told why the
            // address is refused rather than seeing only "Invalid".
            const QString reason = noPriceReasonAbroad(*m_currentShipment, *country);
            tellAddressRefusal(alertWithText(QStringLiteral("No Price for This Piece"),
                                             reason.isEmpty()
                                                 ? QStringLiteral("Tolvane knows no price for this piece to %1, so it "
                                                                  "cannot be mailed with postage from Tolvane. Choose "
                                                                  "another mailpiece or weight and verify the address "
                                                                  "again.")
                                                       .arg(countryName)
                                                 : QStringLiteral("Tolvane knows no price for this piece to %1: %2. It "
                                                                  "cannot be mailed with postage from Tolvane. Choose "
                                                                  "another mailpiece or weight and verify the address "
                                                                  "again.")
                                                       .arg(countryName, reason)));
            setToAddress(QVAddress());
            return false;
        }
        resetWeightMenuForNewRateClass();
        return standardizeSuccess(forPrinting);
    }

    // 7. Domestic: the address-correction service decides.
    if (!m_env.addressCorrection) {
        setToAddress(QVAddress());
        return false;
    }
    std::optional<QVAddress> result =
        m_env.addressCorrection->standardizedAddressWithString(lines.join(QLatin1Char('\n')), uppercase);
    QVAddress address = result.value_or(QVAddress());
    addEmailAndPhoneToAddress(address);
    const int code = int(longLongValue(m_env.addressCorrection->lastErrorCode()));
    const QString description = m_env.addressCorrection->lastErrorDescription();

    if (code == 31 || code == 32) {
        setToAddress(address);
        if (!m_currentShipment->shippable() && !awaitsWeight(*m_currentShipment)) {
            // The address is good (the box keeps it and says so) but the
            // piece has no price: the user is told why it cannot ship. (A
            // piece waiting for its weight is priced once it is weighed.)
            QString why = QStringLiteral("The address is valid, but Tolvane knows no price for this piece, so it "
                                         "cannot be mailed with postage from Tolvane.");
            const QString limit = m_form.text(FormControl::WeightLimit);
            if (!limit.isEmpty())
                why += QLatin1Char(' ') + limit + QLatin1Char('.');
            why += QStringLiteral(" Choose another mail class, mailpiece or weight.");
            tellAddressRefusal(alertWithText(QStringLiteral("No Price for This Piece"), why));
            return false;
        }
        return standardizeSuccess(forPrinting);
    }
    if (code == 22 || code == 25) {
        if (m_env.shell->isAutomation()) {
            setToAddress(address);
            return true;
        }
        Alert alert = alertWithText(
            QStringLiteral("Inexact Address Match"),
            QStringLiteral("Postal Service regulations require that all addresses be verified.\n\nThis address can "
                           "still be shipped to but Tolvane could not verify an exact address.\n\nError %1 - %2")
                .arg(code)
                .arg(description));
        alert.buttons = {{QStringLiteral("OK"), kDefaultAnswer}, {QStringLiteral("Edit Address"), kAlternateAnswer}};
        alert.cancelAnswer = kAlternateAnswer;
        const InexactMatchContext context{address, forPrinting, true};
        beginSheet(alert, [this, context](int answer) { validatedAddressSheetDidEnd(answer, context); });
        return true;
    }
    if (!m_env.shell->isAutomation()) {
        tellAddressRefusal(alertWithText(
            QStringLiteral("Address Verification Error"),
            QStringLiteral("Postal Service regulations require that all addresses be verified. You must correct "
                           "this address before you will be able to ship this package.\n\nError %1 - %2")
                .arg(code)
                .arg(description)));
    }
    setToAddress(QVAddress());
    return false;
}

void MasterController::validatedAddressSheetDidEnd(int answer, const std::optional<InexactMatchContext> &context)
{
    if (answer != kDefaultAnswer) {
        m_form.makeFirstResponder(FormControl::ToAddress, true);
        setToAddress(QVAddress());
        return;
    }
    if (!context)
        return;
    setToAddress(context->address);
    m_form.setText(FormControl::ToAddress, context->address.formattedAddress());
    if (context->printing) {
        std::weak_ptr<int> alive = m_alive;
        m_env.scheduler->callAfter(0, [this, alive] {
            if (!alive.expired())
                m_env.printing->printTheLabel();
        });
    } else if (context->focusRateWeight) {
        m_form.makeFirstResponder(FormControl::Weight);
    }
}

void MasterController::setToAddress(const QVAddress &address)
{
    m_to = address;
    setCurrentShipmentProperty(m_to.plist(), QVShipmentToAddressKey);
    setInternational(!m_to.isDomestic());

    const bool shippable = m_currentShipment->shippable();
    // An accepted address shows as the check gave it, priced or not, so that
    // its verdict stays visible and a later priced piece finds it unchanged.
    // (The drag view holds its card; it drags only while the piece can ship.)
    if (!m_to.formattedAddress().isEmpty()) {
        if (!m_batchMode)
            m_form.setText(FormControl::ToAddress, m_to.formattedAddress());
        m_dragVCard = vCardRepresentation(m_to);
    }
    if (shippable) {
        if (defaults().boolForKey(QVUseServiceStandardsKey))
            updateServiceStandards();
        else
            m_form.setText(FormControl::RateEstimated, QStringLiteral("--"));
    }
    setDragEnabled(shippable);
    m_form.setText(FormControl::ToAddressStatus, addressStatusStringForAddress(&address, shippable));
    refreshDestinationStatus();
    if (m_batchMode)
        setDragEnabled(false);
    if (m_to.isDomestic()) {
        setInternationalMailToVisible(isEligibleForDomesticIntegratedCustomsForms(*m_currentShipment));
        resetWeightMenuForNewRateClass();
    }
    run(m_env.hooks.updateCharacterCountWarning);
}

void MasterController::refreshDestinationStatus()
{
    // Only for the destination the box shows: other text is unverified and
    // keeps "Invalid" until it is verified.
    const QString formatted = m_to.formattedAddress();
    if (m_batchMode || formatted.isEmpty() || m_form.text(FormControl::ToAddress) != formatted)
        return;
    const bool shippable = m_currentShipment->shippable();
    QString status = addressStatusStringForAddress(&m_to, true);
    if (!shippable) {
        // The address's own verdict stays; what keeps the piece from
        // shipping follows it.
        const QString limit = m_form.text(FormControl::WeightLimit);
        status += QStringLiteral(" — ") + (limit.isEmpty() ? QStringLiteral("no price for this piece") : limit);
    }
    m_form.setText(FormControl::ToAddressStatus, status);
    setDragEnabled(shippable);
}

QString MasterController::addressStatusStringForAddress(const QVAddress *address, bool valid) const
{
    if (!valid)
        return QStringLiteral("Invalid");
    const QString validText = QStringLiteral("Valid");
    if (isMilitaryMail(*m_currentShipment) || !address)
        return validText;
    const QString indicator = address->residentialIndicator();
    if (indicator == QStringLiteral("B"))
        return validText + QStringLiteral(", Business");
    if (indicator == QStringLiteral("R"))
        return validText + QStringLiteral(", Residential");
    return validText;
}

void MasterController::textDidChange()
{
    const QString text = m_form.text(FormControl::ToAddress);
    const QString formatted = m_to.formattedAddress();
    if (text != formatted) {
        m_form.setText(FormControl::ToAddressStatus, addressStatusStringForAddress(nullptr, false));
        setDragEnabled(false);
    } else if (!text.isEmpty() && !m_batchMode) {
        refreshDestinationStatus();
    }
    run(m_env.hooks.updateCharacterCountWarning);
}

void MasterController::setDestinationText(const QString &text)
{
    m_form.setText(FormControl::ToAddress, text);
    textDidChange();
}

QString MasterController::addressCorrectionErrorDescription() const
{
    return m_env.addressCorrection ? m_env.addressCorrection->lastErrorDescription() : QString();
}

bool MasterController::doCommandBySelector(TextCommand command, std::optional<MasterTextRange> selection)
{
    switch (command) {
    case TextCommand::InsertNewline: {
        // A line break in place of the selection, never the window's default
        // button.
        FormField &box = m_form.field(FormControl::ToAddress);
        const qsizetype size = box.text.size();
        const qsizetype start = selection ? std::clamp<qsizetype>(selection->start, 0, size) : size;
        const qsizetype length = selection ? std::clamp<qsizetype>(selection->length, 0, size - start) : 0;
        box.text.replace(start, length, QStringLiteral("\n"));
        textDidChange();
        return true;
    }
    case TextCommand::InsertTab: {
        std::weak_ptr<int> alive = m_alive;
        m_env.scheduler->callAfter(0, [this, alive] {
            if (!alive.expired())
                m_form.makeFirstResponder(FormControl::Weight);
        });
        return true;
    }
    case TextCommand::Other:
        break;
    }
    return false;
}
