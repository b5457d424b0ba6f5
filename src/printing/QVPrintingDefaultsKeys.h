#pragma once
// User-default keys that the print layer reads, and that the windows, the
// mailing log and automation read or set too. Each setting has this one
// name; a higher layer includes this header rather than spelling the key.
// (Keys of lower layers that printing reads as well: model/
// QVModelDefaultsKeys.h, rates/QVRatesDefaultsKeys.h, barcodes/indicia/
// QVIndiciaDefaultsKeys.h, services/QVServicesDefaultsKeys.h; the stored
// print infos' keys are in printing/setup/QVPrinterTypes.h.)
#include <QString>

// ---- The printer set-up: printer and label, the maker's label printers,
// the Zebra thermal printer.
// text: the printer type (QVPlainPaperPrinter, QVKIVOTagwrightPrinter, ...).
inline const QString QVPrinterTypeKey = QStringLiteral("printerType");
// text: the label type the printer prints (QVPlainPaperLabel, QVEPL2Label, ...).
inline const QString QVPrinterLabelKey = QStringLiteral("printerLabel");
// bool: envelopes go to the maker's label printer too.
inline const QString QVUseKIVOForEnvelopesKey = QStringLiteral("useKIVOForEnvelopes");
// dictionary: per label stock of the maker's printers, its printer, tray and
// density.
inline const QString QVKivoSettingsKey = QStringLiteral("kivoSettings");
// bool: the Zebra printer is on a serial port (QVZebraSerialPathKey).
inline const QString QVZebraUseSerialKey = QStringLiteral("zebraUseSerial");
inline const QString QVZebraSerialPathKey = QStringLiteral("zebraSerialPath");
// text: the Zebra's EPL2 speed and darkness.
inline const QString QVZebraSpeedKey = QStringLiteral("zebraSpeed");
inline const QString QVZebraDarknessKey = QStringLiteral("zebraDarkness");
// bool: the Zebra printer is a print queue (QVAdvancedZebraPathPrinterIDKey).
inline const QString QVAdvancedZebraPathKey = QStringLiteral("advancedZebraPath");
inline const QString QVAdvancedZebraPathPrinterIDKey = QStringLiteral("advancedZebraPathPrinterID");

// ---- The label-server road: which stored print infos customs forms use.
inline const QString QVOverrideFCMIPrintInfoKey = QStringLiteral("overrideFCMIPrintInfo");
inline const QString QVOverride2976APrintInfoKey = QStringLiteral("override2976APrintInfo");

// ---- Customs forms.
// bool: a sender's copy of the customs form is printed as well.
inline const QString QVPrintCustomsSendersCopyKey = QStringLiteral("printCustomsSendersCopy");
// bool: the instructions page of the customs form is printed as well.
inline const QString QVPrintCustomsInstructionsKey = QStringLiteral("printCustomsInstructions");
// bool: First-Class Mail International pieces ask for no customs form.
inline const QString QVNoCustomsOnFCMIKey = QStringLiteral("noCustomsOnFCMI");
// text: the path of a picture laid over the CP72 form.
inline const QString QVCP72OverlayImagePathKey = QStringLiteral("cp72OverlayImagePath");

// ---- The print flow, its preflight and what follows a print.
inline const QString QVUseRedavoKey = QStringLiteral("useRedavo");
inline const QString QVUseServiceStandardsKey = QStringLiteral("useServiceStandards");
inline const QString QVUseVLSForEverythingDomesticKey = QStringLiteral("useVLSForEverythingDomestic");
inline const QString QVPrepareEmailAfterPrintKey = QStringLiteral("prepareEmailAfterPrint");
inline const QString QVPrepareEmailAfterPrintEvenIfBlankKey = QStringLiteral("prepareEmailAfterPrintEvenIfBlank");
inline const QString QVCopyConfirmationNumberAfterPrintKey = QStringLiteral("copyConfirmationNumberAfterPrint");
inline const QString QVUseScriptPostProcessKey = QStringLiteral("useScriptPostProcess");
inline const QString QVScriptPostProcessKey = QStringLiteral("scriptPostProcess");
inline const QString QVPostProcessScriptAutomationOnlyKey = QStringLiteral("postProcessScriptAutomationOnly");
inline const QString QVDefaultURLHandlerURLKey = QStringLiteral("defaultURLHandlerURL");
inline const QString QVClearDestinationAddressAfterPrintKey = QStringLiteral("clearDestinationAddressAfterPrint");
inline const QString QVClearCustomsAfterPrintKey = QStringLiteral("clearCustomsAfterPrint");
inline const QString QVClearInsuranceAfterPrintKey = QStringLiteral("clearInsuranceAfterPrint");
inline const QString QVClearDimensionsAfterPrintKey = QStringLiteral("clearDimensionsAfterPrint");

// ---- The print command and batch printing.
// bool: Print shows the preview first (held Option inverts it for one print).
inline const QString QVPreviewOnPrintKey = QStringLiteral("previewOnPrint");
// bool: warn before printing for a Sunday, a Saturday or a holiday.
inline const QString QVSundayWarningKey = QStringLiteral("sundayWarning");
inline const QString QVSaturdayWarningKey = QStringLiteral("saturdayWarning");
inline const QString QVHolidayWarningKey = QStringLiteral("holidayWarning");

// ---- Addresses as labels and envelopes print them.
// The font and colour of the destination and return addresses.
inline const QString QVToAddressFontKey = QStringLiteral("toAddressFont");
inline const QString QVToAddressColorKey = QStringLiteral("toAddressColor");
inline const QString QVFromAddressFontKey = QStringLiteral("fromAddressFont");
inline const QString QVFromAddressColorKey = QStringLiteral("fromAddressColor");
// bool: a picture (at the path QVFromAddressImageKey) stands in for the
// return address.
inline const QString QVUseFromAddressImageKey = QStringLiteral("useFromAddressImage");
inline const QString QVFromAddressImageKey = QStringLiteral("fromAddressImage");

// ---- Envelopes: how they are fed and printed.
inline const QString QVEnvelopePrintReturnAddressKey = QStringLiteral("envelopePrintReturnAddress");
inline const QString QVEnvelopeFeedKey = QStringLiteral("envelopeFeed");
inline const QString QVEnvelopeFacingKey = QStringLiteral("envelopeFacing");
inline const QString QVEnvelopeTrayLocationKey = QStringLiteral("envelopeTrayLocation");
inline const QString QVEnvelopeDirectionKey = QStringLiteral("envelopeDirection");
inline const QString QVEnvelopeGiantRotateKey = QStringLiteral("envelopeGiantRotate");
