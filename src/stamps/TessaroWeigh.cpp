/*
 * Carries out weighing in the stamp window's roll mode and drives the scale status line. weigh()
 * reads the scale once and picks a branch from the chosen stamp's class and size. It then either
 * selects a matching First-Class value through the controller, or fills a QVariantMap with a
 * title, a body and numbered buttons for the choice sheet. Offers map a weight in whole ounces to
 * catalogue tags, and only tags that the catalogue can price become buttons. Status text fades
 * through TessaroDelayedCalls, whose cancelAll lets each new text drop the pending steps of the
 * last one, and every visible change is reported through changed().
 */
#include "stamps/TessaroWeigh.h"

#include "devices/QVUSBScale.h"
#include "platform/Dialogs.h"
#include "platform/UserDefaults.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClass.h"
#include "rates/QVUSPSRateClassNames.h"
#include "services/QVServicesDefaultsKeys.h"
#include "stamps/TessaroController.h"
#include "stamps/TessaroTags.h"

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <cmath>

namespace {

// Sheet titles: kT1 is for letters over 3.5 oz. that still fit First-Class flats or packages, and
// kT2 is for pieces over 13 oz.
const QString kT1 = QStringLiteral("Your mailpiece weighs over 3.5 oz.");
const QString kT2 = QStringLiteral("Your mailpiece weighs over 13 oz.");
const QString kRateButtonsAndKeep = QStringLiteral(
    "Select a rate class from the buttons to the right. For Priority Mail Express or Priority Mail Flat Rate postage, "
    "you must use the appropriate USPS Flat Rate packaging.\n\nClick Keep Selected Rate to keep the postage amount "
    "selected prior to clicking Weigh.");
// The body for a letter between 3.5 and 13 oz. takes no argument, unlike kB2 and kB4, whose %1 is
// the product name.
const QString kB1 = QStringLiteral("USPS no longer classifies this mailpiece as a letter. Depending on the dimensions, "
                                   "this mailpiece is either a large envelope (flat) or a package.\n\n") +
    kRateButtonsAndKeep;
const QString kB2 = QStringLiteral("USPS does not allow First-Class postage for mailpieces at this weight.\n\n%1 "
                                   "supports printing Priority Mail Express or Priority Mail Flat Rate postage for "
                                   "mailpieces at this weight.\n\n") +
    kRateButtonsAndKeep;
// In this postcard body, %1 is the First-Class class name offered on its single button, letter or
// flat.
const QString kB3 = QStringLiteral("USPS does not allow Postcard rate postage for postcards weighing more than 1 "
                                   "oz.\n\nClick Use %1 from the buttons to the right.\n\nClick Keep Selected Rate to "
                                   "keep the postage amount selected prior to clicking Weigh.");
const QString kB4 = QStringLiteral(
    "USPS does not allow Postcard postage for mailpieces at this weight.\n\n%1 supports printing Priority Mail or "
    "Priority Mail Express postage for mailpieces at this weight.\n\nSelect a rate class from the buttons to the "
    "right. For Priority Mail or Priority Mail Express Flat Rate postage, you must use the appropriate USPS Flat Rate "
    "packaging.\n\nClick Keep Selected Rate to keep the postage amount selected prior to clicking Weigh.");

const QString kFirstClassLetter = QStringLiteral("First-Class Letter");
const QString kFirstClassFlat = QStringLiteral("First-Class Flat");

// An offer of the choice sheet: its title format ("%1" the price), class
// tag, icon and button tag.
struct Offer {
    QString title;
    int classTag;
    QString icon;
    int buttonTag;
};

// Tags grow with the whole ounces, so each weight has its own catalogue entry and sheet answer:
// for w = 5 the class tag is 124 and the button tag 3124.
Offer flatOffer(qint64 w)
{
    return {QStringLiteral("Use First-Class Flat ($%1)"), int(119 + w), QStringLiteral("popup_flat"), int(3119 + w)};
}
Offer packageOffer(qint64 w)
{
    return {QStringLiteral("Use First-Class Package ($%1)"), int(139 + w), QStringLiteral("popup_package"),
            int(4139 + w)};
}
// Flat Rate offers have fixed tags that are the same at every weight.
const Offer kPMEnvelope{QStringLiteral("Use Priority Mail Flat Rate Envelope ($%1)"), 203,
                        QStringLiteral("USPS_flatrate"), 5203};
const Offer kPMMediumBox{QStringLiteral("Use Priority Mail Medium Flat Rate Box ($%1)"), 202,
                         QStringLiteral("USPS_flatrate_box"), 6202};
const Offer kPMSmallBox{QStringLiteral("Use Priority Mail Small Flat Rate Box ($%1)"), 205,
                        QStringLiteral("Small_Flat_Rate-middle"), 8205};
const Offer kPMLargeBox{QStringLiteral("Use Priority Mail Large Flat Rate Box ($%1)"), 204,
                        QStringLiteral("USPS_flatrate_box_lrg"), 7204};
const Offer kPMEEnvelope{QStringLiteral("Use Priority Mail Express Flat Rate Envelope ($%1)"), 501,
                         QStringLiteral("USPS_flatrate_express2008"), 5501};
const Offer kPMEBox{QStringLiteral("Use Priority Mail Express Flat Rate Box ($%1)"), 503,
                    QStringLiteral("USPS_flatrate_box"), 6503};
Offer postcardLetterOffer(qint64 w)
{
    return {kFirstClassLetter + QStringLiteral(" ($%1)"), int(100 + w), QStringLiteral("popup_envelope"),
            int(2100 + w)};
}
// It has the same tags and icon as flatOffer; only the title differs.
Offer postcardFlatOffer(qint64 w)
{
    return {kFirstClassFlat + QStringLiteral(" ($%1)"), int(119 + w), QStringLiteral("popup_flat"), int(3119 + w)};
}

// The single OK button also serves as the cancel answer, and nothing is shown when dialogs() gives
// no provider.
void showAlert(const QString &message, const QString &informative)
{
    Alert alert = alertWithText(message, informative);
    alert.buttons = {{QStringLiteral("OK"), 1}};
    alert.cancelAnswer = 1;
    if (const auto shown = dialogs())
        shown->runAlert(alert);
}

class UsbScaleReader : public TessaroScaleReader
{
public:
    // A failed read is reported as no reading, and the third out-argument is not asked for.
    std::optional<TessaroScaleReading> read() override
    {
        int64_t whole = 0;
        int64_t status = 0;
        double raw = 0;
        if (!QVUSBScale::genericWeightDataValue(&whole, &status, nullptr, &raw))
            return std::nullopt;
        return TessaroScaleReading{raw, whole, status};
    }
};

class TimerDelayedCalls : public TessaroDelayedCalls
{
public:
    // This creates the first context object, which performAfterDelay needs before any timer can be
    // bound to it.
    TimerDelayedCalls() { cancelAll(); }
    void performAfterDelay(double seconds, std::function<void()> call) override
    {
        // Seconds are rounded to whole milliseconds, so 3.1 s becomes 3100 ms; because the timer
        // is bound to the context, destroying the context keeps the call from running.
        QTimer::singleShot(int(std::lround(seconds * 1000)), m_context.get(), std::move(call));
    }
    // The pending calls die with their context object.
    void cancelAll() override { m_context = std::make_unique<QObject>(); }

private:
    std::unique_ptr<QObject> m_context;
};

} // namespace

