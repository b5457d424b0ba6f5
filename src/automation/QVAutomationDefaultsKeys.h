#pragma once
// User-default keys that the Glimra automation reads or sets, and that the
// main window, the preferences window and the URL handler read or set too.
// Each setting has this one name; a higher layer includes this header rather
// than spelling the key.
//
// Read by the document processing:
//   QVUsePostageDefaultsKey                    bool: pieces are printed with
//                                              postage.
//   QVRenameProcessedXMLFilesKey               bool: a processed document is
//                                              renamed.
//   QVDontPrintForOnePackageAndPromptIsYesKey  bool: a one-package document
//                                              that asks for the prompt is
//                                              not printed.
// Set by a package for the main window:
//   QVUseInsuranceKey                          bool: the piece is insured.
//   QVUseStealthKey                            bool: the postage amount is
//                                              hidden (stealth indicium).
#include <QString>

inline const QString QVUsePostageDefaultsKey = QStringLiteral("usePostage");
inline const QString QVRenameProcessedXMLFilesKey = QStringLiteral("renameProcessedXMLFiles");
inline const QString QVDontPrintForOnePackageAndPromptIsYesKey = QStringLiteral("dontPrintForOnePackageAndPromptIsYes");
inline const QString QVUseInsuranceKey = QStringLiteral("useInsurance");
inline const QString QVUseStealthKey = QStringLiteral("useStealth");
