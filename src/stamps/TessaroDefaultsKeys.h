#pragma once
// User-default keys of the stamp window (Tessaro), which the main window, the
// application's shell and the stamps edition's preferences read or set too.
// Each setting has this one name; a higher layer includes this header rather
// than spelling the key.
//
//   TessaroModeDefaultsKey                    integer: the window's printing
//                                             mode.
//   TessaroSheetTypeDefaultsKey               integer: the sheet stock.
//   TessaroPrintInfoDefaultsKey               data: the stamps' print info.
//   ShowStatusBarOnMasterControlDefaultsKey   bool: the status bar shows.
//   EnableTessaroReferenceIDDefaultsKey,      bool: stamps carry a reference
//   RequireTessaroReferenceIDDefaultsKey      id / must carry one.
//   AllowTessaroMediaMailDefaultsKey          bool: Media Mail is offered.
//   CostCentersDefaultsKey                    list: the last reference ids
//                                             used, newest first.
//   TessaroKivoPrinterNameDefaultsKey,        text: the maker's label printer
//   TessaroKivoTrayNameDefaultsKey            and tray that print stamps.
//   KivoStampsThresholdDefaultsKey            text: a whole number of cents;
//                                             a print that costs more asks
//                                             first.
//   KivoStampsThresholdReminderDefaultsKey    bool: that question is not
//                                             asked (the key of its
//                                             information alert too).
#include <QString>

inline const QString TessaroModeDefaultsKey = QStringLiteral("tessaroMode");
inline const QString TessaroSheetTypeDefaultsKey = QStringLiteral("tessaroSheetType");
inline const QString TessaroPrintInfoDefaultsKey = QStringLiteral("tessaroPrintInfo");
inline const QString ShowStatusBarOnMasterControlDefaultsKey = QStringLiteral("showStatusBarOnMasterControl");
inline const QString EnableTessaroReferenceIDDefaultsKey = QStringLiteral("enableTessaroReferenceID");
inline const QString AllowTessaroMediaMailDefaultsKey = QStringLiteral("allowTessaroMediaMail");
inline const QString RequireTessaroReferenceIDDefaultsKey = QStringLiteral("requireTessaroReferenceID");
inline const QString CostCentersDefaultsKey = QStringLiteral("costCenters");
inline const QString TessaroKivoPrinterNameDefaultsKey = QStringLiteral("tessaroKivoPrinterName");
inline const QString TessaroKivoTrayNameDefaultsKey = QStringLiteral("tessaroKivoTrayName");
inline const QString KivoStampsThresholdDefaultsKey = QStringLiteral("kivoStampsThreshold");
inline const QString KivoStampsThresholdReminderDefaultsKey = QStringLiteral("kivoStampsThresholdReminder");
