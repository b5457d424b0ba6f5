#pragma once
// The thermal label types that the label server's documents ask for in
// their own image formats (EPL2, ZPLII); the printer set-up stores them as a
// printer's label type. Each text is its own name and is stored in user
// defaults. QVPlainPaperLabel comes from the model (model/ClientServices.h).
#include <QString>

inline const QString QVEPL2Label = QStringLiteral("QVEPL2Label");
inline const QString QVZPLIILabel = QStringLiteral("QVZPLIILabel");