std::shared_ptr<TessaroScaleReader> usbScaleReader() { return std::make_shared<UsbScaleReader>(); }

std::unique_ptr<TessaroDelayedCalls> timerDelayedCalls() { return std::make_unique<TimerDelayedCalls>(); }

// ---- Weighing ------------------------------------------------------------------------

TessaroWeighing::TessaroWeighing(TessaroController &window)
    : m_window(window), m_reader(usbScaleReader()), m_calls(timerDelayedCalls())
{}

TessaroWeighing::~TessaroWeighing() = default;

void TessaroWeighing::setDelayedCalls(std::unique_ptr<TessaroDelayedCalls> calls)
{
    // The old scheduler's pending calls are dropped before it is replaced.
    if (m_calls)
        m_calls->cancelAll();
    m_calls = std::move(calls);
}

QString TessaroWeighing::productName()
{
    return UserDefaults::standardUserDefaults().boolForKey(QVKivoStampsVersionDefaultsKey)
        ? QStringLiteral("Kivo Stamps")
        : QStringLiteral("Zevavored Azozudu");
}

std::shared_ptr<TessaroDecisionTreeWindowController> TessaroWeighing::choiceSheet() const
{
    // A sheet that has been closed is reported as none, even though the last controller is still
    // held.
    return m_choiceSheet && m_choiceSheet->isShown() ? m_choiceSheet : nullptr;
}

