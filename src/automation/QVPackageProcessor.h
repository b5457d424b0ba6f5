#pragma once
// Package processing: one Glimra "Package" (its property-list form) applied
// to the main window's current shipment through the window's own operations,
// so that the window shows what a user would have entered by hand; then the
// delivery address is standardised. Nothing is printed here.
//
// The callers are the Glimra document processing, the "newShipment2" URL
// command and the web-store order import; all use the same element names.
// Every value is read as text (attributes and text-only child elements are
// alike, and trimmed); keywords compare ignoring case. Each package is a new
// piece: what names one piece alone (recipient, phone, e-mail, contents,
// customs, weight, reference, services, value; QVPieceFields.h) starts
// empty, and an absent element leaves what carries over (the description,
// the class, the user defaults…) as it is.
//
// Effects: the window's shipment, fields and Priority Mail Express check
// boxes; the saved return address "x-automation" (which stays selected); the
// user defaults QVConfirmationServiceDefaultsKey, QVUseInsuranceKey, QVUseStealthKey and
// QVPrintCustomsSendersCopyKey. A package that fails keeps the changes of the
// steps before the failure.
//
// Failure reasons (set through the environment): a text longer than a
// label holds (checked before anything changes), a weight that is not a
// number of ounces (zero, and anything under an ounce, is the class's
// lightest step), a scale that gave no reading, a piece heavier than the
// class's heaviest step (the reason then says the class's limit; a scale
// reading in interactive use shows it in an alert too, and the piece never
// falls back to the lightest step), a piece whose postage goes by weight
// and that gives none (after the rest of it was applied; the piece then
// waits for its weight, QVShipmentAwaitsWeightKey), an unknown
// destination country, a class
// not offered there for the piece, a package without a delivery address,
// and an address that cannot be standardised (what the address correction
// reports). Main thread only.
#include "automation/QVAutomationDefaultsKeys.h"
#include "automation/QVPieceFields.h"
#include "model/LabelTextLimits.h"
#include "printing/flow/QVUnweighedPiece.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "rates/QVRatesDefaultsKeys.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// The nickname of the return address that a package gives.
inline const QString QVAutomationReturnAddressNickname = QStringLiteral("x-automation");

// The failure texts of the package processing.
inline const QString QVPackageTooHeavyReason =
    QStringLiteral("Your package is too heavy for the selected rate class and mailpiece type. Please choose an "
                   "alternate rate class or mailpiece.");
// QVPackageUnweighedReason: printing/flow/QVUnweighedPiece.h.

struct QVPackageEnvironment {
    std::function<std::shared_ptr<QVMainWindowHost>()> window;
    std::function<std::shared_ptr<QVPrintFlowHost>()> delegate;
    // The USB scale in whole ounces; nothing when no scale answered.
    std::function<std::optional<int>()> scaleOunces;
    // Whether the account may use the piece size.
    std::function<bool(const QString &size)> allowedSize;
    std::function<void(const QString &reason)> setFailureReason;

    // The program's: the registered main window and delegate, the USB scale,
    // the account-information client.
    static QVPackageEnvironment program(std::function<void(const QString &)> setFailureReason);
};

class QVPackageProcessor
{
public:
    explicit QVPackageProcessor(QVPackageEnvironment environment);

    // Applies the package as a new piece (QVPieceFields.h: what it leaves
    // out is empty, never the last piece's; `start` says whether the
    // document's cost centre and rubber stamps carry over); true when it was
    // applied and its delivery address standardised.
    bool processPackage(const QVariantMap &package, QVPieceStart start = QVPieceStart::Alone);
    // The package's weight in whole ounces as read from "WeightOz" (rounded
    // up); 0 at the start of every package and without a weight.
    int packageWeight() const { return m_weight; }

    // What a label can hold of a package's texts: a line of an address
    // element ("To…", "ReturnAddress…"), the lines of one such element, and
    // any other element's text (model/LabelTextLimits.h).
    static constexpr qsizetype kMaximumLineCharacters = QVLabelMaximumLineCharacters;
    static constexpr qsizetype kMaximumAddressLines = QVLabelMaximumAddressLines;
    static constexpr qsizetype kMaximumFieldCharacters = QVLabelMaximumFieldCharacters;
    // Why the package's texts do not fit a label (the element named, its
    // length and the limit), or nothing when they fit. processPackage()
    // refuses such a package before it changes anything.
    static std::optional<QString> fieldLengthRefusal(const QVariantMap &package);

    // The two tables: upper-cased "MailClass" to rate-class name,
    // upper-cased "PackageType" to piece size.
    static const QVariantMap &XML_mailClassMap();
    static const QVariantMap &XML_mailpieceSizeMap();

private:
    struct Run;
    QVPackageEnvironment m_env;
    int m_weight = 0;
};
