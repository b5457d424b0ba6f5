/*
 * Defines the key constants of a shipment record and QVShipment, which keeps the record as a
 * QVariantMap of values by key and adds typed accessors, change notification and a pricing hook.
 * Reads go through objectForKey and containsKey, and stores through setObject or the quiet
 * variants. While a DestinationScope is open, the keys pricing reads are served from an array of
 * kept values (slots) found by the address of the key text, and the recipient is worked out once.
 * Each store writes the map, then the slot, then refreshes the scoped recipient, so all three
 * agree. setObject skips unchanged values, runs the registered pricer on request and then posts
 * QVShipmentDidChangeNotification.
 */
#include "model/QVShipment.h"

#include "model/DataAdditions.h"
#include "model/QVShipmentAwaitsWeight.h"
#include "model/StringAdditions.h"
#include "platform/NotificationCenter.h"
#include "platform/VariantKinds.h"

#include <QDebug>
#include <QHash>
#include <QLocale>

#include <array>
#include <iterator>

// The key constants of the shipment record (declared in the header). One
// object file makes them, instead of every file that includes the header.
const QString QVShipmentFromAddressKey = QStringLiteral("QVShipmentFromAddressKey");
const QString QVShipmentToAddressKey = QStringLiteral("QVShipmentToAddressKey");
const QString QVShipmentPrintDateKey = QStringLiteral("QVShipmentPrintDateKey");
const QString QVShipmentShipDateKey = QStringLiteral("QVShipmentShipDateKey");
const QString QVShipmentPriceKey = QStringLiteral("QVShipmentPriceKey");
const QString QVShipmentWeightUnitKey = QStringLiteral("QVShipmentWeightUnitKey");
const QString QVShipmentWeightNumberKey = QStringLiteral("QVShipmentWeightNumberKey");
const QString QVShipmentAwaitsWeightKey = QStringLiteral("QVShipmentAwaitsWeightKey");

// An absent key gives an invalid QVariant, which reads as false. A stored value goes through
// QVariant::toBool, not through flagValue below.
bool awaitsWeight(const QVShipment &shipment) { return shipment.objectForKey(QVShipmentAwaitsWeightKey).toBool(); }
const QString QVShipmentCarrierKey = QStringLiteral("QVShipmentCarrierKey");
const QString QVShipmentRectangularKey = QStringLiteral("QVShipmentRectangularKey");
const QString QVShipmentMeasurementUnitKey = QStringLiteral("QVShipmentMeasurementUnitKey");
const QString QVShipmentLengthMeasurementKey = QStringLiteral("QVShipmentLengthMeasurementKey");
const QString QVShipmentWidthMeasurementKey = QStringLiteral("QVShipmentWidthMeasurementKey");
const QString QVShipmentHeightMeasurementKey = QStringLiteral("QVShipmentHeightMeasurementKey");
const QString QVShipmentDeliveryStatusKey = QStringLiteral("QVShipmentDeliveryStatusKey");
const QString QVShipmentCostCenterKey = QStringLiteral("QVShipmentCostCenterKey");
const QString QVShipmentInvoiceNumberKey = QStringLiteral("QVShipmentInvoiceNumberKey");
const QString QVShipmentDescriptionKey = QStringLiteral("QVShipmentDescriptionKey");
const QString QVShipmentValueKey = QStringLiteral("QVShipmentValueKey");
const QString QVShipmentVoidKey = QStringLiteral("QVShipmentVoidKey");
const QString QVShipmentPurchaseRecordsKey = QStringLiteral("QVShipmentPurchaseRecordsKey");
const QString QVShipmentRubberStamp1Key = QStringLiteral("QVShipmentRubberStamp1Key");
const QString QVShipmentRubberStamp2Key = QStringLiteral("QVShipmentRubberStamp2Key");
const QString QVShipmentCountryOfOriginKey = QStringLiteral("QVShipmentCountryOfOriginKey");
const QString QVShipmentDeliveredStatus = QStringLiteral("QVShipmentDeliveredStatus");
const QString QVShipmentUndeliveredStatus = QStringLiteral("QVShipmentUndeliveredStatus");
const QString QVShipmentDeliveryExceptionStatus = QStringLiteral("QVShipmentDeliveryExceptionStatus");
const QString QVUSPSShipmentCustomsBarcodeNumberKey = QStringLiteral("QVUSPSShipmentCustomsBarcodeNumberKey");
const QString QVUSPSShipmentCustomsSDRValueKey = QStringLiteral("QVUSPSShipmentCustomsSDRValueKey");
const QString QVUSPSShipmentCustomsFormTypeKey = QStringLiteral("QVUSPSShipmentCustomsFormTypeKey");
const QString QVUSPSShipmentCustomsFormSendersNameKey = QStringLiteral("QVUSPSShipmentCustomsFormSendersNameKey");
const QString QVUSPSShipmentCustomsFormAgreementKey = QStringLiteral("QVUSPSShipmentCustomsFormAgreementKey");
const QString QVUSPSShipmentCustomsFormContentTypeKey = QStringLiteral("QVUSPSShipmentCustomsFormContentTypeKey");
const QString QVUSPSShipmentCustomsInvoiceNumberKey = QStringLiteral("QVUSPSShipmentCustomsInvoiceNumberKey");
const QString QVUSPSShipmentCustomsLicenseNumberKey = QStringLiteral("QVUSPSShipmentCustomsLicenseNumberKey");
const QString QVUSPSShipmentCustomsCertificateNumberKey = QStringLiteral("QVUSPSShipmentCustomsCertificateNumberKey");
const QString QVUSPSShipmentCustomsAESITNKey = QStringLiteral("QVUSPSShipmentCustomsAESITNKey");
const QString QVUSPSShipmentCustomsFormContentTypeOtherDescriptionKey =
    QStringLiteral("QVUSPSShipmentCustomsFormContentTypeOtherDescriptionKey");
