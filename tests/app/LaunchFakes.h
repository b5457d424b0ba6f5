/*
 * Test doubles for the launch interfaces that record requests instead of acting on them.
 * FakeScheduler keeps one-shot calls with absolute due times on its own clock and runs them only
 * inside advance. Repeating calls are just stored with their intervals; nothing here runs them.
 * FakeProgressPanel and FakeOverlayHost expose their state as public fields, so a test can check
 * the order of panel operations and each overlay's alphas, attachment and closing.
 */
#pragma once
// Fakes for the application delegate's interfaces: a scheduler whose time
// the test moves, a progress panel and an overlay host that record what they
// were asked, and hooks that write each call into one list.
#include "app/shell/LaunchServices.h"
#include "app/shell/QVXController.h"

#include "RuntimeDir.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <map>
#include <vector>

namespace tolvane::test {

class FakeScheduler : public Scheduler
{
public:
    // due is an absolute time on the scheduler's clock. order breaks ties, so calls due at the
    // same moment run in the order they were scheduled.
    struct Entry {
        double due;
        int order;
        std::function<void()> call;
    };
    std::vector<Entry> pending;
    // These two lists run in parallel: index i of each comes from the same callEvery call.
    QList<double> repeatingIntervals;
    std::vector<std::function<void()>> repeating;
    double clock = 0;
    int order = 0;

    void callAfter(double seconds, std::function<void()> call) override
    {
        // The due time counts from the current clock: at clock 2, callAfter(0.5) is due at 2.5.
        pending.push_back({clock + seconds, order++, std::move(call)});
    }
    void callEvery(double seconds, std::function<void()> call) override
    {
        repeatingIntervals.append(seconds);
        repeating.push_back(std::move(call));
    }
    // Runs, in time order, every call due up to `seconds` from now.
    void advance(double seconds)
    {
        // The 1e-9 slack keeps a call due exactly at the end of the step from being missed through
        // rounding, as when 0.1 and 0.2 are added.
        const double until = clock + seconds + 1e-9;
        for (;;) {
            // The earliest entry is searched for afresh each round because a running call may
            // schedule more. A call it adds that falls due before until still runs in this same
            // advance.
            auto next = std::min_element(pending.begin(), pending.end(), [](const Entry &a, const Entry &b) {
                return a.due < b.due || (a.due == b.due && a.order < b.order);
            });
            if (next == pending.end() || next->due > until)
                break;
            // The entry is moved out and erased before it runs, since a callAfter inside the call
            // can reallocate the vector and invalidate next. Setting clock first makes such nested
            // delays count from the call's own due time.
            Entry entry = std::move(*next);
            pending.erase(next);
            clock = std::max(clock, entry.due);
            entry.call();
        }
        // The clock ends at until even when nothing ran. For example, advance(1) from 0 ends just
        // past 1, and the next step starts from there.
        clock = std::max(clock, until);
    }
};

class FakeProgressPanel : public ProgressPanel
{
public:
    // Logs every operation except setTitle, in call order. Text changes are logged with a "text:"
    // prefix.
    QStringList calls;
    QString text;
    QString title;
    bool visible = false;
    bool spinning = false;

    bool isVisible() const override { return visible; }
    void setTitle(const QString &t) override { title = t; }
    void setText(const QString &t) override
    {
        text = t;
        calls << QStringLiteral("text:") + t;
    }
    void centreOnScreen() override { calls << QStringLiteral("centre"); }
    void orderFront(bool makeKey) override
    {
        visible = true;
        calls << (makeKey ? QStringLiteral("front+key") : QStringLiteral("front"));
    }
    void orderAboveMainWindow() override
    {
        visible = true;
        calls << QStringLiteral("aboveMain");
    }
    void orderOut() override
    {
        visible = false;
        calls << QStringLiteral("out");
    }
    void startSpinner() override
    {
        spinning = true;
        calls << QStringLiteral("spin");
    }
    void stopSpinner() override
    {
        spinning = false;
        calls << QStringLiteral("stop");
    }
    void paintOnScreen() override { calls << QStringLiteral("paint"); }
};

class FakeOverlayHost : public OverlayHost
{
public:
    struct Overlay {
        QString image;
        QPointF topLeft;
        std::function<void()> clicked;
        QList<double> alphas;
        bool attached = true;
        bool closed = false;
    };
    bool mainWindow = true;
    std::optional<QPointF> popupCorner = QPointF(600, 400);
    // A std::map keeps overlays ordered by id, so firstChildOverlay returns the lowest-numbered
    // one that is still attached and not closed. Closed overlays stay in the map for inspection.
    std::map<OverlayId, Overlay> overlays;
    OverlayId next = 1;

    bool hasMainWindow() const override { return mainWindow; }
    std::optional<OverlayId> firstChildOverlay() const override
    {
        for (const auto &[id, overlay] : overlays) {
            if (overlay.attached && !overlay.closed)
                return id;
        }
        return std::nullopt;
    }
    std::optional<QPointF> pieceSizePopupBottomLeft() const override { return popupCorner; }
    std::optional<QRectF> mainWindowFrame() const override { return QRectF(100, 100, 800, 600); }
    QSizeF imageSize(const QString &name) const override
    {
        // "hoverthing" measures 400 by 300; every other image name measures 360 by 120.
        return name == QLatin1String("hoverthing") ? QSizeF(400, 300) : QSizeF(360, 120);
    }
    OverlayId openOverlay(const QString &image, const QPointF &topLeft, std::function<void()> clicked) override
    {
        overlays[next] = {image, topLeft, std::move(clicked), {}, true, false};
        return next++;
    }
    void setOverlayAlpha(OverlayId id, double alpha) override
    {
        // Unknown ids are ignored. The count check keeps operator[] from inserting an empty
        // overlay.
        if (overlays.count(id))
            overlays[id].alphas.append(alpha);
    }
    void detachOverlay(OverlayId id) override
    {
        if (overlays.count(id))
            overlays[id].attached = false;
    }
    void closeOverlay(OverlayId id) override
    {
        if (overlays.count(id)) {
            overlays[id].attached = false;
            overlays[id].closed = true;
        }
    }
};

} // namespace tolvane::test
