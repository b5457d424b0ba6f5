#pragma once
// User-default keys that more than one part of the program's own library
// reads or sets (the shell, the main window, the preferences window). Each
// setting has this one name. Keys of the libraries below are in their own
// headers: model/QVModelDefaultsKeys.h, rates/QVRatesDefaultsKeys.h,
// barcodes/indicia/QVIndiciaDefaultsKeys.h, services/QVServicesDefaultsKeys.h,
// printing/QVPrintingDefaultsKeys.h, stamps/TessaroDefaultsKeys.h,
// automation/QVAutomationDefaultsKeys.h.
//
//   QVLastRunKey                           the bundle version of the last
//                                          run (the start-up upgrades and
//                                          one-time offers go by it).
//   QVFromAddressDefaultsKey               the chosen return address.
//   QVUppercaseAddressesDefaultsKey        bool: addresses are upper-cased.
//   QVUsePoundsForFirstClassDefaultsKey,   bool: weights are shown in pounds
//   QVUsePoundsForOtherClassesDefaultsKey  (else ounces) for First-Class
//                                          Mail / the other classes.
//   QVUsePostageReminderKey                the information alert shown when
//                                          postage is switched off, and
//                                          its "don't remind me" setting.
#include <QString>

inline const QString QVLastRunKey = QStringLiteral("lastRun");
inline const QString QVFromAddressDefaultsKey = QStringLiteral("fromAddress");
inline const QString QVUppercaseAddressesDefaultsKey = QStringLiteral("uppercaseAddresses");
inline const QString QVUsePoundsForFirstClassDefaultsKey = QStringLiteral("usePoundsForFirstClass");
inline const QString QVUsePoundsForOtherClassesDefaultsKey = QStringLiteral("usePoundsForOtherClasses");
inline const QString QVUsePostageReminderKey = QStringLiteral("usePostageReminder");