const QString QVUSPSShipmentCustomsFormCommentsKey = QStringLiteral("QVUSPSShipmentCustomsFormCommentsKey");
const QString QVUSPSShipmentNoCustomsFormType = QStringLiteral("QVUSPSShipmentNoCustomsFormType");
const QString QVUSPSShipment2976FCMICustomsFormType = QStringLiteral("QVUSPSShipment2976FCMICustomsFormType");
const QString QVUSPSShipment2976PMICustomsFormType = QStringLiteral("QVUSPSShipment2976PMICustomsFormType");
const QString QVUSPSShipment2976APMICustomsFormType = QStringLiteral("QVUSPSShipment2976APMICustomsFormType");
const QString QVUSPSShipment2976AEMICustomsFormType = QStringLiteral("QVUSPSShipment2976AEMICustomsFormType");
const QString QVUSPSShipmentGEMCustomsFormType = QStringLiteral("QVUSPSShipmentGEMCustomsFormType");
const QString QVUSPSShipment2976CustomsFormType = QStringLiteral("QVUSPSShipment2976CustomsFormType");
const QString QVUSPSShipment2976ACustomsFormType = QStringLiteral("QVUSPSShipment2976ACustomsFormType");
const QString QVUSPSShipmentCustomsFormSampleContentType = QStringLiteral("Sample");
const QString QVUSPSShipmentCustomsFormGiftContentType = QStringLiteral("Gift");
const QString QVUSPSShipmentCustomsFormDocumentsContentType = QStringLiteral("Documents");
const QString QVUSPSShipmentCustomsFormOtherContentType = QStringLiteral("Other");
const QString QVUSPSShipmentCustomsFormMerchandiseContentType = QStringLiteral("Merchandise");
const QString QVUSPSShipmentCustomsFormReturnedGoodsContentType = QStringLiteral("Return");
const QString QVShipmentItemsKey = QStringLiteral("QVShipmentContentsKey");
const QString QVShipmentItemQuantityKey = QStringLiteral("QVShipmentItemQuantityKey");
const QString QVShipmentItemWeightUnitKey = QStringLiteral("QVShipmentItemWeightUnitKey");
const QString QVShipmentItemWeightNumberKey = QStringLiteral("QVShipmentItemWeightNumberKey");
const QString QVShipmentItemDescriptionKey = QStringLiteral("QVShipmentItemDescriptionKey");
const QString QVShipmentItemValueKey = QStringLiteral("QVShipmentItemValueKey");
const QString QVShipmentItemCountryOfOriginKey = QStringLiteral("QVShipmentItemCountryOfOriginKey");
const QString QVShipmentItemHSTariffNumberKey = QStringLiteral("QVShipmentItemHSTariffNumberKey");
const QString QVUSPSShipmentServiceStandardsKey = QStringLiteral("QVUSPSShipmentServiceStandardsKey");
const QString QVUSPSShipmentDeliveryDaysKey = QStringLiteral("QVUSPSShipmentDeliveryDaysKey");
const QString QVUSPSShipmentRateClassKey = QStringLiteral("QVUSPSShipmentRateClassKey");
const QString QVUSPSShipmentPostageKey = QStringLiteral("QVUSPSShipmentPostageKey");
const QString QVUSPSShipmentOriginalPostageKey = QStringLiteral("QVUSPSShipmentOriginalPostageKey");
const QString QVUSPSShipmentConfirmationServiceKey = QStringLiteral("QVUSPSShipmentConfirmationServiceKey");
const QString QVUSPSShipmentConfirmationServicePriceKey = QStringLiteral("QVUSPSShipmentConfirmationServicePriceKey");
const QString QVUSPSShipmentRateClassificationKey = QStringLiteral("QVUSPSShipmentRateClassificationKey");
const QString QVUSPSShipmentCubicPricingKey = QStringLiteral("QVUSPSShipmentCubicPricingKey");
const QString QVUSPSShipmentCubicTierKey = QStringLiteral("QVUSPSShipmentCubicTierKey");
const QString QVUSPSShipmentOptionalServicesKey = QStringLiteral("QVUSPSShipmentOptionalServicesKey");
const QString QVUSPSShipmentOptionalServicesPriceKey = QStringLiteral("QVUSPSShipmentOptionalServicesPriceKey");
const QString QVUSPSShipmentCashOnDeliveryAmountKey = QStringLiteral("QVUSPSShipmentCashOnDeliveryAmountKey");
const QString QVUSPSShipmentMailedFromZIP5Key = QStringLiteral("QVUSPSShipmentMailedFromZIP5Key");
const QString QVUSPSShipmentPICKey = QStringLiteral("QVUSPSShipmentPICKey");
const QString QVUSPSShipmentRDCKey = QStringLiteral("QVUSPSShipmentRDCKey");
const QString QVUSPSShipmentMailerIDKey = QStringLiteral("QVUSPSShipmentMailerIDKey");
const QString QVUSPSShipmentBarcodeNumberKey = QStringLiteral("QVUSPSShipmentBarcodeNumberKey");
const QString QVUSPSShipmentDisplayLabelNumberKey = QStringLiteral("QVUSPSShipmentDisplayLabelNumberKey");
const QString QVUSPSShipmentDisplayLabelBannerKey = QStringLiteral("QVUSPSShipmentDisplayLabelBannerKey");
const QString QVUSPSShipmentConfirmKey = QStringLiteral("QVUSPSShipmentConfirmKey");
const QString QVUSPSShipmentZoneKey = QStringLiteral("QVUSPSShipmentZoneKey");
const QString QVUSPSShipmentSizeKey = QStringLiteral("QVUSPSShipmentSizeKey");
const QString QVUSPSShipmentMachinableKey = QStringLiteral("QVUSPSShipmentMachinableKey");
const QString QVUSPSShipmentIntraBMCEligibleKey = QStringLiteral("QVUSPSShipmentIntraBMCEligibleKey");
const QString QVUSPSShipmentPostageEnabledKey = QStringLiteral("QVUSPSShipmentPostageEnabledKey");
const QString QVUSPSShipmentInsuranceTypeKey = QStringLiteral("QVUSPSShipmentInsuranceTypeKey");
const QString QVUSPSShipmentInsurancePriceKey = QStringLiteral("QVUSPSShipmentInsurancePriceKey");
const QString QVUSPSShipmentExpressMailOptionsKey = QStringLiteral("QVUSPSShipmentExpressMailOptionsKey");
const QString QVUSPSShipmentStealthPostageKey = QStringLiteral("QVUSPSShipmentStealthPostageKey");
const QString QVUSPSShipmentReplyPostageKey = QStringLiteral("QVUSPSShipmentReplyPostageKey");
const QString QVUSPSShipmentNoInsuranceType = QStringLiteral("0");
const QString QVUSPSShipmentUSPSInsuranceType = QStringLiteral("1");
const QString QVUSPSShipmentUPICInsuranceType = QStringLiteral("2");
const QString QVUSPSShipmentTolvaneInsuranceType = QStringLiteral("3");
const QString QVUSPSShipmentExpressMailSignatureRequiredKey =
    QStringLiteral("QVUSPSShipmentExpressMailSignatureRequiredKey");
