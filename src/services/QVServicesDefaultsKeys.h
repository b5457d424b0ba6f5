#pragma once
// User-default keys that the server clients read and that higher layers
// (printing, the address sources, the stamp window, automation, the windows)
// read or set too. Each setting has this one name; a higher layer includes
// this header rather than spelling the key. Keys that only one client reads
// stay in that client's header.
//
//   QVKivoStampsVersionDefaultsKey  bool: the program runs as the stamps-only
//                                   edition (its client name, menus, windows).
//   QVZPMVersionDefaultsKey         bool: with the above, the edition is the
//                                   ZPM one (client name "ZPMMac").
//   QVRHOUserDefaultsKey            text: the postage account number.
//   QVRHOWebSiteDefaultsKey         text: the host of the vendor's web site
//                                   (QVRHOWebSiteBuiltIn when not set).
//   QVMailedFromZIP5DefaultsKey     text: the ZIP code the pieces are mailed
//                                   from, when not the return address's.
//   QVReformatZIPDefaultsKey        bool: the address correction rewrites
//                                   the ZIP code it finds.
//   QVErrorOnZIPMismatchDefaultsKey bool: a corrected ZIP code that differs
//                                   from the typed one is an error.
//   QVZebraOrientationDefaultsKey   text: the orientation of thermal labels.
//   QVWebStoreServiceTestServerDefaultsKey text: the web-store service's host
//                                   while the program runs against its test
//                                   servers.
#include <QString>

inline const QString QVKivoStampsVersionDefaultsKey = QStringLiteral("kivoStampsVersion");
inline const QString QVZPMVersionDefaultsKey = QStringLiteral("zpmVersion");
inline const QString QVRHOUserDefaultsKey = QStringLiteral("tolvaneUser");
inline const QString QVRHOWebSiteDefaultsKey = QStringLiteral("tolvaneWebSite");
inline const QString QVRHOWebSiteBuiltIn = QStringLiteral("www.tolvane.invalid");
inline const QString QVMailedFromZIP5DefaultsKey = QStringLiteral("mailedFromZIP5");
inline const QString QVReformatZIPDefaultsKey = QStringLiteral("reformatZIP");
inline const QString QVWebStoreServiceTestServerDefaultsKey = QStringLiteral("webStoreServiceTestServer");
inline const QString QVErrorOnZIPMismatchDefaultsKey = QStringLiteral("errorOnZIPMismatch");
inline const QString QVZebraOrientationDefaultsKey = QStringLiteral("zebraOrientation");
