#pragma once
// Stored names of USPS piece sizes and mail classes that the model itself
// compares against (the country rules ask which sizes First-Class Mail
// International takes). The rate classes own the rest of the vocabulary
// (rates/QVUSPSRateClassNames.h, rates/QVUSPSIntlRateClass.h), which include
// this header; each text equals the constant's own name and is part of the
// stored formats.
#include <QString>

inline const QString QVUSPSLetterSize = QStringLiteral("QVUSPSLetterSize");
inline const QString QVUSPSPostcardSize = QStringLiteral("QVUSPSPostcardSize");
inline const QString QVUSPSIntlFirstClassMailIntl = QStringLiteral("QVUSPSIntlFirstClassMailIntl");
