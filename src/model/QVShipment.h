#pragma once
// QVShipment: the record of one mail piece that the whole application passes
// around. The main window edits it, pricing fills it, printing reads it, the
// mailing log stores it, the XML interface and the shipment sources build it.
// It is a dictionary of named values under the key constants below (each
// constant's text, in QVShipment.cpp, is its own name unless given otherwise
// there) plus the force-retail flag; it adds typed accessors, change
// notification, re-pricing on demand, a property-list form and a deep copy.
//
// Values are loosely typed: prices are Decimal values while the record lives
// and their text in the property-list form, so readers of price keys accept
// both. A record held by several owners (the main window, a notification) is
// held through std::shared_ptr.
#include "model/QVAddress.h"
#include "platform/Decimal.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <memory>
#include <optional>

// General keys.
extern const QString QVShipmentFromAddressKey;
extern const QString QVShipmentToAddressKey;
extern const QString QVShipmentPrintDateKey;
extern const QString QVShipmentShipDateKey;
extern const QString QVShipmentPriceKey;
extern const QString QVShipmentWeightUnitKey;
extern const QString QVShipmentWeightNumberKey;
extern const QString QVShipmentCarrierKey;
extern const QString QVShipmentRectangularKey;
extern const QString QVShipmentMeasurementUnitKey;
extern const QString QVShipmentLengthMeasurementKey;
extern const QString QVShipmentWidthMeasurementKey;
extern const QString QVShipmentHeightMeasurementKey;
extern const QString QVShipmentDeliveryStatusKey;
extern const QString QVShipmentCostCenterKey;
extern const QString QVShipmentInvoiceNumberKey;
extern const QString QVShipmentDescriptionKey;
extern const QString QVShipmentValueKey;
extern const QString QVShipmentVoidKey;
// The purchase-journal records (their ids, an array of texts) of what the
// entry was paid with: the entry's log write ends them.
extern const QString QVShipmentPurchaseRecordsKey;
extern const QString QVShipmentRubberStamp1Key;
extern const QString QVShipmentRubberStamp2Key;
extern const QString QVShipmentCountryOfOriginKey;

// Delivery status values.
extern const QString QVShipmentDeliveredStatus;
extern const QString QVShipmentUndeliveredStatus;
extern const QString QVShipmentDeliveryExceptionStatus;

// Customs keys.
extern const QString QVUSPSShipmentCustomsBarcodeNumberKey;
extern const QString QVUSPSShipmentCustomsSDRValueKey;
extern const QString QVUSPSShipmentCustomsFormTypeKey;
extern const QString QVUSPSShipmentCustomsFormSendersNameKey;
extern const QString QVUSPSShipmentCustomsFormAgreementKey;
extern const QString QVUSPSShipmentCustomsFormContentTypeKey;
extern const QString QVUSPSShipmentCustomsInvoiceNumberKey;
extern const QString QVUSPSShipmentCustomsLicenseNumberKey;
extern const QString QVUSPSShipmentCustomsCertificateNumberKey;
extern const QString QVUSPSShipmentCustomsAESITNKey;
extern const QString QVUSPSShipmentCustomsFormContentTypeOtherDescriptionKey;
extern const QString QVUSPSShipmentCustomsFormCommentsKey;

// Customs form types.
extern const QString QVUSPSShipmentNoCustomsFormType;
extern const QString QVUSPSShipment2976FCMICustomsFormType;
extern const QString QVUSPSShipment2976PMICustomsFormType;
extern const QString QVUSPSShipment2976APMICustomsFormType;
extern const QString QVUSPSShipment2976AEMICustomsFormType;
extern const QString QVUSPSShipmentGEMCustomsFormType;
extern const QString QVUSPSShipment2976CustomsFormType;
extern const QString QVUSPSShipment2976ACustomsFormType;

// Customs content types.
extern const QString QVUSPSShipmentCustomsFormSampleContentType;
extern const QString QVUSPSShipmentCustomsFormGiftContentType;
extern const QString QVUSPSShipmentCustomsFormDocumentsContentType;
extern const QString QVUSPSShipmentCustomsFormOtherContentType;
extern const QString QVUSPSShipmentCustomsFormMerchandiseContentType;
extern const QString QVUSPSShipmentCustomsFormReturnedGoodsContentType;

// Customs items: the list and the keys of its item dictionaries.
extern const QString QVShipmentItemsKey;
extern const QString QVShipmentItemQuantityKey;
extern const QString QVShipmentItemWeightUnitKey;
extern const QString QVShipmentItemWeightNumberKey;
extern const QString QVShipmentItemDescriptionKey;
extern const QString QVShipmentItemValueKey;
extern const QString QVShipmentItemCountryOfOriginKey;
extern const QString QVShipmentItemHSTariffNumberKey;