void TessaroWeighing::weigh()
{
    // In any other mode this returns before reading the scale, so nothing changes.
    if (m_window.currentMode() != TessaroController::RollMode)
        return;

    const std::optional<TessaroScaleReading> reading = m_reader ? m_reader->read() : std::nullopt;
    if (!reading) {
        setScaleStatusString(QStringLiteral("Scale not connected."), true);
        return;
    }
    // Under zero, the alert is shown and the status line is cleared at once, with no fade.
    if (reading->status == UnderZeroStatus) {
        showAlert(QStringLiteral("Your scale is under zero."),
                  QStringLiteral("The scale must be reset to zero. Remove items from the scale and press the Tare "
                                 "button."));
        setScaleStatusString(QString(), false);
        return;
    }

    const double raw = reading->rawOunces;
    // Up to 15 whole ounces the weight is shown in ounces; above that it is split into pounds and
    // ounces, so raw 17.3 gives floor(17.3 / 16) = 1 lb and fmod = 1.3 oz.
    const QString weightText = reading->wholeOunces <= 15
        ? QString::asprintf("Weight: %.1f oz.", raw)
        : QString::asprintf("Weight: %lld lb %.1f oz.", static_cast<long long>(std::floor(raw / 16)),
                            std::fmod(raw, 16.0));
    // Every branch prices and tags by w, while raw is used only for boundary tests that a fraction
    // decides, such as 3.5 oz.
    const qint64 w = reading->wholeOunces == 0 ? 1 : reading->wholeOunces;

    const TessaroStamp request = m_window.kivoStampRequest();
    const QString product = productName();
    QList<Offer> offers;
    QString title;
    QString body;
    // Each branch either selects a value at once or sets title, body and offers, and a title left
    // empty means no sheet. Branches are tried in order, so the international check comes before
    // any size check.
    if (!request) {
        // Nothing chosen: nothing to advise.
    } else if (request->mailClass() == QVUSPSIntlFirstClassMailIntl) {
        if (w >= 2)
            showAlert(QStringLiteral("Your International mailpiece weighs over 1 oz."),
                      QStringLiteral("%1 does not support International postage for mailpieces over 1 oz.\n\nIf this "
                                     "mailpiece is not International, select a domestic mail class and click Weigh "
                                     "again.")
                          .arg(product));
    } else if (request->mailClass() == QVUSPSFirstClassMail && request->size() == QVUSPSLetterSize) {
        // w > 13 is tested before raw > 3.5, so raw 13.4 (w = 14) gets the over-13-oz. offers, and
        // only 3.5 < raw with w ≤ 13 gets the flat and package offers.
        if (raw >= 0 && raw <= 3.5) {
            selectFirstClassValue(w, QVUSPSLetterSize);
        } else if (w > 13) {
            title = kT2;
            body = kB2.arg(product);
            offers = {kPMEnvelope, kPMEEnvelope};
        } else if (raw > 3.5) {
            title = kT1;
            body = kB1;
            offers = {flatOffer(w), packageOffer(w), kPMEnvelope, kPMEEnvelope};
        }
    } else if (m_window.selectedMailpiece() == tessaro::FirstClassFlat) {
        if (raw >= 0 && raw <= 13) {
            selectFirstClassValue(w, QVUSPSLargeEnvelopeSize);
        } else {
            title = kT2;
            body = kB2.arg(product);
            offers = {kPMEnvelope, kPMMediumBox, kPMLargeBox, kPMEEnvelope, kPMEBox};
        }
    } else if (request->size() == QVUSPSRegularSize) {
        if (raw >= 0 && raw <= 13) {
            selectFirstClassValue(w, QVUSPSRegularSize);
        } else {
            title = kT2;
            body = kB2.arg(product);
            offers = {kPMEnvelope, kPMMediumBox, kPMSmallBox, kPMLargeBox, kPMEEnvelope, kPMEBox};
        }
    } else if (request->mailClass() == QVUSPSFirstClassMail && request->size() == QVUSPSPostcardSize) {
        // Up to 1 oz. a postcard keeps its rate and no sheet opens.
        const QString postcardTitle = QString::asprintf("Your mailpiece weighs %.1f oz.", raw);
        if (raw > 1 && raw <= 3.5) {
            title = postcardTitle;
            body = kB3.arg(kFirstClassLetter);
            offers = {postcardLetterOffer(w)};
        } else if (raw > 3.5 && raw <= 13) {
            title = postcardTitle;
            body = kB3.arg(kFirstClassFlat);
            offers = {postcardFlatOffer(w)};
        } else if (raw > 13) {
            title = kT2;
            body = kB4.arg(product);
            offers = {kPMEnvelope, kPMEEnvelope};
        }
    }

    // title is set only inside branches where request is not null, so request can be read for the
    // Keep button.
    if (!title.isEmpty()) {
        QVariantMap options{{QStringLiteral("title"), title}, {QStringLiteral("body"), body}};
        // Buttons are numbered from 1 over the offers that get a price, so a skipped offer leaves
        // no gap. No branch lists more than six offers, so they never reach button7, which is kept
        // for Keep Selected Rate.
        int button = 1;
        for (const Offer &offer : offers) {
            // A value the table cannot price is not offered.
            const TessaroStamp value = m_window.catalogue().requestForTag(offer.classTag);
            if (!value)
                continue;
            const QString key = QStringLiteral("button%1").arg(button++);
            options.insert(key + QStringLiteral("title"), offer.title.arg(value->twoDigitPostageString()));
            options.insert(key + QStringLiteral("icon"), offer.icon);
            options.insert(key + QStringLiteral("tag"), offer.buttonTag);
        }
        options.insert(QStringLiteral("button7title"),
                       QStringLiteral("Keep Selected Rate ($%1)").arg(request->twoDigitPostageString()));
        // The Keep button's tag is built from the current mailpiece and class item, so that answer
        // names the selection made before Weigh.
        options.insert(QStringLiteral("button7tag"),
                       tessaro::choiceTag(m_window.selectedMailpiece(), m_window.tagOfSelectedClassItem()));
        runChoiceSheet(options);
    }

    // The weight is shown with fade on every path past the under-zero check, including after an
    // alert or a sheet.
    setScaleStatusString(weightText, true);
}

