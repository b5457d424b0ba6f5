#pragma once
// The names of a Glimra document's fields, each spelled once: the entries a
// request gives (its root, its packages and their service dictionaries, its
// purchase) and the elements and the attribute its reply writes. The request
// reader (QVGlimraAutomation, QVPackageProcessor) and the reply writer
// (QVGlimraAutomation, GlimraReplyBudget.h) name a field only through this
// table. A reply field that repeats a request field (the ID, the reference,
// the description, the rubber stamps, the e-mail, the address, the weight,
// the amount) is the same entry, with both roles; a field of another meaning
// gets an entry and a spelling of its own, and the build fails when two
// entries are spelled alike (glimraFieldClash()).
//
// The spellings are those of stored documents and scripts: never change one.
// A numbered field is one entry whose name is followed by a digit, 1 to its
// count ("ToAddress1" … "ToAddress6", "CustomsWeight1" … "CustomsWeight5").
#include <QString>

#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <utility>

enum class GlimraField : int {
    // The elements of both documents.
    Glimra,
    Package,
    Purchase,
    // The request's root.
    Prompt,
    Test,
    OutputFile,
    QVTempNoPostage,
    QVPostageEnabled,
    QVAPOMismatchDetection,
    QVTestPrint,
    CallbackURL,
    CallbackMethod,
    // A purchase (and its reply).
    Amount,
    // A package: its class, size and weight.
    ID,
    MailClass,
    PackageType,
    FlatRate,
    OversizeRate,
    Width,
    Length,
    Depth,
    NonMachinable,
    WeightOz,
    BalloonRate,
    RetailIndicator,
    Value,
    DateAdvance,
    // The delivery address.
    ToCountry,
    ToAddress,
    ToName,
    ToCompany,
    ToAddressLine,
    ToCity,
    ToState,
    ToPostalCode,
    ToSMS,
    ToPhone,
    ToEMail,
    // The services and their dictionaries.
    Services,
    ExpressMailDeliveryOptions,
    PriorityMailExpressDeliveryOptions,
    USPSTracking,
    DeliveryConfirmation,
    SignatureConfirmation,
    InsuredMail,
    ReplyPostage,
    ExpressMailPremiumService,
    SundayDelivery,
    HolidayDelivery,
    PriorityMailExpress1030,
    AdultSignatureRequired,
    AdultSignatureRestricted,
    HoldForPickup,
    CertifiedMail,
    ReturnReceipt,
    RestrictedDelivery,
    SignatureWaiver,
    NoWeekendDelivery,
    NoHolidayDelivery,
    SignatureRequired,
    SaturdayDelivery,
    Stealth,
    // The shipment's texts.
    CostCenter,
    Description,
    ReferenceID,
    RubberStamp1,
    RubberStamp2,
    OriginCountry,
    // Customs.
    CustomsFormType,
    CustomsCertify,
    ContentsType,
    ContentsTypeOther,
    CustomsComments,
    CustomsWeight,
    CustomsQuantity,
    CustomsValue,
    CustomsCountry,
    CustomsDescription,
    CustomsHTS,
    CustomsSigner,
    CustomsSendersCopy,
    LicenseNo,
    CertificateNo,
    InvoiceNo,
    AesItnExemption,
    // The return address.
    ReturnAddressNickname,
    ReturnAddress,
    ReturnAddressLine,
    ReturnAddressPhone,
    ReturnAddressEmail,
    // What only a reply writes.
    Status,
    PIC,
    RetailPostage,
    FinalPostage,
    Balance,
    PostageBalance,
    TransactionID,
    TransactionDateTime,
    PostmarkDate,
    Zone,
    InsuranceFee,
    CustomsNumber,
    FailureReason,
    LogError,
    SettlementNote,
};

