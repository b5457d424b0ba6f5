#pragma once
// Name constants of the domestic USPS vocabulary: piece sizes, mail classes
// and special services. Each text equals the constant's own name; the texts
// are stored in shipments, in the mailing log and in user defaults, so they
// are part of the stored formats and must never change.
#include "model/QVUSPSNames.h"

#include <QString>

// ---- Piece sizes (in declaration order) ---------------------------------
// QVUSPSLetterSize (model/QVUSPSNames.h)
extern const QString QVUSPSLargeEnvelopeSize;
// QVUSPSPostcardSize (model/QVUSPSNames.h)
extern const QString QVUSPSRegularSize;
extern const QString QVUSPSLargeSize;
extern const QString QVUSPSOversizeSize;
extern const QString QVUSPSFlatRateEnvelopeSize;
extern const QString QVUSPSFlatRateBoxSize;
extern const QString QVUSPSLargeFlatRateBoxSize;
extern const QString QVUSPSSmallFlatRateBoxSize;
extern const QString QVUSPSFlatRatePaddedEnvelopeSize;
extern const QString QVUSPSFlatRateLegalEnvelopeSize;
extern const QString QVUSPSRegionalRateBoxASize;
extern const QString QVUSPSRegionalRateBoxBSize;
extern const QString QVUSPSRegionalRateBoxCSize;
extern const QString QVUSPSGiftCardFlatRateEnvelopeSize;
extern const QString QVUSPSWindowFlatRateEnvelopeSize;
extern const QString QVUSPSSmallFlatRateEnvelopeSize;
extern const QString QVUSPSCardboardSmallFlatRateEnvelopeSize;
extern const QString QVUSPSLargeFlatRateBoardGameBoxSize;
extern const QString QVUSPSLargeFlatRateVideoBoxSize;
extern const QString QVUSPSNonrectangularParcelSize;

// ---- Domestic mail classes (rate-class names) ---------------------------
extern const QString QVUSPSFirstClassMail;
extern const QString QVUSPSPriorityMail;
// The five flat-rate names are aliases of Priority Mail and Priority Mail
// Express; no rate-class object is ever made with one of them.
extern const QString QVUSPSPriorityMailFlatRate;
extern const QString QVUSPSPriorityMailFlatBoxRate;
extern const QString QVUSPSPriorityMailLargeFlatBoxRate;
extern const QString QVUSPSPriorityMailSmallFlatBoxRate;
extern const QString QVUSPSExpressMail;
extern const QString QVUSPSExpressMailFlatRate;
extern const QString QVUSPSMediaMail;
extern const QString QVUSPSLibraryMail;
extern const QString QVUSPSBoundPrintedMatter;
extern const QString QVUSPSParcelPost;
extern const QString QVUSPSParcelSelect;
extern const QString QVUSPSStandardPost;
extern const QString QVUSPSCriticalMail;

// ---- Electronic confirmation and special services -----------------------
extern const QString QVUSPSeDeliveryConfirmation;
extern const QString QVUSPSeSignatureConfirmation;
extern const QString QVUSPSRegisteredMailService;
extern const QString QVUSPSInsuredMailService;
extern const QString QVUSPSCertifiedMailService;
extern const QString QVUSPSRestrictedDeliveryService;
extern const QString QVUSPSCertificateOfMailingService;
extern const QString QVUSPSReturnReceiptService;
extern const QString QVUSPSReturnReceiptForMerchandiseService;
extern const QString QVUSPSCashOnDeliveryService;
extern const QString QVUSPSAdultSignatureService;
extern const QString QVUSPSAdultSignatureRestrictedService;
extern const QString QVUSPSHoldForPickupService;
extern const QString QVUSPSExpressMailPremiumService;
extern const QString QVUSPSExpressMail1030AMService;
