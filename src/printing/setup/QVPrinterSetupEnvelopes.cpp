// The set-up window's envelope tab: the check boxes and the four choices of
// the envelope feed, and the picture of the envelope in the feed.
#include "printing/setup/QVPrinterSetupController.h"

#include "barcodes/indicia/QVIndiciaDefaultsKeys.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintingDefaultsKeys.h"

namespace {

UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

// The word of a choice's tag in the picture's name; nothing for a tag
// outside the list.
QString word(const QStringList &words, int tag) { return tag >= 0 && tag < words.size() ? words.at(tag) : QString(); }

} // namespace

// Joins the word of each tag with hyphens in the order feed, direction, facing, tray; a tag
// outside its list adds an empty word, so the hyphens stay. Example: feed 1, direction 0, facing
// 0, tray 1 and no return address give "center-lef-up-front-noreturn", while facing 1 never gets
// the suffix.
QString QVPrinterSetupController::envelopePictureName(int feed, int direction, int facing, int tray,
                                                      bool printReturnAddress)
{
    QString name = word({QStringLiteral("left"), QStringLiteral("center"), QStringLiteral("right")}, feed) +
        QLatin1Char('-') + word({QStringLiteral("lef"), QStringLiteral("ref")}, direction) + QLatin1Char('-') +
        word({QStringLiteral("up"), QStringLiteral("down")}, facing) + QLatin1Char('-') +
        word({QStringLiteral("top"), QStringLiteral("front")}, tray);
    // Facing up without a return address shows the plain envelope.
    if (facing == 0 && !printReturnAddress)
        name += QStringLiteral("-noreturn");
    return name;
}

// Reads all seven envelope settings from the user defaults into the controls and derives the
// picture name from those same values, so the picture always matches the stored choices after this
// runs; it emits nothing itself.
void QVPrinterSetupController::refreshEnvelopeControls()
{
    QVPrinterSetupControls &c = m_controls;
    c.envelopePrintReturnAddress = defaults().boolForKey(QVEnvelopePrintReturnAddressKey);
    c.envelopeGiantRotate = defaults().boolForKey(QVEnvelopeGiantRotateKey);
    c.envelopeAlignPostageLeft = defaults().boolForKey(QVEnvelopeAlignPostageLeftKey);
    c.envelopeFacing = int(defaults().integerForKey(QVEnvelopeFacingKey));
    c.envelopeTrayLocation = int(defaults().integerForKey(QVEnvelopeTrayLocationKey));
    c.envelopeDirection = int(defaults().integerForKey(QVEnvelopeDirectionKey));
    c.envelopeFeed = int(defaults().integerForKey(QVEnvelopeFeedKey));
    c.envelopePictureName = envelopePictureName(c.envelopeFeed, c.envelopeDirection, c.envelopeFacing,
                                                c.envelopeTrayLocation, c.envelopePrintReturnAddress);
}

// Each setter stores the new value and then rebuilds the controls through refreshControls instead
// of changing m_controls directly, so the stored defaults stay the only source of the shown state.
void QVPrinterSetupController::setEnvelopePrintReturnAddress(bool on)
{
    defaults().setBool(on, QVEnvelopePrintReturnAddressKey);
    refreshControls();
}

void QVPrinterSetupController::setEnvelopeGiantRotate(bool on)
{
    defaults().setBool(on, QVEnvelopeGiantRotateKey);
    refreshControls();
}

void QVPrinterSetupController::setEnvelopeAlignPostageLeft(bool on)
{
    defaults().setBool(on, QVEnvelopeAlignPostageLeftKey);
    refreshControls();
}

// Shared by the four popup setters below; the tag is stored as given, with no range check, and a
// tag outside a word list only shows as an empty word in the picture name.
void QVPrinterSetupController::setEnvelopeInteger(const QString &key, int tag)
{
    defaults().setInteger(tag, key);
    refreshControls();
}

void QVPrinterSetupController::setEnvelopeFacing(int tag) { setEnvelopeInteger(QVEnvelopeFacingKey, tag); }
void QVPrinterSetupController::setEnvelopeTrayLocation(int tag) { setEnvelopeInteger(QVEnvelopeTrayLocationKey, tag); }
void QVPrinterSetupController::setEnvelopeDirection(int tag) { setEnvelopeInteger(QVEnvelopeDirectionKey, tag); }
void QVPrinterSetupController::setEnvelopeFeed(int tag) { setEnvelopeInteger(QVEnvelopeFeedKey, tag); }

// Tab identifiers are one-based index strings, so "2" is the window's second tab. controlsChanged
// is emitted before windowShouldShow so the window has switched tabs before it is raised.
void QVPrinterSetupController::showEnvelopeSetup()
{
    m_controls.selectedTab = QStringLiteral("2");
    emit controlsChanged();
    emit windowShouldShow();
}

// Only records the tab and tells the window; unlike showEnvelopeSetup it never asks for the window
// to be shown.
void QVPrinterSetupController::selectTab(const QString &tab)
{
    m_controls.selectedTab = tab;
    emit controlsChanged();
}