const QString QVUSPSShipmentExpressMailSaturdayDeliveryKey =
    QStringLiteral("QVUSPSShipmentExpressMailSaturdayDeliveryKey");
const QString QVUSPSShipmentExpressMailSundayDeliveryKey = QStringLiteral("QVUSPSShipmentExpressMailSundayDeliveryKey");
const QString QVUSPSShipmentExpressMailHolidayDeliveryKey =
    QStringLiteral("QVUSPSShipmentExpressMailHolidayDeliveryKey");
const QString QVUSPSShipmentExpressMailWaiverOfSignatureOptionKey = QStringLiteral("WaiverOfSignature");
const QString QVUSPSShipmentExpressMailNoHolidayOptionKey = QStringLiteral("NoHoliday");
const QString QVUSPSShipmentExpressMailNoWeekendOptionKey = QStringLiteral("NoWeekend");
const QString QVUSPSShipmentRHOAccountKey = QStringLiteral("QVUSPSShipmentRHOAccountKey");
const QString QVUSPSShipmentRHOPieceCountKey = QStringLiteral("QVUSPSShipmentRHOPieceCountKey");
const QString QVUSPSShipmentRHODeviceIDKey = QStringLiteral("QVUSPSShipmentRHODeviceIDKey");
const QString QVUSPSShipmentRHOBalanceKey = QStringLiteral("QVUSPSShipmentRHOBalanceKey");
const QString QVUSPSShipmentRHOTessaroCountKey = QStringLiteral("QVUSPSShipmentRHOTessaroCountKey");
const QString QVUSPSShipmentRHOIndiciumDataKey = QStringLiteral("QVUSPSShipmentRHOIndiciumDataKey");
const QString QVUSPSShipmentRHOTransactionTypeKey = QStringLiteral("QVUSPSShipmentRHOTransactionTypeKey");
const QString QVUSPSShipmentRHOStampTransaction = QStringLiteral("Stamp");
const QString QVUSPSShipmentRHOCorrectionTransaction = QStringLiteral("Correction");
const QString QVUSPSShipmentRHOPurchaseTransaction = QStringLiteral("Purchase");
const QString QVUSPSShipmentRHOTessaroTransaction = QStringLiteral("Tessaro");
const QString QVUSPSShipmentOriginServerKey = QStringLiteral("QVUSPSShipmentOriginServerKey");
const QString QVUSPSShipmentOriginTolvane = QStringLiteral("QVUSPSShipmentOriginTolvane");
const QString QVUSPSShipmentOriginBriskoOne = QStringLiteral("QVUSPSShipmentOriginBriskoOne");
const QString QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey =
    QStringLiteral("QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey");
const QString QVUSPSShipmentRHOWebStoreIdKey = QStringLiteral("QVUSPSShipmentRHOWebStoreIdKey");
const QString QVUSPSShipmentRHOWebStoreNameKey = QStringLiteral("QVUSPSShipmentRHOWebStoreNameKey");
const QString QVShipmentDidChangeNotification = QStringLiteral("QVShipmentDidChangeNotification");
const QString QVUSPSCarrier = QStringLiteral("QVUSPSCarrier");