// USPS keys.
extern const QString QVUSPSShipmentServiceStandardsKey;
extern const QString QVUSPSShipmentDeliveryDaysKey;
extern const QString QVUSPSShipmentRateClassKey;
extern const QString QVUSPSShipmentPostageKey;
extern const QString QVUSPSShipmentOriginalPostageKey;
extern const QString QVUSPSShipmentConfirmationServiceKey;
extern const QString QVUSPSShipmentConfirmationServicePriceKey;
extern const QString QVUSPSShipmentRateClassificationKey;
extern const QString QVUSPSShipmentCubicPricingKey;
extern const QString QVUSPSShipmentCubicTierKey;
extern const QString QVUSPSShipmentOptionalServicesKey;
extern const QString QVUSPSShipmentOptionalServicesPriceKey;
extern const QString QVUSPSShipmentCashOnDeliveryAmountKey;
extern const QString QVUSPSShipmentMailedFromZIP5Key;
extern const QString QVUSPSShipmentPICKey;
extern const QString QVUSPSShipmentRDCKey;
extern const QString QVUSPSShipmentMailerIDKey;
extern const QString QVUSPSShipmentBarcodeNumberKey;
extern const QString QVUSPSShipmentDisplayLabelNumberKey;
extern const QString QVUSPSShipmentDisplayLabelBannerKey;
extern const QString QVUSPSShipmentConfirmKey;
extern const QString QVUSPSShipmentZoneKey;
extern const QString QVUSPSShipmentSizeKey;
extern const QString QVUSPSShipmentMachinableKey;
extern const QString QVUSPSShipmentIntraBMCEligibleKey;
extern const QString QVUSPSShipmentPostageEnabledKey;
extern const QString QVUSPSShipmentInsuranceTypeKey;
extern const QString QVUSPSShipmentInsurancePriceKey;
extern const QString QVUSPSShipmentExpressMailOptionsKey;
extern const QString QVUSPSShipmentStealthPostageKey;
extern const QString QVUSPSShipmentReplyPostageKey;

// Insurance types.
extern const QString QVUSPSShipmentNoInsuranceType;
extern const QString QVUSPSShipmentUSPSInsuranceType;
extern const QString QVUSPSShipmentUPICInsuranceType;
extern const QString QVUSPSShipmentTolvaneInsuranceType;

// Express Mail options: the keys of the options dictionary and their values.
extern const QString QVUSPSShipmentExpressMailSignatureRequiredKey;
extern const QString QVUSPSShipmentExpressMailSaturdayDeliveryKey;
extern const QString QVUSPSShipmentExpressMailSundayDeliveryKey;
extern const QString QVUSPSShipmentExpressMailHolidayDeliveryKey;
extern const QString QVUSPSShipmentExpressMailWaiverOfSignatureOptionKey;
extern const QString QVUSPSShipmentExpressMailNoHolidayOptionKey;
extern const QString QVUSPSShipmentExpressMailNoWeekendOptionKey;

// Postage-account keys, written when postage is bought.
extern const QString QVUSPSShipmentRHOAccountKey;
extern const QString QVUSPSShipmentRHOPieceCountKey;
extern const QString QVUSPSShipmentRHODeviceIDKey;
extern const QString QVUSPSShipmentRHOBalanceKey;
extern const QString QVUSPSShipmentRHOTessaroCountKey;
extern const QString QVUSPSShipmentRHOIndiciumDataKey;
extern const QString QVUSPSShipmentRHOTransactionTypeKey;

// Transaction types.
extern const QString QVUSPSShipmentRHOStampTransaction;
extern const QString QVUSPSShipmentRHOCorrectionTransaction;
extern const QString QVUSPSShipmentRHOPurchaseTransaction;
extern const QString QVUSPSShipmentRHOTessaroTransaction;

// Origin server.
extern const QString QVUSPSShipmentOriginServerKey;
extern const QString QVUSPSShipmentOriginTolvane;
extern const QString QVUSPSShipmentOriginBriskoOne;

// Web-store keys.
extern const QString QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey;
extern const QString QVUSPSShipmentRHOWebStoreIdKey;
extern const QString QVUSPSShipmentRHOWebStoreNameKey;

// Change notification and the USPS carrier name.
extern const QString QVShipmentDidChangeNotification;
extern const QString QVUSPSCarrier;

class QVShipment;