// Where a name stands (a field may have several roles).
enum GlimraFieldRole : unsigned {
    kGlimraElement = 1u << 0,         // an element of its own: the root, a package, a purchase
    kGlimraRequestRoot = 1u << 1,     // an entry of a request's "Glimra"
    kGlimraRequestPackage = 1u << 2,  // an entry of a request's "Package" or of its service dictionaries
    kGlimraRequestPurchase = 1u << 3, // an entry of a request's "Purchase"
    kGlimraReplyAttribute = 1u << 4,  // the attribute of a reply's "Package"
    kGlimraReplySuccess = 1u << 5,    // a child of the "Package" of a package that succeeded
    kGlimraReplyFailure = 1u << 6,    // a child of the "Package" of a package that failed
    kGlimraReplyPurchase = 1u << 7,   // a child of a reply's "Purchase"
    kGlimraReplyNotice = 1u << 8,     // a child of the reply's root: a document refused or stopped
};
inline constexpr unsigned kGlimraRequestRoles = kGlimraRequestRoot | kGlimraRequestPackage | kGlimraRequestPurchase;
inline constexpr unsigned kGlimraReplyRoles =
    kGlimraReplyAttribute | kGlimraReplySuccess | kGlimraReplyFailure | kGlimraReplyPurchase | kGlimraReplyNotice;
inline constexpr unsigned kGlimraReplyPackage = kGlimraReplySuccess | kGlimraReplyFailure;

namespace glimra_detail {

constexpr std::size_t nameLength(const char *name)
{
    std::size_t length = 0;
    while (name[length] != '\0')
        ++length;
    return length;
}

} // namespace glimra_detail

struct GlimraFieldName {
    constexpr GlimraFieldName(GlimraField field, const char *name, unsigned roles, int numbered = 0)
        : field(field), name(name), length(glimra_detail::nameLength(name)), roles(roles), numbered(numbered)
    {}

    GlimraField field;
    const char *name;
    std::size_t length; // of the name, without a number
    unsigned roles;
    // 0: the name alone; n: the name followed by each of the digits 1 to n.
    int numbered;
};

