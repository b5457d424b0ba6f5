// The shell's shared facilities of the application delegate: information
// alerts, the automation flag, the progress panel and the help overlays.
#include "app/shell/QVXController.h"

#include "platform/Bundle.h"
#include "platform/Dialogs.h"
#include "platform/FormatText.h"
#include "platform/UserDefaults.h"

#include <QDebug>

namespace {

// The overlay of the piece-size help sits this far left of and below the
// pop-up's corner (points).
constexpr double kPieceSizeOverlayLeft = 351;
constexpr double kPieceSizeOverlayDown = 160;
// The fade: 50 steps 0.01 s apart, the overlay let go after 0.5 s and closed
// after 0.6 s.
constexpr int kFadeSteps = 50;
// Step i runs at 0.01·i s with alpha 1 − 2·0.01·i, so the last step (i = 49, at 0.49 s) sets 0.02,
// just before the detach at 0.5 s.
constexpr double kFadeStepSeconds = 0.01;
constexpr double kFadeDetachSeconds = 0.5;
constexpr double kFadeCloseSeconds = 0.6;

// Gives an empty string when the key's entry is not a map or the field is not a string;
// infoAlertForKey treats either as a missing alert.
QString textAt(const QVariantMap &alerts, const QString &key, const QString &field)
{
    const QVariant entry = alerts.value(key);
    if (entry.typeId() != QMetaType::QVariantMap)
        return QString();
    const QVariant text = entry.toMap().value(field);
    return text.typeId() == QMetaType::QString ? text.toString() : QString();
}

} // namespace

// ---- Alerts -----------------------------------------------------------------

int QVXController::infoAlertForKey(const QString &key, const QString &defaultButton, const QString &alternateButton,
                                   bool remindBox, const QVariantList &arguments)
{
    // Automation, or a key already set true by an earlier checked remind box, answers 1 without
    // showing anything.
    if (isAutomation())
        return 1;
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    if (defaults.boolForKey(key))
        return 1;
    // The alert list is read once and kept; if it is missing or not a map, nothing is kept, the
    // call answers -2, and the next call reads it again.
    if (!m_infoAlerts) {
        QString error;
        const std::optional<QVariant> list = Bundle::propertyListForResource(QStringLiteral("InfoAlerts"), &error);
        if (!list || list->typeId() != QMetaType::QVariantMap) {
            qWarning("no alerts");
            return -2;
        }
        m_infoAlerts = list->toMap();
    }
    const QString title = textAt(*m_infoAlerts, key, QStringLiteral("title"));
    const QString bodyFormat = textAt(*m_infoAlerts, key, QStringLiteral("body"));
    if (title.isEmpty() || bodyFormat.isEmpty())
        return -2;
    Alert alert = alertWithText(title, formatWithArguments(bodyFormat, arguments));
    // The default button answers 1. With no alternate button, cancelling also counts as 1; with
    // one, the alternate and cancelling both answer 0.
    alert.buttons = {{defaultButton, 1}};
    alert.cancelAnswer = 1;
    if (!alternateButton.isEmpty()) {
        alert.buttons.append({alternateButton, 0});
        alert.cancelAnswer = 0;
    }
    alert.showsSuppressionButton = remindBox;
    const AlertOutcome outcome = runAlertWithSuppression(alert);
    // The key is stored only for a checked box together with the default button, so choosing the
    // alternate with the box checked leaves the alert to show again.
    if (remindBox && outcome.suppressionChecked && outcome.answer == 1)
        defaults.setBool(true, key);
    return outcome.answer;
}

// ---- Automation -------------------------------------------------------------

void QVXController::setAutomation(bool on) { setAutomationMode(on); }

bool QVXController::isAutomation() const { return isAutomationMode(); }

// ---- Progress panel ---------------------------------------------------------

void QVXController::setProgressTextString(const QString &text)
{
    // Without a panel the text is dropped; with one, the text is set and then the panel is shown.
    if (!m_progressPanel)
        return;
    m_progressPanel->setText(text);
    showProgressPanel();
}

void QVXController::showProgressPanel()
{
    // A panel already on screen is left alone: it is not centred or reordered again, and its
    // spinner is not restarted.
    if (!m_progressPanel || m_progressPanel->isVisible())
        return;
    if (!m_progressPanelCentred) {
        m_progressPanel->centreOnScreen();
        m_progressPanelCentred = true;
    }
    // An empty isApplicationActive hook counts as active; an inactive application gets the panel
    // above the main window without making it key.
    if (!m_hooks.isApplicationActive || m_hooks.isApplicationActive())
        m_progressPanel->orderFront(true);
    else
        m_progressPanel->orderAboveMainWindow();
    m_progressPanel->startSpinner();
}

std::optional<QString> QVXController::progressText() const
{
    if (!m_progressPanel || !m_progressPanel->isVisible())
        return std::nullopt;
    return m_progressPanel->shownText();
}