namespace {

// A function-local static is made on first use, so a pricer can be registered from any file's
// static setup without depending on the order in which files are initialised. It is one pricer
// shared by every shipment, and it is empty until setPricer is called.
std::shared_ptr<QVShipmentPricer> &registeredPricer()
{
    static std::shared_ptr<QVShipmentPricer> pricer;
    return pricer;
}

// The boolean value of a stored flag: a text reads as "YES"/"true"/"1".
bool flagValue(const QVariant &value)
{
    // An absent key reads as false.
    if (!value.isValid())
        return false;
    if (value.typeId() == QMetaType::QString)
        return boolValue(value.toString());
    return value.toBool();
}

// The same decimal in every respect (sign, digits and exponent, or both not
// a number): the stored form would not change.
bool isSameDecimal(const Decimal &x, const Decimal &y)
{
    // The parts are compared rather than the values, so 1.0 (mantissa 10, exponent -1) and 1.00
    // (mantissa 100, exponent -2) count as different. Storing one over the other would change the
    // stored form.
    return x.isNaN() == y.isNaN() && x.isNegative() == y.isNegative() && x.mantissa() == y.mantissa() &&
        x.exponent() == y.exponent();
}

// True when the two values are the same in every respect (type, amount and
// form), so that storing one over the other changes nothing. Answers false
// for the kinds where equal values may differ in form (dates, doubles) and
// for anything else.
bool isSameValue(const QVariant &a, const QVariant &b)
{
    // Only values of exactly the same type can be the same. An int 0 and a double 0.0 give false
    // here even though QVariant may call them equal.
    if (a.metaType() != b.metaType())
        return false;
    switch (a.typeId()) {
    case QMetaType::QString:
        // Both types are QString, so the data is compared in place without converting either
        // value.
        return *static_cast<const QString *>(a.constData()) == *static_cast<const QString *>(b.constData());
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::QStringList:
        // The types already match, so QVariant's equality compares like with like.
        return a == b;
    default:
        break;
    }
    // Decimal has no case of its own in the switch, so it is recognised here and compared part by
    // part.
    if (isDecimalVariant(a))
        return isSameDecimal(*static_cast<const Decimal *>(a.constData()),
                             *static_cast<const Decimal *>(b.constData()));
    return false;
}

// The keys pricing reads, each with a slot in QVShipment::HotValues. A key is
// found by the address of its text, which every copy of a key constant
// shares; a key text made elsewhere is found by its text where it must be
// (loading the slots, and stores, so that no slot goes stale).
const QString *const kHotKeys[] = {
    &QVShipmentFromAddressKey,
    &QVShipmentToAddressKey,
    &QVShipmentShipDateKey,
    &QVShipmentPriceKey,
    &QVShipmentWeightUnitKey,
    &QVShipmentWeightNumberKey,
    &QVShipmentCarrierKey,
    &QVShipmentRectangularKey,
    &QVShipmentMeasurementUnitKey,
    &QVShipmentLengthMeasurementKey,
    &QVShipmentWidthMeasurementKey,
    &QVShipmentHeightMeasurementKey,
    &QVShipmentValueKey,
    &QVShipmentItemsKey,
    &QVUSPSShipmentRateClassKey,
    &QVUSPSShipmentPostageKey,
    &QVUSPSShipmentOriginalPostageKey,
    &QVUSPSShipmentConfirmationServiceKey,
    &QVUSPSShipmentConfirmationServicePriceKey,
    &QVUSPSShipmentRateClassificationKey,
    &QVUSPSShipmentCubicPricingKey,
    &QVUSPSShipmentCubicTierKey,
    &QVUSPSShipmentOptionalServicesKey,
    &QVUSPSShipmentOptionalServicesPriceKey,
    &QVUSPSShipmentCashOnDeliveryAmountKey,
    &QVUSPSShipmentMailedFromZIP5Key,
    &QVUSPSShipmentZoneKey,
    &QVUSPSShipmentSizeKey,
    &QVUSPSShipmentMachinableKey,
    &QVUSPSShipmentIntraBMCEligibleKey,
    &QVUSPSShipmentPostageEnabledKey,
    &QVUSPSShipmentInsuranceTypeKey,
    &QVUSPSShipmentInsurancePriceKey,
    &QVUSPSShipmentExpressMailOptionsKey,
    &QVUSPSShipmentStealthPostageKey,
    &QVUSPSShipmentReplyPostageKey,
    &QVUSPSShipmentCustomsFormTypeKey,
    &QVUSPSShipmentRHOTransactionTypeKey,
};

// Maps a key to its slot in the kept-value array. The fast path finds the key by the address of
// its string data. Copies of a key constant share that data, so this needs no text comparison.
struct HotKeyIndex {
    // Open addressing on the text's address: (address, slot), null when free.
    static constexpr size_t kSize = 256;
    // An entry whose address is null is free. The table is sized well above the number of hot
    // keys, so free entries always remain and each probe loop reaches one.
    std::array<std::pair<const void *, int>, kSize> byAddress{};
    // The fallback map, for equal key texts built elsewhere, whose data lies at a different
    // address.
    QHash<QString, int> byText;

