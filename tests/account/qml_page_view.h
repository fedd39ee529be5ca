// One view of the app's QML module in an offscreen window of its own, bound to a state
// object, with its items found by objectName and keys typed into the window.
#pragma once

#include "tests/support/virtual_clock.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velmor::app::testing {

// One page view of the app module in a window of its own, bound to `state`.
class PageView {
public:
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

    // Searched in the item tree: a list's rows have no object parent.
    [[nodiscard]] QQuickItem* item(const QString& name) const
    {
        return m_window ? find(m_window->contentItem(), name) : nullptr;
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
    [[nodiscard]] QQuickWindow* window() const { return m_window.get(); }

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
