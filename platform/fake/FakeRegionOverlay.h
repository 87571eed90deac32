/*
 * Stands in for the region overlay and for the factory that makes it. The factory passes its own
 * geometry and refuseGrab to each overlay it creates, hands ownership to the caller and keeps a
 * guarded pointer for inspection. Showing and closing only move flags, and user input is played by
 * emitting the signals directly.
 */
#pragma once

#include "platform/RegionOverlay.h"

#include <QList>
#include <QPointer>

// Records what was asked of it; tests play the user through the signals (press, drag, ...).
class FakeRegionOverlay : public RegionOverlay {
    Q_OBJECT
public:
    FakeRegionOverlay(QRect geometry, QUrl view, QVariantMap properties)
        : geometry(geometry), view(std::move(view)), properties(std::move(properties))
    {
    }
    void show() override
    {
        shown = true;
        // A refused grab still leaves the overlay shown; both flags are set before grabFailed goes
        // out, so a slot that calls close() has the last word.
        grabbing = !refuseGrab;
        if (refuseGrab)
            Q_EMIT grabFailed();
    }
    void close() override
    {
        shown = false;
        grabbing = false;
        ++closeCalls;
    }
    bool isShown() const override { return shown; }
    QRect screenGeometry() const override { return geometry; }

    void drag(QPointF from, QPointF to)
    {
        Q_EMIT pressed(from);
        Q_EMIT dragged(to);
        Q_EMIT released(to);
    }

    QRect geometry;
    QUrl view;
    QVariantMap properties;
    bool refuseGrab = false;
    bool shown = false;
    bool grabbing = false; // holds keyboard and pointer
    int closeCalls = 0;
};

class FakeRegionOverlayFactory : public RegionOverlayFactory {
public:
    std::unique_ptr<RegionOverlay> create(QScreen *, const QUrl &view, const QVariantMap &properties) override
    {
        auto overlay = std::make_unique<FakeRegionOverlay>(geometry, view, properties);
        // Copied at creation, so changing the factory's flag later does not affect this overlay.
        overlay->refuseGrab = refuseGrab;
        created << overlay.get();
        return overlay;
    }
    // Null when nothing was created or when the newest overlay is already destroyed.
    FakeRegionOverlay *last() const { return created.isEmpty() ? nullptr : created.last().data(); }
    // No overlay of ours is on screen or holds a grab.
    bool allClosed() const
    {
        for (const auto &o : created) {
            if (o && (o->shown || o->grabbing))
                return false;
        }
        return true;
    }

    QRect geometry{0, 0, 1280, 800};
    bool refuseGrab = false;
    QList<QPointer<FakeRegionOverlay>> created;
};