    // The texts of the key constants lie close together: a multiplicative
    // hash spreads them over the table, so that a look-up rarely probes twice.
    static size_t start(const void *address)
    {
        // Multiplying and then keeping the top 8 bits of the 64-bit product gives an index from 0
        // to 255. The mask keeps the index in range if kSize changes.
        return size_t((quint64(quintptr(address)) * 0x9E3779B97F4A7C15ull) >> 56) & (kSize - 1);
    }

    // Both indexes are filled from kHotKeys, so slot i always means the key at kHotKeys[i].
    HotKeyIndex()
    {
        for (int slot = 0; slot < int(std::size(kHotKeys)); ++slot) {
            const QString &key = *kHotKeys[slot];
            byText.insert(key, slot);
            size_t i = start(key.constData());
            // Linear probing: on a collision, move to the next entry, wrapping from 255 back to 0.
            while (byAddress[i].first)
                i = (i + 1) & (kSize - 1);
            byAddress[i] = {key.constData(), slot};
        }
    }

    // Returns -1 for any key that is not the very data of a hot key constant, even when its text
    // is equal.
    int slotByAddress(const QString &key) const
    {
        const void *address = key.constData();
        for (size_t i = start(address);; i = (i + 1) & (kSize - 1)) {
            // A match must come before the free-entry test, because an entry placed after a
            // collision sits further along the probe chain.
            if (byAddress[i].first == address)
                return byAddress[i].second;
            if (!byAddress[i].first)
                return -1;
        }
    }

    // Tries the address first and falls back to a hash of the text. It is used where a missed key
    // would leave a slot stale: loading the slots and noting stores.
    int slot(const QString &key) const
    {
        const int slot = slotByAddress(key);
        // -1 means the key is not one of the hot keys.
        return slot >= 0 ? slot : byText.value(key, -1);
    }
};

// Made with the other statics of this file: the key constants of the header
// are made before it, as they come first in this file.
const HotKeyIndex g_hotKeyIndex;

// Every shipment shares this one read-only index.
const HotKeyIndex &hotKeyIndex() { return g_hotKeyIndex; }

} // namespace

// A new record is empty, with no slots loaded, no open scope and no memos.
QVShipment::QVShipment() = default;

// The unnamed bool only tells this constructor apart for copy(). It sets the dictionary alone, so
// kept slots, memos and scope counts start empty.
QVShipment::QVShipment(const QVariantMap &dictionary, bool) : m_shipment(dictionary) {}

// Made through make_shared so that weak_from_this in postDidChange can hand observers a shared
// pointer.
std::shared_ptr<QVShipment> QVShipment::shipmentWithDictionary(const QVariantMap &dictionary)
{
    return std::make_shared<QVShipment>(dictionary);
}

// The copy shares none of the source's slots, memos or open scopes. Its reads go to its own
// dictionary until it is scoped itself.
std::shared_ptr<QVShipment> QVShipment::copy() const
{
    // Qt containers are values: every level of the copy is independent.
    return std::make_shared<QVShipment>(m_shipment, true);
}

// ---------------------------------------------------------------------- access

int QVShipment::hotSlot(const QString &key) const
{
    // Fails the build if kHotKeys outgrows the slot arrays.
    static_assert(std::size(kHotKeys) <= kHotKeyCapacity);
    // Only the address path is used on reads, to keep them cheap. A key text built elsewhere
    // misses and reads the dictionary, which every store keeps current. Outside a scope, every
    // read uses the dictionary.
    return m_hot.reading && m_hot.loaded ? hotKeyIndex().slotByAddress(key) : -1;
}

void QVShipment::loadHotValues() const
{
    // Slots are loaded once per record. Afterwards noteHotValue keeps them in step with every
    // store and removal, even after the last scope closes.
    if (m_hot.loaded)
        return;
    const HotKeyIndex &index = hotKeyIndex();
    // Slots left from before are cleared first, so a key missing from the dictionary does not keep
    // an old value.
    for (size_t i = 0; i < m_hot.values.size(); ++i) {
        if (m_hot.present[i]) {
            // Swapping with an empty QVariant releases the old value.
            QVariant().swap(m_hot.values[i]);
            m_hot.present[i] = false;
        }
    }
    // slot(), not slotByAddress(), is used here: dictionary keys may be equal texts whose data is
    // not the constants'.
    for (auto it = m_shipment.cbegin(); it != m_shipment.cend(); ++it) {
        const int slot = index.slot(it.key());
        if (slot >= 0) {
            m_hot.values[size_t(slot)] = it.value();
            m_hot.present[size_t(slot)] = true;
        }
    }
    // loaded is set only after the loop, so a slot is never read half-filled.
    m_hot.loaded = true;
}

void QVShipment::noteHotValue(const QString &key, const QVariant &value)
{
    // Before loading there is nothing to update, because loadHotValues reads the dictionary as it
    // stands then.
    if (!m_hot.loaded)
        return;
    const int slot = hotKeyIndex().slot(key);
    if (slot < 0)
        return;
    m_hot.values[size_t(slot)] = value;
    // An invalid value, as removeObjectQuietly passes, marks the slot absent, so containsKey
    // answers false.
    m_hot.present[size_t(slot)] = value.isValid();
}

