/*
 * Keeps a panel's state in a shared record instead of in the panel itself. The factory fills the
 * record, holds one reference in its list and gives another to the panel, which the caller owns.
 * Calls on the panel and edits made through the factory's list therefore meet in the same data, in
 * order of creation.
 */
#pragma once

#include "platform/FloatingPanel.h"

#include <QList>
#include <QPointer>

// Records what a notice did to its panel. Every panel stays inspectable through the factory,
// also after its owner dropped it (then `destroyed` is true).
class FakeFloatingPanel : public FloatingPanel {
    Q_OBJECT
public:
    struct Record {
        QUrl view;
        QVariantMap properties;
        QSize size;
        bool visible = false;
        bool destroyed = false;
        qreal opacity = 1.0;
        // Stays -1 until the first fadeTo(), which tells a fade of zero length from no fade at
        // all.
        Duration lastFade{-1};
        Easing lastEasing = Easing::Default;
        int shows = 0;
        bool interactive = false;
        QRect workingArea;
        QPoint position;
    };

    explicit FakeFloatingPanel(std::shared_ptr<Record> r) : m_r(std::move(r)) {}
    // Clearing visible keeps visibleCount() from counting a panel destroyed while it was showing.
    ~FakeFloatingPanel() override { m_r->destroyed = true; m_r->visible = false; }

    void show() override { m_r->visible = true; ++m_r->shows; }
    void hide() override { m_r->visible = false; }
    bool isVisible() const override { return m_r->visible; }
    void fadeTo(qreal opacity, Duration d, Easing e) override
    {
        // The opacity takes its final value at once; no time passes for the fade.
        m_r->opacity = opacity;
        m_r->lastFade = d;
        m_r->lastEasing = e;
    }
    qreal opacity() const override { return m_r->opacity; }
    void setViewProperties(const QVariantMap &p) override
    {
        // Merges instead of replacing: {a: 1, b: 2} updated with {b: 3} becomes {a: 1, b: 3}.
        for (auto it = p.begin(); it != p.end(); ++it)
            m_r->properties.insert(it.key(), it.value());
    }
    QSize size() const override { return m_r->size; }
    QRect workingArea() const override { return m_r->workingArea; }
    void moveTo(QPoint topLeft) override { m_r->position = topLeft; }
    QPoint position() const override { return m_r->position; }
    // What a drag of the card by the user does.
    void drag(QPoint by) { m_r->position += by; }

private:
    std::shared_ptr<Record> m_r;
};

class FakeFloatingPanelFactory : public FloatingPanelFactory {
public:
    std::unique_ptr<FloatingPanel> create(const QUrl &view, const QVariantMap &properties, QSize minimumSize,
                                          QSize fixedSize = {}) override
    {
        auto r = std::make_shared<FakeFloatingPanel::Record>();
        r->view = view;
        r->properties = properties;
        // A default QSize is (-1, -1) and not valid, so leaving out fixedSize selects the minimum
        // size.
        r->size = fixedSize.isValid() ? fixedSize : minimumSize;
        r->opacity = 1.0;
        // A copy, so a later change to the factory's area does not reach this panel.
        r->workingArea = workingArea;
        panels.append(r);
        return std::make_unique<FakeFloatingPanel>(r);
    }
    std::unique_ptr<FloatingPanel> createInteractive(const QUrl &view, const QVariantMap &properties) override
    {
        // Both sizes keep the invalid default, so size() reports (-1, -1) unless the record is
        // changed.
        auto panel = create(view, properties, {});
        // create() has just appended this panel's record, so the last one belongs to it.
        panels.last()->interactive = true;
        return panel;
    }

    // Panels currently on screen.
    int visibleCount() const
    {
        int n = 0;
        for (const auto &p : panels)
            n += p->visible ? 1 : 0;
        return n;
    }
    // The newest record even if its panel is gone; null when none was created.
    std::shared_ptr<FakeFloatingPanel::Record> last() const { return panels.isEmpty() ? nullptr : panels.last(); }

    QList<std::shared_ptr<FakeFloatingPanel::Record>> panels;
    // The working area new panels report; a test changes a panel's own through its record.
    QRect workingArea{0, 0, 1440, 875};
};