void QVXController::hideProgressPanel()
{
    if (!m_progressPanel)
        return;
    m_progressPanel->stopSpinner();
    m_progressPanel->orderOut();
}

// ---- Overlays ---------------------------------------------------------------

OverlayHost::OverlayId QVXController::openOverlay(const QString &image, const QPointF &topLeft)
{
    // The click handler needs the id that openOverlay only returns afterwards, so it reads it
    // through a shared pointer when the click comes.
    auto id = std::make_shared<OverlayHost::OverlayId>(0);
    *id = m_overlayHost->openOverlay(image, topLeft, guarded([this, id] { fadeOverlay(*id); }));
    // Clearing the flag lets the new overlay fade even though an earlier fade left it set.
    m_fading = false;
    return *id;
}

void QVXController::showOverlay()
{
    if (!m_overlayHost || !m_overlayHost->hasMainWindow())
        return;
    // An overlay that is still attached is faded instead, so a second request closes the help.
    if (const auto child = m_overlayHost->firstChildOverlay()) {
        fadeOverlay(*child);
        return;
    }
    const QString image = QStringLiteral("hoverthing");
    const QSizeF size = m_overlayHost->imageSize(image);
    const std::optional<QPointF> corner = m_overlayHost->pieceSizePopupBottomLeft();
    if (!corner) {
        // A main window without the pop-up: the overlay in its middle.
        const QRectF frame = m_overlayHost->mainWindowFrame().value_or(QRectF(QPointF(0, 0), size));
        openOverlay(image, frame.center() - QPointF(size.width() / 2, size.height() / 2));
        return;
    }
    // The overlay's bottom-left corner goes left of and below the pop-up's.
    const QPointF bottomLeft(corner->x() - kPieceSizeOverlayLeft, corner->y() + kPieceSizeOverlayDown);
    openOverlay(image, QPointF(bottomLeft.x(), bottomLeft.y() - size.height()));
}

void QVXController::showWebStoreOverlayBelow(const QRectF &viewOnScreen)
{
    if (!m_overlayHost || !m_overlayHost->hasMainWindow())
        return;
    const QString image = QStringLiteral("Introducing-Web-Stores");
    const QSizeF size = m_overlayHost->imageSize(image);
    // The middle of the view's bottom edge; the overlay's bottom-left corner
    // half the image's width to the left and the image's height plus the
    // view's height below it.
    const QPointF anchor(viewOnScreen.center().x(), viewOnScreen.bottom());
    // Example: a view at x 100, width 200, bottom 400, height 30 and an image 300×100 give an
    // anchor of (200, 400) and a bottom-left corner of (50, 530), so the top-left corner is (50,
    // 430).
    const QPointF bottomLeft(anchor.x() - size.width() / 2, anchor.y() + size.height() + viewOnScreen.height());
    openOverlay(image, QPointF(bottomLeft.x(), bottomLeft.y() - size.height()));
}

void QVXController::fadeOverlay(OverlayHost::OverlayId overlay)
{
    // Only one fade runs at a time. The flag stays set after the close, and only openOverlay
    // clears it. Without a scheduler the overlay never fades.
    if (m_fading || !m_overlayHost || !m_scheduler)
        return;
    m_fading = true;
    for (int i = 0; i < kFadeSteps; ++i) {
        const double delay = kFadeStepSeconds * i;
        const double alpha = 1.0 - 2.0 * delay;
        m_scheduler->callAfter(delay, guarded([this, overlay, alpha] {
                                   if (m_overlayHost)
                                       m_overlayHost->setOverlayAlpha(overlay, alpha);
                               }));
    }
    // Once detached, firstChildOverlay no longer finds the overlay, so showOverlay opens a new one
    // instead of fading this one; the window itself closes at 0.6 s.
    m_scheduler->callAfter(kFadeDetachSeconds, guarded([this, overlay] {
                               if (m_overlayHost)
                                   m_overlayHost->detachOverlay(overlay);
                           }));
    m_scheduler->callAfter(kFadeCloseSeconds, guarded([this, overlay] {
                               if (m_overlayHost)
                                   m_overlayHost->closeOverlay(overlay);
                           }));
}

QUrl QVXController::mailpieceDefinitionsURL()
{
    QString host = UserDefaults::standardUserDefaults().stringForKey(QVMacSupportHostKey);
    if (host.isEmpty())
        host = QStringLiteral("mac-support.tolvane.invalid");
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(QStringLiteral("/support/help/labels/mailpiece-definitions.html"));
    return url;
}

void QVXController::fadeOverlayWithLink(OverlayHost::OverlayId overlay)
{
    // With an empty openURL hook the overlay only fades.
    if (m_hooks.openURL)
        m_hooks.openURL(mailpieceDefinitionsURL());
    fadeOverlay(overlay);
}
