// The root view with the app's router, offscreen: the page stacks follow the navigators,
// and the not-found page and the router's dialog act through their state; a dialog that
// blurs the page behind it loads its blur.
#include "app/shell/router/account_guard.h"
#include "app/shell/screens/menu_seams.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/run_task.h"
#include "app/shell/style/theme_data.h"

#include <QFont>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QtQml/qqml.h>
#include <QTest>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app::testing {
namespace {

QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name && item->isVisible())
        return item;
    for (auto* child : item->childItems()) {
        if (auto* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

int countItems(QQuickItem* item, const QString& name)
{
    if (!item)
        return 0;
    int n = item->objectName() == name ? 1 : 0;
    for (auto* child : item->childItems())
        n += countItems(child, name);
    return n;
}

class RouterView : public AppRouterTest {
protected:
    RouterView()
    {
        // The not-found page's view, handed in as the app's start-up hands it in.
        installNotFoundView();
        m_views.setInitialProperties({{QStringLiteral("router"), QVariant::fromValue(static_cast<QObject*>(&router()))}});
        // The rooms' modules live under their resource paths, as in the app's view tree.
        m_views.addImportPath(QStringLiteral("qrc:/"));
        m_views.load(QUrl(QStringLiteral("qrc:/Velmor/Shell/Main.qml")));
        if (!m_views.rootObjects().isEmpty())
            m_window = qobject_cast<QQuickWindow*>(m_views.rootObjects().first());
    }

    [[nodiscard]] QQuickItem* item(const char* name) const
    {
        return m_window ? findItem(m_window->contentItem(), QString::fromLatin1(name)) : nullptr;
    }
    [[nodiscard]] int depthOf(const char* stack) const
    {
        auto* found = item(stack);
        return found ? found->property("depth").toInt() : -1;
    }
    void click(const char* name)
    {
        auto* button = item(name);
        ASSERT_NE(button, nullptr) << name;
        QMetaObject::invokeMethod(button, "clicked");
        settle();
    }

    QQmlApplicationEngine m_views;
    QQuickWindow* m_window = nullptr;
};

TEST_F(RouterView, StacksFollowTheNavigators)
{
    ASSERT_NE(m_window, nullptr);
    EXPECT_EQ(depthOf("rootStack"), 1);
    EXPECT_EQ(item("shellStack"), nullptr) << "the init page is shown without the shell";

    openGate();
    router().go(QStringLiteral("/store"));
    settle();
    EXPECT_EQ(depthOf("rootStack"), 1);
    EXPECT_EQ(depthOf("shellStack"), 2);

    router().push(QStringLiteral("/nodes"));
    router().push(QStringLiteral("/faq"));
    settle();
    EXPECT_EQ(depthOf("shellStack"), 4);
    router().go(QStringLiteral("/nodes"));
    settle();
    EXPECT_EQ(depthOf("shellStack"), 2);
}

// The root view and the first page the router shows, the init page, draw without Qt Quick
// Controls: the toolkit's controls are loaded with the first page that uses one, after the
// first frame.
TEST_F(RouterView, TheFirstPageDrawsWithoutTheToolkitsControls)
{
    ASSERT_NE(m_window, nullptr);
    QQmlComponent initPage(&m_views, QUrl(QStringLiteral("qrc:/Velmor/Startup/qml/InitPage.qml")));
    std::unique_ptr<QObject> page(initPage.create());
    ASSERT_NE(page, nullptr) << qPrintable(initPage.errorString());
    EXPECT_EQ(qmlTypeId("QtQuick.Templates", 2, 0, "StackView"), -1) << "Qt Quick Controls was loaded for the first page";

    // The same look-up finds the controls once a view imports them.
    QQmlComponent withControls(&m_views);
    withControls.setData("import QtQuick.Controls\nStackView {}\n", QUrl());
    std::unique_ptr<QObject> made(withControls.create());
    ASSERT_NE(made, nullptr) << qPrintable(withControls.errorString());
    EXPECT_NE(qmlTypeId("QtQuick.Templates", 2, 0, "StackView"), -1);
}

TEST_F(RouterView, NotFoundPageButtonGoesHome)
{
    openGate();
    router().go(QStringLiteral("/nowhere"));
    settle();
    // In the brand's frame: the app bar's title, the page background, the brand's font
    // and its filled button.
    ASSERT_NE(item("notFoundPage"), nullptr);
    const auto madeFrom = [](const QObject* object, const char* type) {
        for (const QMetaObject* meta = object->metaObject(); meta; meta = meta->superClass()) {
            if (QString::fromLatin1(meta->className()).startsWith(QLatin1String(type)))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(madeFrom(item("notFoundPage"), "ScreenAppBar"));
    auto* title = item("app_bar_title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("error_404"));
    auto* text = item("notFoundText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("font").value<QFont>().family(), QString::fromLatin1(kThemeFontFamily));
    auto* button = item("return_home");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(madeFrom(button, "BrandButton")) << button->metaObject()->className();
    click("return_home");
    EXPECT_EQ(router().currentLocation(), QStringLiteral("/"));
    EXPECT_EQ(depthOf("shellStack"), 1);
}

TEST_F(RouterView, DialogButtonsAndBarrierCloseTheTopRoute)
{
    openGate();
    router().go(QStringLiteral("/store"));
    m_analytics->events.clear();
    EXPECT_EQ(countItems(m_window->contentItem(), QStringLiteral("dialogBackdropBlur")), 0);
    auto guard = requireAccount(pageContext(), true);
    settle();
    EXPECT_EQ(countItems(m_window->contentItem(), QStringLiteral("shellDialog")), 1);
    // This dialog blurs the page behind it: the blur is loaded for it, except under the
    // software renderer, which draws no shader effects (the dim barrier alone is there).
    const bool software = m_window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    EXPECT_EQ(countItems(m_window->contentItem(), QStringLiteral("dialogBackdropBlur")), software ? 0 : 1);
    EXPECT_EQ(countItems(m_window->contentItem(), QStringLiteral("dialogBarrier")), 1);
    auto* extra = item("dialog_extra_button");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->property("text").toString(), QStringLiteral("login_existing_account"));
    click("popup_dismiss_button");
    runTask(m_clock, std::move(guard));
    EXPECT_EQ(countItems(m_window->contentItem(), QStringLiteral("shellDialog")), 0);
    EXPECT_EQ(countItems(m_window->contentItem(), QStringLiteral("dialogBackdropBlur")), 0);
    EXPECT_EQ(pageName(*shell().top()), QStringLiteral("code"));

    auto declined = requireAccount(pageContext());
    settle();
    ASSERT_NE(item("dialogBarrier"), nullptr);
    // A tap beside the card lands on the barrier.
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::KeyboardModifiers(), QPoint(10, 10));
    settle();
    runTask(m_clock, std::move(declined));
    EXPECT_EQ(countItems(m_window->contentItem(), QStringLiteral("shellDialog")), 0);
    EXPECT_EQ(pageName(*shell().top()), QStringLiteral("code"));
}

} // namespace
} // namespace velmor::app::testing
