#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

// Keeps Tab and Shift+Tab (Ctrl+Tab as well) going round the controls of one item while active: a
// modal's keyboard never walks off to the page behind its backdrop. Of the active fences of a window,
// the innermost one that holds the keyboard decides; when none holds it, the last one to come up
// takes the keyboard in. Key presses reach it before any item, so a field cannot keep a Tab.
class TabFence : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *container READ container WRITE setContainer NOTIFY containerChanged)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
public:
    explicit TabFence(QObject *parent = nullptr);
    ~TabFence() override;

    QQuickItem *container() const { return m_container; }
    void setContainer(QQuickItem *container);
    bool isActive() const { return m_active; }
    void setActive(bool active);

    // Where Tab (forward) or Shift+Tab goes from `from` without leaving the container: the next control
    // in the focus chain, else round to the first (or last) one; null when the container has none.
    QQuickItem *step(QQuickItem *from, bool forward) const;

Q_SIGNALS:
    void containerChanged();
    void activeChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool holds(QQuickItem *item) const;
    void follow();
    static TabFence *deciding(QQuickWindow *window);

    QPointer<QQuickItem> m_container;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_windowWatch;
    bool m_active = false;
    quint64 m_order = 0; // when it came up, among the active fences
};