void TessaroWeighing::selectFirstClassValue(qint64 ounces, const QString &size)
{
    // The weighed value is priced with the rates for the catalogue's current date, then matched by
    // equality against the window's requests; the first match in iteration order wins, and 0 is
    // used when none matches.
    const TessaroStamp weighed = QVRHOStampIndiciumRequest::stampRequestWithRate(
        QVUSPSFirstClassMail, quint32(ounces), size, true, QVUSPSRateClass::ratesForDate(m_window.catalogue().now()));
    int tag = 0;
    for (const auto &[key, value] : m_window.stampRequestsDictionary())
        if (value && weighed && *value == *weighed) {
            tag = key;
            break;
        }
    m_window.setMailpieceToTag(m_window.selectedMailpiece(), tag);
}

void TessaroWeighing::runChoiceSheet(const QVariantMap &options)
{
    m_lastOptions = options;
    // A new controller replaces the last one on each run, so choiceSheet() only reports the latest
    // sheet.
    m_choiceSheet = std::make_shared<TessaroDecisionTreeWindowController>(&m_window);
    // The width a push button with a mailpiece picture needs for the title.
    m_choiceSheet->runSheetOnWindow(options, [](const QString &title) {
        QPushButton probe(title);
        constexpr int side = TessaroDecisionTreeWindowController::IconSize;
        probe.setIconSize(QSize(side, side));
        // A blank pixmap of the icon size makes the button reserve icon space, so the measured
        // width includes the picture.
        probe.setIcon(QIcon(QPixmap(side, side)));
        return double(probe.sizeHint().width());
    });
    changed();
}

// ---- The status line ------------------------------------------------------------------

void TessaroWeighing::setScaleStatusString(const QString &text, bool fade)
{
    // Any fade still pending from an earlier text is cancelled first, so it cannot dim the new
    // text.
    m_calls->cancelAll();
    m_statusAlpha = 1;
    m_statusText = text;
    if (fade) {
        // Steps run every 0.1 s from 3.0 s to 4.9 s with alpha 1 - t / 2: step 0 gives 1, step 10
        // (4.0 s) gives 0.5 and step 19 gives 0.05, and the call at 5 s sets 0.
        for (int step = 0; step < 20; ++step) {
            const double t = step / 10.0;
            m_calls->performAfterDelay(3 + t, [this, t] { fadeScaleStatusToAlpha(1 - t / 2); });
        }
        m_calls->performAfterDelay(5, [this] { fadeScaleStatusToAlpha(0); });
    }
    changed();
}

void TessaroWeighing::fadeScaleStatusToAlpha(double alpha)
{
    m_statusAlpha = alpha;
    changed();
}

void TessaroWeighing::changed()
{
    // With no handler set, changes stay in the fields and are not announced.
    if (m_changed)
        m_changed();
}

// ---- The controller's part --------------------------------------------------------------

TessaroWeighing &TessaroController::weighing()
{
    // The object is created on first use, so a scale event before any weighing still reaches a
    // status line.
    if (!m_weighing)
        m_weighing = std::make_shared<TessaroWeighing>(*this);
    return *m_weighing;
}

void TessaroController::tessaroWeigh() { weighing().weigh(); }

void TessaroController::scaleWasAdded() { weighing().setScaleStatusString(QStringLiteral("Scale connected."), true); }

void TessaroController::scaleWasRemoved()
{
    weighing().setScaleStatusString(QStringLiteral("Scale disconnected."), true);
}
