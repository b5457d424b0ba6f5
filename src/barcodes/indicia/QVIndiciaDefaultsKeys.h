#pragma once
// User-default keys that the indicium views read and that the print layer
// reads and sets too. Each setting has this one name; a higher layer
// includes this header rather than spelling the key.
//
//   QVEnvelopeAlignPostageLeftKey  bool: envelope postage stands on the left
//                                  (the wide left-aligned dollar indicium).
#include <QString>

inline const QString QVEnvelopeAlignPostageLeftKey = QStringLiteral("envelopeAlignPostageLeft");
