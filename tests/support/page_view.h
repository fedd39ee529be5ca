#pragma once
// One page view of the app's QML module in an offscreen window of its own, bound to a
// state object as the router would bind it, with look-ups by objectName and input.
// Programs that use it link the app's QML module and import its plugin once.
#include "tests/support/virtual_clock.h"

#include <QList>
#include <QPointF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velmor::app::testing {

class PageView {
public:
    // `type` names a view of Velmor.App ("LoginPage"); `state` is bound to its property
    // `stateProperty`.
    PageView(const char* type, QObject* state, const char* stateProperty = "pageState")
    {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&m_engine);
        component.setData(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Window
            import Velmor.App
            Window {
                width: 420; height: 760; visible: true
                %1 { objectName: "page"; anchors.fill: parent }
            }
        )").arg(QString::fromLatin1(type)).toUtf8(),
                          QUrl());
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!m_window) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        item(QStringLiteral("page"))->setProperty(stateProperty, QVariant::fromValue(state));
        m_window->requestActivate();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            ADD_FAILURE() << "the window was not exposed";
        processPendingEvents();
    }

    // Searched in the item tree (a list's rows have no object parent), below `under` when
    // given.
    [[nodiscard]] QQuickItem* item(const QString& name, QQuickItem* under = nullptr) const
    {
        return m_window ? find(under ? under : m_window->contentItem(), name) : nullptr;
    }
    static QQuickItem* find(QQuickItem* item, const QString& name)
    {
        if (!item)
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = find(child, name))
                return found;
        }
        return nullptr;
    }
    [[nodiscard]] bool shown(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    [[nodiscard]] QString text(const QString& name, QQuickItem* under = nullptr) const
    {
        QQuickItem* found = item(name, under);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    [[nodiscard]] QQuickWindow* window() const { return m_window.get(); }
    // The items whose objectName starts with `prefix` ("historyRow_"): the delegates a list
    // made, visible or kept in its cache.
    [[nodiscard]] QList<QQuickItem*> itemsNamedFrom(const QString& prefix) const
    {
        QList<QQuickItem*> found;
        collect(m_window ? m_window->contentItem() : nullptr, prefix, found);
        return found;
    }
    static void collect(QQuickItem* item, const QString& prefix, QList<QQuickItem*>& found)
    {
        if (!item)
            return;
        if (item->objectName().startsWith(prefix))
            found.push_back(item);
        for (QQuickItem* child : item->childItems())
            collect(child, prefix, found);
    }

    // Positioners and lists lay out when the window polishes its items before a frame.
    void layOut()
    {
        for (int i = 0; i < 4; ++i) {
            processPendingEvents();
            m_window->grabWindow();
        }
        processPendingEvents();
    }
    void click(QQuickItem* target)
    {
        ASSERT_NE(target, nullptr);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        processPendingEvents();
    }
    void type(const QString& keys)
    {
        for (const QChar key : keys)
            QTest::keyClick(m_window.get(), key.toLatin1());
        processPendingEvents();
    }
    void press(Qt::Key key)
    {
        QTest::keyClick(m_window.get(), key);
        processPendingEvents();
    }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

} // namespace velmor::app::testing