inline constexpr GlimraFieldName kGlimraFieldNames[] = {
    {GlimraField::Glimra, "Glimra", kGlimraElement},
    {GlimraField::Package, "Package", kGlimraElement | kGlimraRequestRoot},
    {GlimraField::Purchase, "Purchase", kGlimraElement | kGlimraRequestRoot},
    {GlimraField::Prompt, "Prompt", kGlimraRequestRoot},
    {GlimraField::Test, "Test", kGlimraRequestRoot},
    {GlimraField::OutputFile, "OutputFile", kGlimraRequestRoot},
    {GlimraField::QVTempNoPostage, "QVTempNoPostage", kGlimraRequestRoot},
    {GlimraField::QVPostageEnabled, "QVPostageEnabled", kGlimraRequestRoot},
    {GlimraField::QVAPOMismatchDetection, "QVAPOMismatchDetection", kGlimraRequestRoot},
    {GlimraField::QVTestPrint, "QVTestPrint", kGlimraRequestRoot},
    {GlimraField::CallbackURL, "CallbackURL", kGlimraRequestRoot},
    {GlimraField::CallbackMethod, "CallbackMethod", kGlimraRequestRoot},
    {GlimraField::Amount, "Amount", kGlimraRequestPurchase | kGlimraReplyPurchase},
    {GlimraField::ID, "ID", kGlimraRequestPackage | kGlimraReplyAttribute},
    {GlimraField::MailClass, "MailClass", kGlimraRequestPackage},
    {GlimraField::PackageType, "PackageType", kGlimraRequestPackage},
    {GlimraField::FlatRate, "FlatRate", kGlimraRequestPackage},
    {GlimraField::OversizeRate, "OversizeRate", kGlimraRequestPackage},
    {GlimraField::Width, "Width", kGlimraRequestPackage},
    {GlimraField::Length, "Length", kGlimraRequestPackage},
    {GlimraField::Depth, "Depth", kGlimraRequestPackage},
    {GlimraField::NonMachinable, "NonMachinable", kGlimraRequestPackage},
    {GlimraField::WeightOz, "WeightOz", kGlimraRequestPackage | kGlimraReplyPackage},
    {GlimraField::BalloonRate, "BalloonRate", kGlimraRequestPackage},
    {GlimraField::RetailIndicator, "RetailIndicator", kGlimraRequestPackage},
    {GlimraField::Value, "Value", kGlimraRequestPackage},
    {GlimraField::DateAdvance, "DateAdvance", kGlimraRequestPackage},
    {GlimraField::ToCountry, "ToCountry", kGlimraRequestPackage},
    {GlimraField::ToAddress, "ToAddress", kGlimraRequestPackage | kGlimraReplySuccess},
    {GlimraField::ToName, "ToName", kGlimraRequestPackage | kGlimraReplySuccess},
    {GlimraField::ToCompany, "ToCompany", kGlimraRequestPackage},
    {GlimraField::ToAddressLine, "ToAddress", kGlimraRequestPackage, 6},
    {GlimraField::ToCity, "ToCity", kGlimraRequestPackage},
    {GlimraField::ToState, "ToState", kGlimraRequestPackage},
    {GlimraField::ToPostalCode, "ToPostalCode", kGlimraRequestPackage},
    {GlimraField::ToSMS, "ToSMS", kGlimraRequestPackage},
    {GlimraField::ToPhone, "ToPhone", kGlimraRequestPackage},
    {GlimraField::ToEMail, "ToEMail", kGlimraRequestPackage | kGlimraReplySuccess},
    {GlimraField::Services, "Services", kGlimraRequestPackage},
    {GlimraField::ExpressMailDeliveryOptions, "ExpressMailDeliveryOptions", kGlimraRequestPackage},
    {GlimraField::PriorityMailExpressDeliveryOptions, "PriorityMailExpressDeliveryOptions", kGlimraRequestPackage},
    {GlimraField::USPSTracking, "USPSTracking", kGlimraRequestPackage},
    {GlimraField::DeliveryConfirmation, "DeliveryConfirmation", kGlimraRequestPackage},
    {GlimraField::SignatureConfirmation, "SignatureConfirmation", kGlimraRequestPackage},
    {GlimraField::InsuredMail, "InsuredMail", kGlimraRequestPackage},
    {GlimraField::ReplyPostage, "ReplyPostage", kGlimraRequestPackage},
    {GlimraField::ExpressMailPremiumService, "ExpressMailPremiumService", kGlimraRequestPackage},
    {GlimraField::SundayDelivery, "SundayDelivery", kGlimraRequestPackage},
    {GlimraField::HolidayDelivery, "HolidayDelivery", kGlimraRequestPackage},
    {GlimraField::PriorityMailExpress1030, "PriorityMailExpress1030", kGlimraRequestPackage},
    {GlimraField::AdultSignatureRequired, "AdultSignatureRequired", kGlimraRequestPackage},
    {GlimraField::AdultSignatureRestricted, "AdultSignatureRestricted", kGlimraRequestPackage},
    {GlimraField::HoldForPickup, "HoldForPickup", kGlimraRequestPackage},
    {GlimraField::CertifiedMail, "CertifiedMail", kGlimraRequestPackage},
    {GlimraField::ReturnReceipt, "ReturnReceipt", kGlimraRequestPackage},
    {GlimraField::RestrictedDelivery, "RestrictedDelivery", kGlimraRequestPackage},
    {GlimraField::SignatureWaiver, "SignatureWaiver", kGlimraRequestPackage},
    {GlimraField::NoWeekendDelivery, "NoWeekendDelivery", kGlimraRequestPackage},
    {GlimraField::NoHolidayDelivery, "NoHolidayDelivery", kGlimraRequestPackage},
    {GlimraField::SignatureRequired, "SignatureRequired", kGlimraRequestPackage},
    {GlimraField::SaturdayDelivery, "SaturdayDelivery", kGlimraRequestPackage},
    {GlimraField::Stealth, "Stealth", kGlimraRequestPackage},
    {GlimraField::CostCenter, "CostCenter", kGlimraRequestPackage},
    {GlimraField::Description, "Description", kGlimraRequestPackage | kGlimraReplyPackage},
    {GlimraField::ReferenceID, "ReferenceID", kGlimraRequestPackage | kGlimraReplyPackage},
    {GlimraField::RubberStamp1, "RubberStamp1", kGlimraRequestPackage | kGlimraReplySuccess},
    {GlimraField::RubberStamp2, "RubberStamp2", kGlimraRequestPackage | kGlimraReplySuccess},
    {GlimraField::OriginCountry, "OriginCountry", kGlimraRequestPackage},
    {GlimraField::CustomsFormType, "CustomsFormType", kGlimraRequestPackage},
    {GlimraField::CustomsCertify, "CustomsCertify", kGlimraRequestPackage},
    {GlimraField::ContentsType, "ContentsType", kGlimraRequestPackage},
    {GlimraField::ContentsTypeOther, "ContentsTypeOther", kGlimraRequestPackage},
    {GlimraField::CustomsComments, "CustomsComments", kGlimraRequestPackage},
    {GlimraField::CustomsWeight, "CustomsWeight", kGlimraRequestPackage, 5},
    {GlimraField::CustomsQuantity, "CustomsQuantity", kGlimraRequestPackage, 5},
    {GlimraField::CustomsValue, "CustomsValue", kGlimraRequestPackage, 5},
    {GlimraField::CustomsCountry, "CustomsCountry", kGlimraRequestPackage, 5},
    {GlimraField::CustomsDescription, "CustomsDescription", kGlimraRequestPackage, 5},
    {GlimraField::CustomsHTS, "CustomsHTS", kGlimraRequestPackage, 5},
    {GlimraField::CustomsSigner, "CustomsSigner", kGlimraRequestPackage},
    {GlimraField::CustomsSendersCopy, "CustomsSendersCopy", kGlimraRequestPackage},
    {GlimraField::LicenseNo, "LicenseNo", kGlimraRequestPackage},
    {GlimraField::CertificateNo, "CertificateNo", kGlimraRequestPackage},
    {GlimraField::InvoiceNo, "InvoiceNo", kGlimraRequestPackage},
    {GlimraField::AesItnExemption, "AesItnExemption", kGlimraRequestPackage},
    {GlimraField::ReturnAddressNickname, "ReturnAddressNickname", kGlimraRequestPackage},
    {GlimraField::ReturnAddress, "ReturnAddress", kGlimraRequestPackage},
    {GlimraField::ReturnAddressLine, "ReturnAddress", kGlimraRequestPackage, 6},
    {GlimraField::ReturnAddressPhone, "ReturnAddressPhone", kGlimraRequestPackage},
    {GlimraField::ReturnAddressEmail, "ReturnAddressEmail", kGlimraRequestPackage},
    {GlimraField::Status, "Status", kGlimraReplyPackage | kGlimraReplyPurchase | kGlimraReplyNotice},
    {GlimraField::PIC, "PIC", kGlimraReplySuccess},
    {GlimraField::RetailPostage, "RetailPostage", kGlimraReplySuccess},
    {GlimraField::FinalPostage, "FinalPostage", kGlimraReplySuccess},
    {GlimraField::Balance, "Balance", kGlimraReplySuccess | kGlimraReplyPurchase},
    {GlimraField::PostageBalance, "PostageBalance", kGlimraReplySuccess},
    {GlimraField::TransactionID, "TransactionID", kGlimraReplySuccess},
    {GlimraField::TransactionDateTime, "TransactionDateTime", kGlimraReplySuccess},
    {GlimraField::PostmarkDate, "PostmarkDate", kGlimraReplySuccess},
    {GlimraField::Zone, "Zone", kGlimraReplySuccess},
    {GlimraField::InsuranceFee, "InsuranceFee", kGlimraReplySuccess},
    {GlimraField::CustomsNumber, "CustomsNumber", kGlimraReplySuccess},
    {GlimraField::FailureReason, "FailureReason", kGlimraReplyFailure | kGlimraReplyPurchase | kGlimraReplyNotice},
    {GlimraField::LogError, "LogError", kGlimraReplyPackage | kGlimraReplyPurchase},
    {GlimraField::SettlementNote, "SettlementNote", kGlimraReplyPurchase},
};
inline constexpr std::size_t kGlimraFieldCount = std::size(kGlimraFieldNames);

