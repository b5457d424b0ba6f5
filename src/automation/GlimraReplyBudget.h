#pragma once
// The reply budget of a Glimra document: how many bytes of UTF-8 its reply
// may take, reckoned from what the document holds before anything of it is
// carried out, and counted again, package by package, as it runs
// (QVGlimraAutomation).
//
// Every text a reply element carries is cut to what a label holds
// (kMaximumFieldCharacters, an address kMaximumAddressLines lines of
// kMaximumLineCharacters, a number or date kMaximumLineCharacters; texts
// longer than that never print), at most kMaximumSettlementNotes settlement
// notes are told in a purchase's element (the rest go to the console), and
// libxml2 writes no character as more than kBytesPerCharacter bytes of UTF-8
// (kBytesPerAttributeCharacter in an attribute). Each reply field
// (GlimraFieldNames.h) has its bound in the tables of GlimraReplyBudget.cpp:
// a field that a reply element may carry and that has no bound there fails
// the build.
//
// A package's element is either a success or a failure, and is bounded by
// what the package holds (packageBound()): the texts the reply repeats of it
// ("ID"; a failure's "ReferenceID" and "Description"; a success's
// "ReferenceID", "Description", "RubberStamp1", "RubberStamp2", "ToEMail",
// "ToAddress" and "ToName", which the shipment holds as the package gave
// them, or as an earlier package or the window held them when it gave none)
// count at their length in the document, cut to the label's bound; the
// texts the program writes itself (status, numbers, dates, postage, the
// failure reason) count at their fixed bound. A purchase's element has a
// fixed bound (purchaseBound()), and so has the notice that ends a stopped
// document (stopNoticeBound()). A document's reply is its frame and its
// packages' elements added up (replyBound(), documentBound()).
//
// As a document runs, the budget of a package applied to the window
// (ofWindow()) counts what a success will repeat as the window now holds it
// (the address as standardised); the texts of its element are cut to what
// that budget counted (addText()), so an element never outgrows bytes().
#include "automation/GlimraFieldNames.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <array>

class QVMainWindowHost;
class QVXMLNode;

class QVGlimraReplyBudget
{
public:
    static constexpr qint64 kBytesPerCharacter = 5;          // "&" written "&amp;"
    static constexpr qint64 kBytesPerAttributeCharacter = 6; // '"' written "&quot;"
    static constexpr int kMaximumSettlementNotes = 32;
    // The notice of a document that a stop of the program ended names at
    // most this many packages by ID.
    static constexpr qsizetype kStopNoticeIDs = 10;

    // The reply's text before its elements and after them, and a reply
    // without elements (an empty root).
    static const QByteArray &replyOpen();
    static const QByteArray &replyClose();
    static const QByteArray &emptyReply();
    // The bytes of the reply's opening and closing.
    static qint64 frameBytes();

    // The most bytes of UTF-8 that the "Package" element of `package` (an
    // entry of a document's "Package"), one "Purchase" element, the notice
    // that ends a stopped document and the reply of the document `root` (the
    // "Glimra" dictionary) can take. `held` gives the texts the window holds
    // before the package (or the document) that a success repeats when the
    // package gives none of its own, by their reply names: "ReferenceID",
    // "Description", "RubberStamp1", "RubberStamp2" and "ToEMail" (none: a
    // fresh window). Within a document each such text counts at the longest
    // that the window or an earlier package gave.
    static qint64 packageBound(const QVariant &package, const QVariantMap &held = {});
    static qint64 purchaseBound();
    static qint64 stopNoticeBound();
    static qint64 replyBound(const QVariantMap &root, const QVariantMap &held = {});

    // A document's reply as reckoned before it is carried out: the whole
    // reply, its largest element, and how many of its first packages answer
    // within `limit`.
    struct DocumentBound {
        qint64 bytes = 0;
        qint64 largest = 0;
        qsizetype fitting = 0;
    };
    static DocumentBound documentBound(const QVariantMap &root, const QVariantMap &held, qint64 limit);
    // The texts a window holds that a success repeats when a package gives
    // none (the `held` of the bounds above).
    static QVariantMap windowHeldTexts(QVMainWindowHost *window);

    // The budget of `package` applied to the window: a success repeats what
    // the window's shipment and e-mail field now hold.
    static QVGlimraReplyBudget ofWindow(const QVariantMap &package, QVMainWindowHost *window);
    // The most bytes of this package's element: a success or a failure,
    // whichever is longer.
    qint64 bytes() const;
    // Adds the text as the child `field` of this package's element, cut to
    // what this budget counted of it (a success's) or to its bound (a
    // failure's). `field` must be one a package's element carries.
    void addText(QVXMLNode &element, bool failed, GlimraField field, const QString &text) const;
    // Sets the element's "ID" attribute, cut to its bound.
    static void setID(QVXMLNode &element, const QString &id);
    // Adds the text as the child `field` of a purchase's element
    // (kGlimraReplyPurchase) or of a stopped document's root
    // (kGlimraReplyNotice), cut to its bound; answers the child.
    static QVXMLNode addText(QVXMLNode &element, unsigned role, GlimraField field, const QString &text);

private:
    // The texts of a success that repeat what the window's shipment holds:
    // the package's own, or, when it gave none, what an earlier package or
    // the user left there. The first kHeldTexts stay from package to package.
    enum Echo { kReferenceID, kDescription, kRubberStamp1, kRubberStamp2, kToEMail, kToAddress, kToName, kEchoes };
    static constexpr int kHeldTexts = kToEMail + 1;
    using HeldTexts = std::array<qsizetype, kHeldTexts>;

    static HeldTexts heldTexts(const QVariantMap &held);
    // The budget of a package as its document gives it; `held` is what the
    // window holds when it gives none, and becomes what it may hold after it.
    static QVGlimraReplyBudget ofDocument(const QVariant &entry, HeldTexts &held);
    // How many characters the text `field` of this package's element may
    // take, as a success (failed false) or a failure.
    qsizetype characters(GlimraField field, qsizetype bound, bool failed) const;

    qsizetype m_id = 0;
    // A failure's "ReferenceID" and "Description" are the package's own.
    qsizetype m_ownReferenceID = 0;
    qsizetype m_ownDescription = 0;
    std::array<qsizetype, kEchoes> m_echoes{};
};