bool QVShipment::containsKey(const QString &key) const
{
    const int slot = hotSlot(key);
    // The slot answers only inside a scope. Otherwise the dictionary answers, and both agree
    // because stores update both.
    return slot >= 0 ? m_hot.present[size_t(slot)] : m_shipment.contains(key);
}

QVariant QVShipment::objectForKey(const QString &key) const
{
    const int slot = hotSlot(key);
    // A missing key gives an invalid QVariant by either path.
    return slot >= 0 ? m_hot.values[size_t(slot)] : m_shipment.value(key);
}

QVariant QVShipment::objectForKey(const QString &key, const QVariant &defaultObject) const
{
    const int slot = hotSlot(key);
    if (slot >= 0)
        return m_hot.present[size_t(slot)] ? m_hot.values[size_t(slot)] : defaultObject;
    // An absent key gives defaultObject on both paths.
    return ::objectForKey(m_shipment, key, defaultObject);
}

void QVShipment::setObject(const QVariant &value, const QString &key, bool updatePricing)
{
    // An invalid value is refused: the record, pricing and observers are left untouched. Removal
    // goes through removeObjectForKey instead.
    if (!value.isValid()) {
        qWarning().noquote() << QStringLiteral("tried to set nil object for %1").arg(key);
        return;
    }
    const int slot = hotSlot(key);
    if (slot >= 0) {
        // When an equal value is already stored, nothing happens: no re-pricing and no
        // notification. This stops pricing and observers from triggering each other over unchanged
        // values.
        if (m_hot.present[size_t(slot)] &&
            (isSameValue(m_hot.values[size_t(slot)], value) || isEqualStoredValue(m_hot.values[size_t(slot)], value)))
            return;
    } else {
        const auto it = m_shipment.constFind(key);
        // Outside the hot slots, the dictionary entry is checked with the same equality.
        if (it != m_shipment.cend() && isEqualStoredValue(*it, value))
            return;
    }
    setObjectQuietly(value, key);
    if (updatePricing)
        _updatePricing();
    // The notification is posted after pricing, so observers see the re-priced record.
    postDidChange();
}

void QVShipment::removeObjectForKey(const QString &key, bool updatePricing)
{
    // Removing an absent key does not re-price and posts nothing.
    if (!containsKey(key))
        return;
    removeObjectQuietly(key);
    if (updatePricing)
        _updatePricing();
    postDidChange();
}

// Stores without pricing or notification. Pricing uses it to write its results back without
// recursing into itself.
void QVShipment::setObjectQuietly(const QVariant &value, const QString &key)
{
    // Pricing stores most of its results again unchanged: a value of the same
    // type and equal to the kept one leaves the record as it is.
    const int slot = hotSlot(key);
    if (slot >= 0 && m_hot.present[size_t(slot)]) {
        if (isSameValue(m_hot.values[size_t(slot)], value))
            return;
    }
    // Any store may touch a dimension key, so the dimension memo is marked for a recheck on every
    // store.
    m_dimensionMemo.current = false;
    m_shipment.insert(key, value);
    // The slot must change before dropDestinationFor, because the recomputed destination reads
    // through the slots while a scope is open.
    noteHotValue(key, value);
    // Refreshes the scoped recipient when an address or the reply flag changed.
    dropDestinationFor(key);
}

void QVShipment::removeObjectQuietly(const QString &key)
{
    // Most keys are absent; asking first spares the map's erase (and, when
    // the dictionary is shared with a copy, a detach that copies it whole).
    if (!containsKey(key))
        return;
    // The same order as in setObjectQuietly: dictionary, slot, then scoped recipient.
    m_dimensionMemo.current = false;
    m_shipment.remove(key);
    noteHotValue(key, QVariant());
    dropDestinationFor(key);
}

QString QVShipment::description() const
{
    // QDebug writes the map's debug text into the string.
    QString text;
    QDebug(&text) << m_shipment;
    return text;
}

// Returns a property-list form of the record: the dictionary with decimals written as text and
// without the indicium data.
QVariantMap QVShipment::plist() const
{
    QVariantMap result;
    for (auto it = m_shipment.cbegin(); it != m_shipment.cend(); ++it) {
        if (it.key() == QVUSPSShipmentRHOIndiciumDataKey)
            continue; // the raw indicium bytes never leave the record
        // Decimals are stored as their text, so the result holds only standard variant types.
        if (isDecimalVariant(*it))
            result.insert(it.key(), it->value<Decimal>().toString());
        else
            result.insert(it.key(), *it);
    }
    return result;
}

// ------------------------------------------------------------ typed accessors

QVAddress QVShipment::fromAddress() const
{
    // For reply postage the two addresses swap roles: the stored to-address is the sender.
    const QString &key = isReplyPostage() ? QVShipmentToAddressKey : QVShipmentFromAddressKey;
    return QVAddress::addressWithDictionary(objectForKey(key).toMap());
}

QVAddress QVShipment::toAddress() const
{
    // Inside a scope, the recipient worked out when the scope opened, or refreshed since, is
    // returned.
    if (m_destination.value)
        return m_destination.value->address;
    const QString &key = isReplyPostage() ? QVShipmentFromAddressKey : QVShipmentToAddressKey;
    return QVAddress::addressWithDictionary(objectForKey(key).toMap());
}

// The flag may be stored as text or as a bool. flagValue reads both.
bool QVShipment::isReplyPostage() const { return flagValue(objectForKey(QVUSPSShipmentReplyPostageKey)); }

