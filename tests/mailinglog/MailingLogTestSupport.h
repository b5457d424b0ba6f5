/*
 * Builds address maps and dates for test entries, reads one value of each row a log displays
 * through shipmentAtSortedIndex, and gives each test a log whose file sits in its own temporary
 * folder. SetUp opens that log and adds two observers on the default notification center that
 * count will-change and did-change posts; resetCounts clears both between steps.
 */
#pragma once
// Entries and a fresh log over a temporary folder for the mailing-log tests.
#include "mailinglog/QVMailingLog.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace tolvane::test {

// Street, state and ZIP are the same for every address, so entries differ only by name and city.
inline QVariantMap address(const QString &name, const QString &city = QStringLiteral("Springfield"))
{
    return QVariantMap{{QStringLiteral("QVAddressNameKey"), name},
                       {QStringLiteral("QVAddressStreetKey"), QStringLiteral("1 Main St")},
                       {QStringLiteral("QVAddressCityKey"), city},
                       {QStringLiteral("QVAddressStateKey"), QStringLiteral("IL")},
                       {QStringLiteral("QVAddressZIP5Key"), QStringLiteral("62701")}};
}

inline QDateTime day(int year, int month, int dayOfMonth, int hour = 12)
{
    // Minutes are always zero, so day(2014, 1, 31, 23) is 23:00 on that day.
    return QDateTime(QDate(year, month, dayOfMonth), QTime(hour, 0));
}

// The values of a key (the invoice numbers by default) of the entries the
// log displays, in display order.
inline QStringList displayedValues(const QVMailingLog &log, const QString &key = QVShipmentInvoiceNumberKey)
{
    QStringList values;
    for (qsizetype i = 0; i < log.itemsInDisplayLog(); ++i)
        values.append(log.shipmentAtSortedIndex(i)->objectForKey(key).toString());
    return values;
}

class MailingLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(m_dir.isValid());
        m_log = QVMailingLog::logWithPath(path());
        ASSERT_TRUE(m_log);
        m_will = NotificationCenter::defaultCenter().addObserver(QVMailingLogWillChangeNotification,
                                                                 [this](const Notification &) { ++m_willCount; });
        m_did = NotificationCenter::defaultCenter().addObserver(QVMailingLogDidChangeNotification,
                                                                [this](const Notification &) { ++m_didCount; });
    }

    QString path() const { return QDir(m_dir.path()).filePath(QVMailingLogFileName); }
    // The assertion returns from add only, not from the calling test, though the failure is still
    // recorded.
    void add(const QVariantMap &entry) { ASSERT_TRUE(m_log->writeShipmentToLog(QVShipment(entry))); }
    QStringList displayed(const QString &key = QVShipmentInvoiceNumberKey) const
    {
        return displayedValues(*m_log, key);
    }
    void resetCounts() { m_willCount = m_didCount = 0; }

    QTemporaryDir m_dir;
    std::unique_ptr<QVMailingLog> m_log;
    int m_willCount = 0;
    int m_didCount = 0;
    NotificationObserver m_will;
    NotificationObserver m_did;
};

} // namespace tolvane::test
