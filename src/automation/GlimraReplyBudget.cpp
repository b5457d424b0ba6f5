/*
 * Bounds in advance how many bytes a Glimra reply can take, and cuts texts as the reply is
 * written. Three tables give each reply text its most characters; static_asserts check them at
 * build time against the roles in GlimraFieldNames.h. ofDocument() or ofWindow() makes one
 * package's budget from the text lengths its reply may echo, and bytes() turns that into the
 * package's worst case. documentBound() sums these over a document, carrying held lengths from
 * package to package in order.
 */
#include "automation/GlimraReplyBudget.h"

#include "automation/GlimraText.h"
#include "automation/QVPackageProcessor.h"
#include "model/QVAddress.h"
#include "model/QVShipment.h"
#include "model/XMLDocument.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "rates/QVShipmentUSPS.h"

#include <limits>
#include <memory>
#include <span>

namespace {

using F = GlimraField;

// Each text element a reply element may carry and its most characters. A
// package's text is carried by a success, a failure or both, as its field's
// roles say.
struct ReplyText {
    GlimraField field;
    qsizetype characters;
};
// An address holds at most kMaximumAddressLines lines, each counted at the line bound plus one
// byte for its newline.
constexpr qsizetype kLineCharacters = QVPackageProcessor::kMaximumLineCharacters;
constexpr qsizetype kFieldCharacters = QVPackageProcessor::kMaximumFieldCharacters;
constexpr qsizetype kAddressCharacters =
    QVPackageProcessor::kMaximumAddressLines * (QVPackageProcessor::kMaximumLineCharacters + 1);
// The build fails unless this table lists exactly the fields with a success or failure role, so a
// new reply field needs its bound here.
constexpr ReplyText kPackageTexts[] = {
    {F::Status, kLineCharacters},
    {F::PIC, kLineCharacters},
    {F::RetailPostage, kLineCharacters},
    {F::FinalPostage, kLineCharacters},
    {F::Balance, kLineCharacters},
    {F::PostageBalance, kLineCharacters},
    {F::TransactionID, kLineCharacters},
    {F::TransactionDateTime, kLineCharacters},
    {F::PostmarkDate, kLineCharacters},
    {F::ReferenceID, kFieldCharacters},
    {F::Description, kFieldCharacters},
    {F::WeightOz, kLineCharacters},
    {F::Zone, kLineCharacters},
    {F::InsuranceFee, kLineCharacters},
    {F::RubberStamp1, kFieldCharacters},
    {F::RubberStamp2, kFieldCharacters},
    {F::CustomsNumber, kLineCharacters},
    {F::ToEMail, kFieldCharacters},
    {F::ToAddress, kAddressCharacters},
    {F::ToName, kLineCharacters},
    {F::FailureReason, kFieldCharacters},
    // A text the program writes itself around the piece's number and the
    // log's reason (QVPrintFlow::keptBesideLogError).
    {F::LogError, 4 * kLineCharacters},
};
// SettlementNote comes up to kMaximumSettlementNotes times.
constexpr ReplyText kPurchaseTexts[] = {
    {F::Status, kLineCharacters},         {F::Balance, kLineCharacters},   {F::Amount, kFieldCharacters},
    {F::FailureReason, kFieldCharacters}, {F::LogError, kFieldCharacters}, {F::SettlementNote, kFieldCharacters},
};
// What ends the reply of a document stopped for its size or by a stop of
// the program.
constexpr ReplyText kStopTexts[] = {{F::Status, kLineCharacters}, {F::FailureReason, kFieldCharacters}};

// Whether the table bounds exactly the fields of those roles.
constexpr bool boundsFieldsOf(std::span<const ReplyText> table, unsigned roles)
{
    // A field must appear in the table exactly when it has one of the roles; a bound for a field
    // without them fails too.
    for (const GlimraFieldName &entry : kGlimraFieldNames) {
        bool bound = false;
        for (const ReplyText &text : table)
            bound = bound || text.field == entry.field;
        if (bound != ((entry.roles & roles) != 0))
            return false;
    }
    return true;
}
static_assert(boundsFieldsOf(kPackageTexts, kGlimraReplyPackage), "a package's reply field without a bound");
static_assert(boundsFieldsOf(kPurchaseTexts, kGlimraReplyPurchase), "a purchase's reply field without a bound");
static_assert(boundsFieldsOf(kStopTexts, kGlimraReplyNotice), "a notice's reply field without a bound");

// Only purchase and notice texts; package texts go through kPackageTexts and the budget.
std::span<const ReplyText> textsOf(unsigned role)
{
    if (role == kGlimraReplyPurchase)
        return kPurchaseTexts;
    Q_ASSERT(role == kGlimraReplyNotice);
    return kStopTexts;
}

qsizetype replyCharacters(std::span<const ReplyText> table, GlimraField field)
{
    for (const ReplyText &text : table)
        if (text.field == field)
            return text.characters;
    Q_ASSERT_X(false, "replyCharacters", "a reply text that no bound counts");
    return kLineCharacters;
}

// The table's names are ASCII, so their character count is their UTF-8 byte count; a number's
// digit is not included.
qint64 nameBytes(GlimraField field) { return qint64(glimraFieldName(field).length); }

// The text cut to `characters` (never inside a surrogate pair).
QString cutText(const QString &text, qsizetype characters)
{
    if (text.size() <= characters)
        return text;
    qsizetype length = characters;
    // "ab" followed by one surrogate pair is four units; cut to three, the last kept unit is a
    // high surrogate and goes too, leaving "ab".
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

// "<name>" text "</name>" at its longest, the text `characters` long.
qint64 textElementBytes(GlimraField field, qsizetype characters)
{
    // The 5 bytes are "<", ">", "</" and ">"; Status, 6 characters long, takes 17 bytes plus each
    // character at kBytesPerCharacter.
    return 2 * nameBytes(field) + 5 + qint64(characters) * QVGlimraReplyBudget::kBytesPerCharacter;
}

// "<Package ID=\"\">" and "</Package>"; "<Purchase>" and "</Purchase>".
qint64 packageFrameBytes() { return 2 * nameBytes(F::Package) + nameBytes(F::ID) + 9; }
// The name twice plus five bytes of brackets and slash, 21 in all; the package frame's 9 likewise
// covers brackets, space, '="' and the closing quote.
qint64 purchaseFrameBytes() { return 2 * nameBytes(F::Purchase) + 5; }

// Indexed by kReferenceID … kToName; heldTexts() reads only the first kHeldTexts of them, the
// texts carried from package to package.
constexpr GlimraField kEchoFields[] = {F::ReferenceID, F::Description, F::RubberStamp1, F::RubberStamp2,
                                       F::ToEMail,     F::ToAddress,   F::ToName};

qsizetype textLength(const QVariantMap &map, GlimraField field)
{
    return glimraText(map, field).value_or(QString()).size();
}

} // namespace

const QByteArray &QVGlimraReplyBudget::replyOpen()
{
    // The root's name comes from the field table, so its spelling lives in one place.
    static const QByteArray open =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + glimraName(F::Glimra).toLatin1() + '>';
    return open;
}

const QByteArray &QVGlimraReplyBudget::replyClose()
{
    static const QByteArray close = "</" + glimraName(F::Glimra).toLatin1() + ">\n";
    return close;
}

const QByteArray &QVGlimraReplyBudget::emptyReply()
{
    static const QByteArray empty =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + glimraName(F::Glimra).toLatin1() + "/>\n";
    return empty;
}

// The declaration, its newline and "<Glimra>" take 47 bytes, "</Glimra>" with its newline 10, so
// the frame is 57.
qint64 QVGlimraReplyBudget::frameBytes() { return qint64(replyOpen().size()) + qint64(replyClose().size()); }

// For a failure, ReferenceID and Description are bounded by the package's own texts. For a
// success, the echo fields are bounded by m_echoes, which may hold lengths from earlier packages
// or the window. No result exceeds the table's bound.
qsizetype QVGlimraReplyBudget::characters(GlimraField field, qsizetype bound, bool failed) const
{
    if (failed && field == F::ReferenceID)
        return qMin(bound, m_ownReferenceID);
    if (failed && field == F::Description)
        return qMin(bound, m_ownDescription);
    if (!failed)
        for (int echo = 0; echo < kEchoes; ++echo)
            if (field == kEchoFields[echo])
                return qMin(bound, m_echoes[echo]);
    return bound;
}

// Fields with both roles, such as Status, count in each shape, and only the larger shape is kept.
// Texts of 900 bytes on success and 300 on failure give the frame, the ID and 900.
qint64 QVGlimraReplyBudget::bytes() const
{
    qint64 longest = 0;
    for (const unsigned shape : {unsigned(kGlimraReplySuccess), unsigned(kGlimraReplyFailure)}) {
        qint64 texts = 0;
        for (const ReplyText &text : kPackageTexts)
            if (glimraFieldName(text.field).roles & shape)
                texts +=
                    textElementBytes(text.field, characters(text.field, text.characters, shape == kGlimraReplyFailure));
        longest = qMax(longest, texts);
    }
    return packageFrameBytes() + qint64(qMin(m_id, kFieldCharacters)) * kBytesPerAttributeCharacter + longest;
}

// A failure's text is cut to the table's bound; a success's to the same count bytes() used for
// that field.
void QVGlimraReplyBudget::addText(QVXMLNode &element, bool failed, GlimraField field, const QString &text) const
{
    const qsizetype bound = replyCharacters(kPackageTexts, field);
    element.addChildElement(glimraName(field), cutText(text, failed ? bound : characters(field, bound, false)));
}

// Cut to kFieldCharacters, the most ID characters bytes() counts.
void QVGlimraReplyBudget::setID(QVXMLNode &element, const QString &id)
{
    element.setAttribute(glimraName(F::ID), cutText(id, kFieldCharacters));
}

// Cut to the bound that purchaseBound() or stopNoticeBound() counted for that text.
QVXMLNode QVGlimraReplyBudget::addText(QVXMLNode &element, unsigned role, GlimraField field, const QString &text)
{
    return element.addChildElement(glimraName(field), cutText(text, replyCharacters(textsOf(role), field)));
}

QVGlimraReplyBudget QVGlimraReplyBudget::ofDocument(const QVariant &entry, HeldTexts &held)
{
    // An entry that is not a map reads as an empty package: its own lengths are zero and held
    // lengths stand in for its shipment texts.
    const QVariantMap package = entry.typeId() == QMetaType::QVariantMap ? entry.toMap() : QVariantMap();
    QVGlimraReplyBudget budget;
    budget.m_id = textLength(package, F::ID);
    budget.m_ownReferenceID = textLength(package, F::ReferenceID);
    budget.m_ownDescription = textLength(package, F::Description);
    // The e-mail field takes the package's text when it names one.
    if (package.contains(glimraName(F::ToEMail))) {
        budget.m_echoes[kToEMail] = textLength(package, F::ToEMail);
        // Held lengths only grow, so a text an earlier package left set is bounded by the longest
        // one seen.
        held[kToEMail] = qMax(held[kToEMail], budget.m_echoes[kToEMail]);
    } else {
        budget.m_echoes[kToEMail] = held[kToEMail];
    }
    // The shipment's texts are set after the service dictionaries joined
    // the package: a text given is set, another value removes it, none
    // leaves it.
    const QVariantMap merged = glimraPackageWithServices(package);
    for (const int echo : {kReferenceID, kDescription, kRubberStamp1, kRubberStamp2}) {
        const auto it = merged.constFind(glimraName(kEchoFields[echo]));
        // Absent or null keeps the held text, so its length stands. A text is counted trimmed and
        // raises the held length. A value of another type sets no length and leaves held
        // unchanged.
        if (it == merged.cend() || it->isNull()) {
            budget.m_echoes[echo] = held[echo];
        } else if (it->typeId() == QMetaType::QString) {
            budget.m_echoes[echo] = it->toString().trimmed().size();
            held[echo] = qMax(held[echo], budget.m_echoes[echo]);
        }
    }
    // The delivery address as the package gives it, its texts joined; its
    // standardised form may add a line (a ZIP+4 code, the country's name).
    // The recipient's name is one of its lines.
    qsizetype address = 0;
    qsizetype name = 0;
    // Every "To" key but e-mail, phone and SMS counts, with one separator byte, numbered lines
    // included. ToName "Ann" and ToCity "Rome" give 3+1+4+1 = 9, and a name bound of 4, the
    // longest trimmed line.
    for (auto it = package.cbegin(); it != package.cend(); ++it) {
        if (!it.key().startsWith(QLatin1String("To")) || it.key() == glimraName(F::ToEMail) ||
            it.key() == glimraName(F::ToPhone) || it.key() == glimraName(F::ToSMS))
            continue;
        if (const std::optional<QString> text = glimraText(package, it.key())) {
            address += text->size() + 1;
            for (const QString &line : text->split(QLatin1Char('\n')))
                name = qMax(name, line.trimmed().size());
        }
    }
    // One more line, at most kLineCharacters plus its newline, covers what standardisation may
    // add.
    budget.m_echoes[kToAddress] = address + kLineCharacters + 1;
    budget.m_echoes[kToName] = name;
    return budget;
}

// Uses the current shipment's exact text lengths rather than held maxima; without a shipment or
// window, those echoes keep their initial values.
QVGlimraReplyBudget QVGlimraReplyBudget::ofWindow(const QVariantMap &package, QVMainWindowHost *window)
{
    QVGlimraReplyBudget budget;
    budget.m_id = textLength(package, F::ID);
    budget.m_ownReferenceID = textLength(package, F::ReferenceID);
    budget.m_ownDescription = textLength(package, F::Description);
    const std::shared_ptr<QVShipment> shipment = window ? window->currentShipment() : nullptr;
    if (shipment) {
        budget.m_echoes[kReferenceID] = shipmentText(*shipment, QVShipmentInvoiceNumberKey).size();
        budget.m_echoes[kDescription] = shipmentText(*shipment, QVShipmentDescriptionKey).size();
        budget.m_echoes[kRubberStamp1] = shipmentText(*shipment, QVShipmentRubberStamp1Key).size();
        budget.m_echoes[kRubberStamp2] = shipmentText(*shipment, QVShipmentRubberStamp2Key).size();
        const QVAddress to = shipment->toAddress();
        budget.m_echoes[kToAddress] = to.formattedAddress().size();
        budget.m_echoes[kToName] = to.name().size();
    }
    if (window)
        budget.m_echoes[kToEMail] = window->toEmailAddressString().size();
    return budget;
}

QVGlimraReplyBudget::HeldTexts QVGlimraReplyBudget::heldTexts(const QVariantMap &held)
{
    HeldTexts lengths{};
    for (int echo = 0; echo < kHeldTexts; ++echo)
        lengths[echo] = held.value(glimraName(kEchoFields[echo])).toString().size();
    return lengths;
}

QVariantMap QVGlimraReplyBudget::windowHeldTexts(QVMainWindowHost *window)
{
    QVariantMap held;
    if (!window)
        return held;
    // The keys are the table's names, so heldTexts() reads these back; without a shipment only the
    // e-mail is held.
    if (const std::shared_ptr<QVShipment> shipment = window->currentShipment()) {
        held.insert(glimraName(F::ReferenceID), shipmentText(*shipment, QVShipmentInvoiceNumberKey));
        held.insert(glimraName(F::Description), shipmentText(*shipment, QVShipmentDescriptionKey));
        held.insert(glimraName(F::RubberStamp1), shipmentText(*shipment, QVShipmentRubberStamp1Key));
        held.insert(glimraName(F::RubberStamp2), shipmentText(*shipment, QVShipmentRubberStamp2Key));
    }
    held.insert(glimraName(F::ToEMail), window->toEmailAddressString());
    return held;
}

qint64 QVGlimraReplyBudget::packageBound(const QVariant &package, const QVariantMap &held)
{
    // The held lengths are a local copy, so what this package would hold for later ones is
    // discarded.
    HeldTexts texts = heldTexts(held);
    return ofDocument(package, texts).bytes();
}

qint64 QVGlimraReplyBudget::purchaseBound()
{
    // Every purchase text is counted at once, SettlementNote kMaximumSettlementNotes times, so any
    // subset a reply writes fits.
    qint64 bytes = purchaseFrameBytes();
    for (const ReplyText &text : kPurchaseTexts)
        bytes += textElementBytes(text.field, text.characters) *
            (text.field == F::SettlementNote ? qint64(kMaximumSettlementNotes) : qint64(1));
    return bytes;
}

qint64 QVGlimraReplyBudget::stopNoticeBound()
{
    // Only the two child elements, without the reply's frame.
    qint64 bytes = 0;
    for (const ReplyText &text : kStopTexts)
        bytes += textElementBytes(text.field, text.characters);
    return bytes;
}

QVGlimraReplyBudget::DocumentBound QVGlimraReplyBudget::documentBound(const QVariantMap &root, const QVariantMap &held,
                                                                      qint64 limit)
{
    DocumentBound bound;
    bound.bytes = frameBytes();
    // A purchase document is bounded by one purchase reply alone; its packages are not read.
    if (glimraIsPurchase(root)) {
        bound.largest = purchaseBound();
        bound.bytes += bound.largest;
        return bound;
    }
    HeldTexts texts = heldTexts(held);
    // Order matters because each package's held lengths feed the next. fitting counts packages
    // whose running total, frame included, is within limit; since the total only grows, they form
    // a leading run. Frame 57 and packages of 400, 500 and 300 against 1000 give 457, 957 and
    // 1257, so fitting is 2 and largest is 500.
    for (const QVariant &package : glimraPackages(root)) {
        const qint64 bytes = ofDocument(package, texts).bytes();
        bound.bytes += bytes;
        bound.largest = qMax(bound.largest, bytes);
        if (bound.bytes <= limit)
            ++bound.fitting;
    }
    return bound;
}

qint64 QVGlimraReplyBudget::replyBound(const QVariantMap &root, const QVariantMap &held)
{
    // With no real limit every package fits, and only the total is returned.
    return documentBound(root, held, std::numeric_limits<qint64>::max()).bytes;
}