constexpr const GlimraFieldName &glimraFieldName(GlimraField field) { return kGlimraFieldNames[int(field)]; }

// The field's name as documents spell it; a numbered field's with its
// number (1 to its count).
const QString &glimraName(GlimraField field);
QString glimraName(GlimraField field, int number);
// The field of a name, with its number for a numbered one; nothing for a
// name that the table does not hold.
std::optional<std::pair<GlimraField, int>> glimraFieldOfName(const QString &name);

// Two spellings of the table that are the same name: the fields and their
// numbers (0 for a field that is not numbered).
struct GlimraFieldClash {
    GlimraField first;
    int firstNumber;
    GlimraField second;
    int secondNumber;
};

namespace glimra_detail {

// Whether entry a with number m is spelled as entry b with number n.
constexpr bool spelledAlike(const GlimraFieldName &a, int m, const GlimraFieldName &b, int n)
{
    const std::size_t length = a.length + (m > 0 ? 1 : 0);
    if (length != b.length + (n > 0 ? 1 : 0))
        return false;
    auto at = [](const GlimraFieldName &entry, int number, std::size_t index) {
        return index < entry.length ? entry.name[index] : char('0' + number);
    };
    for (std::size_t index = 0; index < length; ++index)
        if (at(a, m, index) != at(b, n, index))
            return false;
    return true;
}

} // namespace glimra_detail

