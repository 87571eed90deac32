/*
 * Keeps Tab and Backtab cycling inside a container while its fence is active. Each active fence
 * filters the events of its container's window, and all of them register in one shared list. When
 * several share a window, deciding picks the one that handles the key, and step finds the item to
 * focus.
 */
#include "TabFence.h"

#include <QKeyEvent>
#include <vector>

namespace {
std::vector<TabFence *> &activeFences()
{
    static std::vector<TabFence *> fences;
    return fences;
}
quint64 nextOrder = 0;
} // namespace

TabFence::TabFence(QObject *parent) : QObject(parent) {}

TabFence::~TabFence()
{
    // Takes the raw pointer out of the shared list and the filter off the window.
    setActive(false);
}

void TabFence::setContainer(QQuickItem *container)
{
    if (m_container == container)
        return;
    disconnect(m_windowWatch);
    m_container = container;
    if (container)
        m_windowWatch = connect(container, &QQuickItem::windowChanged, this, &TabFence::follow);
    follow();
    Q_EMIT containerChanged();
}

void TabFence::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    auto &fences = activeFences();
    std::erase(fences, this);
    if (active) {
        // Activating again takes a new, higher number, so the fence counts as the latest once
        // more.
        m_order = ++nextOrder;
        fences.push_back(this);
    }
    follow();
    Q_EMIT activeChanged();
}

// The filter sits on the container's window while the fence is active, and nowhere else.
void TabFence::follow()
{
    QQuickWindow *window = m_active && m_container ? m_container->window() : nullptr;
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

bool TabFence::holds(QQuickItem *item) const
{
    return item && m_container && item != m_container && m_container->isAncestorOf(item);
}

QQuickItem *TabFence::step(QQuickItem *from, bool forward) const
{
    if (!m_container)
        return nullptr;
    // Focus on the container itself counts as inside, though holds is false for it.
    if (from && (from == m_container || holds(from))) {
        QQuickItem *next = from->nextItemInFocusChain(forward);
        if (next != from && holds(next))
            return next;
    }
    // Reached when the chain leaves the container or focus was outside. With items a, b, c,
    // forward from c gives a; backward from a walks on from a to c.
    QQuickItem *first = m_container->nextItemInFocusChain(true);
    if (!holds(first))
        return nullptr;
    if (forward)
        return first;
    QQuickItem *last = first;
    // The bound ends the walk if the chain loops without coming back to first.
    for (int guard = 0; guard < 10000; ++guard) {
        QQuickItem *next = last->nextItemInFocusChain(true);
        if (!holds(next) || next == first || next == last)
            break;
        last = next;
    }
    return last;
}

TabFence *TabFence::deciding(QQuickWindow *window)
{
    QQuickItem *focus = window->activeFocusItem();
    TabFence *innermost = nullptr;
    TabFence *latest = nullptr;
    for (TabFence *fence : activeFences()) {
        if (!fence->m_container || fence->m_container->window() != window)
            continue;
        if (!latest || fence->m_order > latest->m_order)
            latest = fence;
        const bool contains = focus && (focus == fence->m_container || fence->holds(focus));
        // With fence B inside fence A and focus in B, B wins in whichever order they are visited.
        if (contains && (!innermost || innermost->holds(fence->m_container)))
            innermost = fence;
    }
    return innermost ? innermost : latest;
}

bool TabFence::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || watched != m_window)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if ((key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
        || key->modifiers() & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    // Returning false lets the deciding fence's own filter see the key.
    if (deciding(m_window) != this)
        return false;
    const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
    if (QQuickItem *next = step(m_window->activeFocusItem(), forward))
        next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Consumed even when step found nothing, so the window's own Tab handling cannot move focus
    // out.
    return true;
}
