#pragma once
// Printer-type and label-type constants (each text is its own name), and the
// tags of the maker's five label stocks in the set-up window's stock choice.
#include "model/ClientServices.h" // QVPlainPaperLabel
#include "services/QVLabelTypeNames.h"

#include <QString>
#include <QStringList>

// Printer types.
extern const QString QVPlainPaperPrinter;
extern const QString QVKIVOTagwrightPrinter;
extern const QString QVZebra2844Printer;

// Label types (QVPlainPaperLabel comes from the model, QVEPL2Label and
// QVZPLIILabel from services/QVLabelTypeNames.h).
extern const QString QVKIVO51207Label;
extern const QString QVKIVO51204Label;
extern const QString QVKIVO51203Label;
extern const QString QVKIVO72019Label;
extern const QString QVKIVO8836105Label;

// The maker's stocks in their fixed order; the index is the stock's tag.
inline const QStringList &kivoLabelTypes()
{
    static const QStringList types = {QVKIVO51207Label, QVKIVO51204Label, QVKIVO51203Label, QVKIVO72019Label,
                                      QVKIVO8836105Label};
    return types;
}

// The label type of a stock tag; a null string for a tag outside 0 to 4.
inline QString kivoLabelTypeForTag(int tag)
{
    return tag >= 0 && tag < kivoLabelTypes().size() ? kivoLabelTypes().at(tag) : QString();
}

// The tag of a maker's label type; -1 for any other text.
inline int kivoTagForLabelType(const QString &labelType) { return int(kivoLabelTypes().indexOf(labelType)); }

// Purpose keys of the plain-paper print settings.
extern const QString QVPlainPaperPrintInfoKey;
extern const QString QVEnvelopePrintInfoKey;
extern const QString QVFCMIPrintInfoKey;
extern const QString QVGEMPrintInfoKey;
extern const QString QVMailingRecordPaperInfoKey;