// Pricing of a record. The rate layer registers the real pricer at start-up
// (QVShipment::setPricer); without one, re-pricing does nothing.
class QVShipmentPricer
{
public:
    virtual ~QVShipmentPricer() = default;
    // Brings the record into a priceable state and prices it. It writes
    // through the record (setObject/removeObjectForKey, which post a change
    // notification) or quietly (setObjectQuietly/removeObjectQuietly, which
    // post nothing), and ends with setTotalPrice().
    virtual void updatePricing(QVShipment &shipment) = 0;
};

class QVShipment : public std::enable_shared_from_this<QVShipment>
{
public:
    // An empty record.
    QVShipment();
    // A record over the given pairs (initWithDictionary:copyItems:); the
    // values are Qt values, so the record never shares them with the caller.
    explicit QVShipment(const QVariantMap &dictionary, bool copyItems = false);
    virtual ~QVShipment() = default;

    // A record rebuilt from its property-list form (or any dictionary).
    static std::shared_ptr<QVShipment> shipmentWithDictionary(const QVariantMap &dictionary);
    // A copy: equal to this record, independent of it, not forced to retail
    // rates.
    std::shared_ptr<QVShipment> copy() const;
    // Does nothing.
    void readFromDefaults(const QVariant &defaults) {}

    // ---- access
    // The stored value, or an invalid QVariant.
    QVariant objectForKey(const QString &key) const;
    // The stored value, or the default when nothing is stored.
    QVariant objectForKey(const QString &key, const QVariant &defaultObject) const;
    // Stores a value. An invalid value is refused (logged "tried to set nil
    // object for <key>"). A value equal to the stored one changes nothing.
    // Otherwise the value is stored, the record re-prices when asked, and
    // QVShipmentDidChangeNotification is posted on the default notification
    // centre with the record as object (notification.object.get<QVShipment>()).
    void setObject(const QVariant &value, const QString &key, bool updatePricing = false);
    // Removes a value: nothing happens when none is stored; otherwise it is
    // removed, the record re-prices when asked, and the change is posted.
    void removeObjectForKey(const QString &key, bool updatePricing = false);
    // Key-value access of scripting and bindings: every dictionary key, with
    // notification and without re-pricing.
    QVariant valueForUndefinedKey(const QString &key) const { return objectForKey(key); }
    void setValueForUndefinedKey(const QVariant &value, const QString &key) { setObject(value, key); }

    // The dictionary itself. Writes into mutableDictionary() post nothing and
    // do not re-price (pricing uses it for its quiet stores).
    const QVariantMap &dictionary() const { return m_shipment; }
    QVariantMap &mutableDictionary()
    {
        m_hot.loaded = false;
        m_dimensionMemo.current = false;
        return m_shipment;
    }
    // Quiet stores of pricing: the value is stored (or removed) without a
    // notification and without re-pricing, as a write into
    // mutableDictionary() would, and seen by an open DestinationScope.
    void setObjectQuietly(const QVariant &value, const QString &key);
    void removeObjectQuietly(const QString &key);
    // A copy of the dictionary.
    QVariantMap privateDictionary() const { return m_shipment; }
    QString description() const;

    bool isEqualToShipment(const QVShipment &other) const
    {
        return isEqualStoredDictionary(m_shipment, other.privateDictionary());
    }
    friend bool operator==(const QVShipment &a, const QVShipment &b) { return a.isEqualToShipment(b); }

    // The property-list form kept in the mailing log: top-level decimals
    // become their text and the raw indicium data is left out.
    QVariantMap plist() const;

    // ---- typed accessors
    // Sender and recipient; for reply postage the two stored addresses are
    // exchanged.
    QVAddress fromAddress() const;
    QVAddress toAddress() const;
    bool isReplyPostage() const;
    bool isDomestic() const;
    // For reply postage the ZIP5 of fromAddress; otherwise the stored
    // QVUSPSShipmentMailedFromZIP5Key, or nothing.
    std::optional<QString> mailedFromZIP5() const;
    QString mailedToZIP5() const;
    QString mailedToState() const;
    // The stored total: a Decimal, or parsed from its text; zero otherwise
    // (also for text that is not a number).
    Decimal totalPrice() const;
    // Stores the total straight into the dictionary: no notification, no
    // re-pricing.
    void setTotalPrice(const Decimal &price);
    // The ship date in local time; now when none is stored.
    QDateTime shipCalendarDate() const;
    // Length, width and height (stored or 0) and the rectangular flag
    // (stored or true).
    QVariantMap dimensionDictionary() const;
    // A non-zero total and, for a domestic piece, a recipient city, two-letter
    // state and ZIP5.
    bool shippable() const;
    // "<recipient name> <yyyy-MM-dd h.mm.ss AM>", the proposed name of a saved
    // label; path separators in the name become "-".
    QString stringForProposedFilename(const QDateTime &now = QDateTime::currentDateTime()) const;

