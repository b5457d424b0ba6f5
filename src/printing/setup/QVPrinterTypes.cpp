#include "printing/setup/QVPrinterTypes.h"

// The printer-type and label-type names (declared in the header). One
// object file makes them, instead of every file that includes the header.
const QString QVPlainPaperPrinter = QStringLiteral("QVPlainPaperPrinter");
const QString QVKIVOTagwrightPrinter = QStringLiteral("QVKIVOTagwrightPrinter");
const QString QVZebra2844Printer = QStringLiteral("QVZebra2844Printer");
const QString QVKIVO51207Label = QStringLiteral("QVKIVO51207Label");
const QString QVKIVO51204Label = QStringLiteral("QVKIVO51204Label");
const QString QVKIVO51203Label = QStringLiteral("QVKIVO51203Label");
const QString QVKIVO72019Label = QStringLiteral("QVKIVO72019Label");
const QString QVKIVO8836105Label = QStringLiteral("QVKIVO8836105Label");
const QString QVPlainPaperPrintInfoKey = QStringLiteral("plainPaperPrintInfo");
const QString QVEnvelopePrintInfoKey = QStringLiteral("envelopePrintInfo");
const QString QVFCMIPrintInfoKey = QStringLiteral("fcmiPrintInfo");
const QString QVGEMPrintInfoKey = QStringLiteral("gemPrintInfo");
const QString QVMailingRecordPaperInfoKey = QStringLiteral("mailingRecordPaperInfo");
