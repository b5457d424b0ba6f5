#pragma once
// User-default keys that the rate classes and a shipment's pricing and label
// fields read, and that higher layers (printing, services, automation, the
// windows) read or set too. Each setting has this one name; a higher layer
// includes this header rather than spelling the key.
//
//   QVUseSep14RatesDefaultsKey               bool: price as of the
//                                            September 2014 rate change.
//   QVUPSMailInnovationsModeDefaultsKey      bool: the UPS Mail Innovations
//                                            mode (its classes, its labels).
//   QVConfirmationServiceDefaultsKey         text: the confirmation service a
//                                            new shipment starts with.
//   QVTopCustomFieldDefaultsKey,             text: the templates of the two
//   QVBottomCustomFieldDefaultsKey           custom fields printed on labels.
//   QVEmailNotificationSubjectDefaultsKey,   text: the templates of the
//   QVEmailNotificationBodyDefaultsKey       shipment notification e-mail.
#include <QString>

inline const QString QVUseSep14RatesDefaultsKey = QStringLiteral("useSep14Rates");
inline const QString QVUPSMailInnovationsModeDefaultsKey = QStringLiteral("upsMailInnovationsMode");
inline const QString QVConfirmationServiceDefaultsKey = QStringLiteral("confirmationService");
inline const QString QVTopCustomFieldDefaultsKey = QStringLiteral("topCustomField");
inline const QString QVBottomCustomFieldDefaultsKey = QStringLiteral("bottomCustomField");
inline const QString QVEmailNotificationSubjectDefaultsKey = QStringLiteral("emailNotificationSubject");
inline const QString QVEmailNotificationBodyDefaultsKey = QStringLiteral("emailNotificationBody");