    // ---- pricing
    bool isForcedRetailRates() const { return m_forceRetailRates; }
    // A changed value is stored and the record re-prices; an equal value does
    // nothing. No notification is posted for the flag itself.
    void setForcedRetailRates(bool forced);
    // Stores the flag without re-pricing (for the pricer, which clears it).
    void setForceRetailRatesFlag(bool forced) { m_forceRetailRates = forced; }
    // Re-prices through the registered pricer (nothing without one).
    void _updatePricing();

    // While a scope of this kind lives (the pricer opens one for each
    // re-price), the recipient's address and what follows from it
    // (isDomestic, mailedToZIP5, mailedToState) are worked out once instead
    // of being rebuilt from the dictionary at every question, and the values
    // of the keys pricing reads are kept by key constant, so that reading
    // them (objectForKey with one of the constants of this header) compares
    // no text. A store of an address or of the reply-postage flag through
    // setObject, removeObjectForKey or the quiet stores renews the recipient;
    // a write of those keys straight into mutableDictionary() during the
    // scope is not seen by it. Asking for mutableDictionary() makes the
    // scope's other reads go to the dictionary again. Scopes may nest.
    class DestinationScope
    {
    public:
        explicit DestinationScope(const QVShipment &shipment);
        ~DestinationScope();
        DestinationScope(const DestinationScope &) = delete;
        DestinationScope &operator=(const DestinationScope &) = delete;

    private:
        const QVShipment &m_shipment;
    };

    // Registers the pricer used by every record (nullptr removes it).
    static void setPricer(std::shared_ptr<QVShipmentPricer> pricer);
    static std::shared_ptr<QVShipmentPricer> pricer();

private:
    struct Destination {
        QVAddress address;
        bool domestic = true;
        QString ZIP5;
        QString state;
    };
    void postDidChange();
    // The recipient as worked out now, or as kept by an open DestinationScope.
    Destination destination() const;
    void dropDestinationFor(const QString &key);

    // The recipient kept while a DestinationScope is open. A copy of a record
    // (or a record assigned over) starts without it: its dictionary is read
    // afresh.
    struct DestinationCache {
        std::optional<Destination> value;
        int scopes = 0;
        DestinationCache() = default;
        DestinationCache(const DestinationCache &) {}
        DestinationCache &operator=(const DestinationCache &)
        {
            value.reset();
            return *this;
        }
    };

    // The values of the keys pricing reads, by the key constant's slot
    // (QVShipment.cpp). Once loaded (when a DestinationScope opens) they
    // follow every store through the record, until mutableDictionary() is
    // asked for; they are read only while a scope is open. Not copied with
    // the record.
    static constexpr int kHotKeyCapacity = 48;
    struct HotValues {
        std::array<QVariant, kHotKeyCapacity> values;
        std::array<bool, kHotKeyCapacity> present{};
        bool loaded = false;
        bool reading = false;
        HotValues() = default;
        HotValues(const HotValues &) {}
        HotValues &operator=(const HotValues &)
        {
            loaded = false;
            return *this;
        }
    };
    void loadHotValues() const;
    // The slot of a key while the values are kept, else -1.
    int hotSlot(const QString &key) const;
    // Keeps a store (or, for an invalid value, a removal) in the slots.
    void noteHotValue(const QString &key, const QVariant &value);
    bool containsKey(const QString &key) const;

    // The recipient last worked out, kept between scopes while the record
    // holds the same address dictionary (shared, so any change is seen) and
    // the same reply-postage flag; and the dimension dictionary last made,
    // kept while the four values it was made from are the same.
    struct DestinationMemo {
        QVariantMap address;
        bool reply = false;
        std::optional<Destination> value;
        DestinationMemo() = default;
        DestinationMemo(const DestinationMemo &) {}
        DestinationMemo &operator=(const DestinationMemo &)
        {
            value.reset();
            return *this;
        }
    };
    struct DimensionMemo {
        std::array<QVariant, 4> from;
        std::optional<QVariantMap> value;
        // Nothing was stored into or removed from the record through its
        // stores, nor mutableDictionary() asked for, since the value was made
        // or confirmed (trusted only while a DestinationScope reads).
        bool current = false;
        DimensionMemo() = default;
        DimensionMemo(const DimensionMemo &) {}
        DimensionMemo &operator=(const DimensionMemo &)
        {
            value.reset();
            current = false;
            return *this;
        }
    };

    QVariantMap m_shipment;
    bool m_forceRetailRates = false;
    mutable DestinationCache m_destination;
    mutable HotValues m_hot;
    mutable DestinationMemo m_destinationMemo;
    mutable DimensionMemo m_dimensionMemo;
};

size_t qHash(const QVShipment &shipment, size_t seed = 0) noexcept;