QVShipment::Destination QVShipment::destination() const
{
    // Inside a scope the computed value is returned without reading the record.
    if (m_destination.value)
        return *m_destination.value;
    // The same address dictionary (shared with the memo, so that a change
    // of it anywhere is a different one) gives the same recipient.
    const bool reply = isReplyPostage();
    // For reply postage the recipient is the stored from-address, as in toAddress.
    const QVariant stored = objectForKey(reply ? QVShipmentFromAddressKey : QVShipmentToAddressKey);
    // Only a stored map can be memoised, because only a map gives shared data to compare.
    const bool isMap = stored.metaType() == QMetaType::fromType<QVariantMap>();
    // A hit needs the same reply flag and the very same map data. Storing a new map replaces the
    // data, so a changed address is never served from the memo, even when its text is equal.
    if (isMap && m_destinationMemo.value && m_destinationMemo.reply == reply &&
        m_destinationMemo.address.isSharedWith(*static_cast<const QVariantMap *>(stored.constData())))
        return *m_destinationMemo.value;
    Destination d;
    // A stored value that is not a map converts to an empty map, and so to an empty address.
    d.address = QVAddress::addressWithDictionary(stored.toMap());
    d.domestic = d.address.isDomestic();
    d.ZIP5 = d.address.ZIP5();
    // The state is uppercased once here, so mailedToState gives the same text in or out of a
    // scope.
    d.state = d.address.state().toUpper();
    if (isMap) {
        // Keeping a copy of the map keeps its data shared, which lets the isSharedWith test
        // recognise it next time.
        m_destinationMemo.address = *static_cast<const QVariantMap *>(stored.constData());
        m_destinationMemo.reply = reply;
        m_destinationMemo.value = d;
    } else {
        // Nothing is memoised for a non-map value, so the next call computes again.
        m_destinationMemo.value.reset();
    }
    return d;
}

void QVShipment::dropDestinationFor(const QString &key)
{
    // Only the three keys destination() reads can change the recipient, and only an open scope
    // holds a computed one.
    if (m_destination.scopes > 0 &&
        (key == QVShipmentToAddressKey || key == QVShipmentFromAddressKey || key == QVUSPSShipmentReplyPostageKey)) {
        // The value must be cleared first, because destination() returns m_destination.value while
        // it is set.
        m_destination.value.reset();
        m_destination.value = destination();
    }
}

// Opens a scope over a shipment: while one or more are open, the hot keys are read from the kept
// slots and the recipient is computed once. Scopes nest; only the outermost does the work.
QVShipment::DestinationScope::DestinationScope(const QVShipment &shipment) : m_shipment(shipment)
{
    if (m_shipment.m_destination.scopes++ == 0) {
        // Slots are loaded before reading is enabled, because hotSlot serves slots only when both
        // are set.
        m_shipment.loadHotValues();
        m_shipment.m_hot.reading = true;
        // Computed after reading is on, so destination() reads through the slots.
        m_shipment.m_destination.value = m_shipment.destination();
    }
}

QVShipment::DestinationScope::~DestinationScope()
{
    // Only the last scope to close clears the recipient and turns slot reads off. The slots stay
    // loaded and current for the next scope.
    if (--m_shipment.m_destination.scopes == 0) {
        m_shipment.m_destination.value.reset();
        m_shipment.m_hot.reading = false;
    }
}

bool QVShipment::isDomestic() const
{
    // The scoped recipient avoids building the address from its dictionary on every call.
    return m_destination.value ? m_destination.value->domestic : toAddress().isDomestic();
}

std::optional<QString> QVShipment::mailedFromZIP5() const
{
    // For reply postage the mailing ZIP is the sender's address ZIP, not the stored key.
    if (isReplyPostage())
        return fromAddress().ZIP5();
    const QVariant stored = objectForKey(QVUSPSShipmentMailedFromZIP5Key);
    // An unset key gives no value, unlike an empty text, so callers can tell the two apart.
    if (!stored.isValid())
        return std::nullopt;
    return stored.toString();
}

QString QVShipment::mailedToZIP5() const
{
    return m_destination.value ? m_destination.value->ZIP5 : toAddress().ZIP5();
}

QString QVShipment::mailedToState() const
{
    // Uppercased on both paths to match Destination::state.
    return m_destination.value ? m_destination.value->state : toAddress().state().toUpper();
}

Decimal QVShipment::totalPrice() const
{
    const QVariant stored = objectForKey(QVShipmentPriceKey);
    // The total may be stored as a decimal or, in property-list form, as text.
    if (isDecimalVariant(stored))
        return stored.value<Decimal>();
    if (stored.typeId() == QMetaType::QString)
        return Decimal::parse(stored.toString()).value_or(Decimal::zero());
    return Decimal::zero();
}

void QVShipment::setTotalPrice(const Decimal &price)
{
    // A re-price mostly stores the total it found last time: the same
    // decimal kept in the slot is left as it is without making a value of it.
    const int slot = hotSlot(QVShipmentPriceKey);
    // Reaches into the slot's decimal without copying it out of the QVariant. This only applies
    // inside a scope while a decimal is kept.
    if (slot >= 0 && m_hot.present[size_t(slot)] && isDecimalVariant(m_hot.values[size_t(slot)]) &&
        isSameDecimal(*static_cast<const Decimal *>(m_hot.values[size_t(slot)].constData()), price))
        return;
    // A total that differs in any part, including scale, is stored, marks the memos stale and
    // updates the slot.
    setObjectQuietly(QVariant::fromValue(price), QVShipmentPriceKey);
}

