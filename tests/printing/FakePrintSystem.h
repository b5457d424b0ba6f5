#pragma once
// A print system with queues and submitted jobs held in memory.
#include "platform/PrintSystem.h"

#include <QList>

#include <atomic>
#include <condition_variable>
#include <mutex>

struct SubmittedJob {
    QString queue;
    QByteArray document;
    QString format;
    QString title;
    QVariantMap options;
};

class FakePrintSystem final : public PrintSystem
{
public:
    QList<PrintQueue> queueList;
    QString defaultQueue;
    // The queues can't be listed at all.
    bool unreachable = false;
    // Jobs to these queues are refused.
    QStringList refusing;
    QList<SubmittedJob> jobs;
    // The next submissions refused as the queue being only full, and how
    // many were.
    int fullFor = 0;
    int fullRefusals = 0;
    // Once no longer full, jobs to these queues are refused for the user's
    // print quota.
    QStringList overQuota;
    // How often the queues and the default queue were asked for (from any
    // thread), and how many lists were answered.
    std::atomic<int> listings = 0;
    std::atomic<int> defaultQueueRequests = 0;
    std::atomic<int> answeredListings = 0;

    // From now on each list waits until release() (or stopWaiting(), the
    // program's end) before it answers: a scheduler that answers late, or,
    // with `unreachable`, one that never does.
    void hold()
    {
        const std::lock_guard<std::mutex> lock(m_holdMutex);
        m_held = true;
    }
    void release()
    {
        {
            const std::lock_guard<std::mutex> lock(m_holdMutex);
            m_held = false;
        }
        m_holdChanged.notify_all();
    }
    void stopWaiting() override { release(); }

    void add(const QString &name, const QString &makeAndModel)
    {
        PrintQueue queue;
        queue.name = name;
        queue.makeAndModel = makeAndModel;
        queueList.append(queue);
    }

    std::optional<QList<PrintQueue>> queues(QString *error) override
    {
        ++listings;
        {
            std::unique_lock<std::mutex> lock(m_holdMutex);
            m_holdChanged.wait(lock, [this] { return !m_held; });
        }
        ++answeredListings;
        if (unreachable) {
            if (error)
                *error = QStringLiteral("unreachable");
            return std::nullopt;
        }
        return queueList;
    }

    std::optional<PrintQueue> queue(const QString &name) override
    {
        if (unreachable)
            return std::nullopt;
        for (const PrintQueue &queue : queueList) {
            if (queue.name == name)
                return queue;
        }
        return std::nullopt;
    }

    QString defaultQueueName() override
    {
        ++defaultQueueRequests;
        return defaultQueue;
    }

    int submitJob(const QString &queueName, const QByteArray &document, const QString &documentFormat,
                  const QString &jobTitle, const QVariantMap &options, QString *error,
                  PrintJobRefusal *refusal) override
    {
        if (refusal)
            *refusal = PrintJobRefusal::Refused;
        if (!queue(queueName) || refusing.contains(queueName)) {
            if (error)
                *error = QStringLiteral("refused");
            return 0;
        }
        if (fullFor > 0) {
            --fullFor;
            ++fullRefusals;
            if (error)
                *error = QStringLiteral("Too many active jobs.");
            if (refusal)
                *refusal = PrintJobRefusal::QueueFull;
            return 0;
        }
        if (overQuota.contains(queueName)) {
            if (error)
                *error = QStringLiteral("you have used up your print quota");
            if (refusal)
                *refusal = PrintJobRefusal::Quota;
            return 0;
        }
        jobs.append({queueName, document, documentFormat, jobTitle, options});
        return int(jobs.size());
    }

private:
    std::mutex m_holdMutex;
    std::condition_variable m_holdChanged;
    bool m_held = false;
};
