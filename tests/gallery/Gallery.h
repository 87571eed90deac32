#pragma once

// Every view of the app in its main states and sizes, built offscreen over fakes: the table that
// scripts/gallery renders to PNGs and tst_gallery inspects.
#include <QImage>
#include <QQuickView>
#include <QSize>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

class QQmlEngine;

namespace Gallery {

// The home window's smallest and default sizes.
inline constexpr QSize smallest{1200, 600};
inline constexpr QSize standard{1200, 750};

// One shot on screen: the view, and everything it draws from, kept alive together.
class Scene {
public:
    explicit Scene(QSize size);
    ~Scene();
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;

    // An object the view draws from, owned by the scene (released after the view, newest first).
    template <class T, class... Args>
    T &make(Args &&...args)
    {
        auto owned = std::make_shared<T>(std::forward<Args>(args)...);
        m_owned.push_back(owned);
        return *owned;
    }
    // qrc:/Quorvane/<file>.qml (or a view's URL) at the scene's size; false (with the errors printed)
    // when it fails. A scene without a size takes the view's: a panel at its own size, at least `minimum`;
    // a window of a fixed size takes `fixed`.
    bool load(const QString &file, const QVariantMap &properties);
    bool load(const QUrl &url, const QVariantMap &properties, QSize minimum = {}, QSize fixed = {});
    QQuickView &view() { return *m_view; }
    QQuickWindow *window() const { return m_view.get(); }
    QQuickItem *item(const QString &name) const;
    QSize size() const { return m_size; }
    // Runs what is queued and finishes every running animation, then lays the window out.
    void settle();
    QImage grab();

private:
    void fit(); // a view of its own size follows its content
    QSize m_size;
    QSize m_minimum;
    bool m_fit = false;
    std::vector<std::shared_ptr<void>> m_owned;
    std::unique_ptr<QQuickView> m_view;
};

struct Shot {
    QString view;
    QString state;
    QSize size; // empty: the panel's own size
    std::function<bool(Scene &)> build; // false when the view did not come up
    QString sizeName() const; // "1200x600", or "panel"
    QString name() const;     // "<view>-<state>-<size>"
};

// The whole table, in the order of the contact sheet.
const std::vector<Shot> &shots();

// Builds and settles a shot; null when it did not come up.
std::unique_ptr<Scene> stage(const Shot &shot);

// One engine for every scene (fonts, symbols), made on first use and released with releaseEngine(),
// while the application still exists, once no scene is left.
QQmlEngine &engine();
void releaseEngine();

} // namespace Gallery
