#pragma once
// The app's window offscreen over a test's router and the root overlay, as the view tree
// builds it, with look-ups of visible items by objectName. Programs that use it link the
// app's QML module and import its plugin once.
#include "app/content/screens/ads/root_overlay.h"
#include "app/shell/router/router.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace velmor::app::testing {

class AppWindow {
public:
    explicit AppWindow(Router& router)
    {
        m_views.addImportPath(QStringLiteral("qrc:/"));
        m_views.setInitialProperties({{QStringLiteral("router"), QVariant::fromValue(static_cast<QObject*>(&router))},
                                      {QStringLiteral("overlay"), QVariant::fromValue(static_cast<QObject*>(&rootOverlay()))}});
        m_views.load(QUrl(QStringLiteral("qrc:/Velmor/Shell/Main.qml")));
        if (!m_views.rootObjects().isEmpty())
            m_window = qobject_cast<QQuickWindow*>(m_views.rootObjects().first());
    }

    [[nodiscard]] QQuickWindow* window() const { return m_window; }
    // The first visible item of that name; none when it is missing or hidden.
    [[nodiscard]] QQuickItem* item(const char* name) const
    {
        return m_window ? findVisible(m_window->contentItem(), QString::fromLatin1(name)) : nullptr;
    }
    static QQuickItem* findVisible(QQuickItem* item, const QString& name)
    {
        if (!item || !item->isVisible())
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (auto* child : item->childItems()) {
            if (auto* found = findVisible(child, name))
                return found;
        }
        return nullptr;
    }

private:
    QQmlApplicationEngine m_views;
    QQuickWindow* m_window = nullptr;
};

} // namespace velmor::app::testing