QDateTime QVShipment::shipCalendarDate() const
{
    const QVariant stored = objectForKey(QVShipmentShipDateKey);
    // A stored date-time is given in local time, and a bare date as its local midnight.
    if (stored.typeId() == QMetaType::QDateTime && stored.toDateTime().isValid())
        return stored.toDateTime().toLocalTime();
    if (stored.typeId() == QMetaType::QDate && stored.toDate().isValid())
        return QDateTime(stored.toDate(), QTime(0, 0));
    // A missing, invalid or other-typed value gives the current date and time.
    return QDateTime::currentDateTime();
}

QVariantMap QVShipment::dimensionDictionary() const
{
    // While a scope reads the kept values, every change goes through the
    // record's stores, which mark the memo: it is taken without looking.
    if (m_dimensionMemo.value && m_dimensionMemo.current && m_hot.reading && m_hot.loaded)
        return *m_dimensionMemo.value;
    // Missing dimensions read as 0 and a missing shape flag as true, so the dictionary always has
    // all four keys.
    const std::array<QVariant, 4> from = {
        objectForKey(QVShipmentLengthMeasurementKey, 0),
        objectForKey(QVShipmentWidthMeasurementKey, 0),
        objectForKey(QVShipmentHeightMeasurementKey, 0),
        objectForKey(QVShipmentRectangularKey, true),
    };
    // The same values, of the same types, give the same dictionary.
    const auto same = [&] {
        for (size_t i = 0; i < from.size(); ++i) {
            // Type and value must both match: an int 0 and a double 0.0 give different
            // dictionaries.
            if (from[i].metaType() != m_dimensionMemo.from[i].metaType() || from[i] != m_dimensionMemo.from[i])
                return false;
        }
        return true;
    };
    // Marked current even when rebuilt below. Any store clears this again.
    m_dimensionMemo.current = true;
    // Equal inputs return the very same map, whose shared data callers can test for identity.
    if (m_dimensionMemo.value && same())
        return *m_dimensionMemo.value;
    m_dimensionMemo.from = from;
    m_dimensionMemo.value = QVariantMap{
        {QVShipmentLengthMeasurementKey, from[0]},
        {QVShipmentWidthMeasurementKey, from[1]},
        {QVShipmentHeightMeasurementKey, from[2]},
        {QVShipmentRectangularKey, from[3]},
    };
    return *m_dimensionMemo.value;
}

bool QVShipment::shippable() const
{
    // A zero total, also the result of a missing or unparsable price, is never shippable.
    if (totalPrice().isZero())
        return false;
    // International destinations need only a price here.
    if (!isDomestic())
        return true;
    const QVAddress recipient = toAddress();
    // A domestic recipient must have a city, a two-letter state and a ZIP5.
    return !recipient.city().isEmpty() && !recipient.twoLetterState().isEmpty() && !recipient.ZIP5().isEmpty();
}

QString QVShipment::stringForProposedFilename(const QDateTime &now) const
{
    // Reads the stored to-address directly, whatever the reply flag says.
    QString name = QVAddress::addressWithDictionary(objectForKey(QVShipmentToAddressKey).toMap()).name();
    // The text names a file: a path separator or NUL in a recipient's name
    // must not turn it into a path.
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QChar(0), QLatin1Char('-'));
    // The C locale keeps the date text, digits and AM/PM the same whatever the user's locale is.
    static const QLocale posix = QLocale::c();
    return QStringLiteral("%1 %2").arg(name, posix.toString(now, QStringLiteral("yyyy-MM-dd h.mm.ss AP")));
}

// --------------------------------------------------------------------- pricing

void QVShipment::setForcedRetailRates(bool forced)
{
    // Setting the same value does not re-price.
    if (forced == m_forceRetailRates)
        return;
    m_forceRetailRates = forced;
    // Re-prices without posting a change notification.
    _updatePricing();
}

void QVShipment::_updatePricing()
{
    // Holding a copy of the pointer keeps the pricer alive for the call, even if setPricer
    // replaces it meanwhile. With no pricer registered, nothing happens.
    if (const auto pricer = registeredPricer())
        pricer->updatePricing(*this);
}

// Replaces the pricer for every shipment. An empty pointer turns pricing off.
void QVShipment::setPricer(std::shared_ptr<QVShipmentPricer> pricer) { registeredPricer() = std::move(pricer); }

std::shared_ptr<QVShipmentPricer> QVShipment::pricer() { return registeredPricer(); }

void QVShipment::postDidChange()
{
    // The record travels as a shared pointer when it is held by one (keeping
    // it alive for the delivery), else as a plain pointer; observers read it
    // with notification.object.get<QVShipment>() either way.
    if (const std::shared_ptr<QVShipment> self = weak_from_this().lock())
        NotificationCenter::defaultCenter().post(QVShipmentDidChangeNotification, self);
    else
        NotificationCenter::defaultCenter().post(QVShipmentDidChangeNotification, this);
}

size_t qHash(const QVShipment &shipment, size_t seed) noexcept
{
    // Hashes the stored dictionary alone: kept slots and memos play no part.
    return qHashStoredDictionary(shipment.dictionary(), seed);
}
