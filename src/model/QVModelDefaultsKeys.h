#pragma once
// User-default keys that the model reads and that higher layers read or set
// as well. Each setting has one name, declared in the lowest library that
// uses it; a higher layer includes this header rather than spelling the key.
//
//   QVLogDebugInfoDefaultsKey  bool: every server client (and the XML
//                              conversions) also writes its requests and
//                              responses to a log file in the support folder.
//   QVBRKEnabledDefaultsKey    bool: labels may come from the partner label
//                              service (Brisko One).
#include <QString>

inline const QString QVLogDebugInfoDefaultsKey = QStringLiteral("logDebugInfo");
inline const QString QVBRKEnabledDefaultsKey = QStringLiteral("briskoOneEnabled");