// The first two spellings of `table` that are alike, or nothing. (Cheap
// enough for the compilers' limits on what a constant expression may take:
// only names that begin alike are compared.)
constexpr std::optional<GlimraFieldClash> glimraFieldClash(std::span<const GlimraFieldName> table)
{
    const GlimraFieldName *entries = table.data();
    const std::size_t count = table.size();
    auto first = [](const GlimraFieldName &entry) { return entry.numbered > 0 ? 1 : 0; };
    for (const GlimraFieldName *a = entries; a != entries + count; ++a) {
        for (const GlimraFieldName *b = a; b != entries + count; ++b) {
            if (a->length > 0 && b->length > 0 && a->name[0] != b->name[0])
                continue;
            for (int m = first(*a); m <= a->numbered; ++m)
                for (int n = first(*b); n <= b->numbered; ++n)
                    if ((a != b || m != n) && glimra_detail::spelledAlike(*a, m, *b, n))
                        return GlimraFieldClash{a->field, m, b->field, n};
        }
    }
    return std::nullopt;
}

// Whether each entry stands at the place of its field, and numbers at most
// one digit.
constexpr bool glimraFieldsInOrder(std::span<const GlimraFieldName> table)
{
    for (std::size_t index = 0; index < table.size(); ++index)
        if (int(table[index].field) != int(index) || table[index].numbered < 0 || table[index].numbered > 9)
            return false;
    return true;
}

static_assert(glimraFieldsInOrder(kGlimraFieldNames), "each field's entry stands at its place in the table");
static_assert(!glimraFieldClash(kGlimraFieldNames), "two fields of the Glimra table are spelled alike");
static_assert(int(GlimraField::SettlementNote) + 1 == int(kGlimraFieldCount), "every field has its entry");
