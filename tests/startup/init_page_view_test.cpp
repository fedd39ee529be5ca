// The init page's view over its state: the progress bar's text and fill, and the error
// text once the sequence has stopped.
#include "app/startup/init_page_state.h"
#include "tests/support/run_task.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app {
namespace {

class InitPageView : public ::testing::Test {
protected:
    InitPageView()
    {
        m_state = std::make_unique<InitPageState>(NavigationContext(), InitPageDependencies{}, /*autoStart=*/false);
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Velmor/App/startup/qml/InitPage.qml")));
        m_page.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("pageState"), QVariant::fromValue(static_cast<QObject*>(m_state.get()))}})));
        if (!m_page)
            ADD_FAILURE() << component.errorString().toStdString();
        else
            m_page->setSize(QSizeF(420, 720));
    }

    QObject* find(const char* name) const { return m_page ? m_page->findChild<QObject*>(QString::fromLatin1(name)) : nullptr; }

    QQmlEngine m_engine;
    std::unique_ptr<InitPageState> m_state;
    std::unique_ptr<QQuickItem> m_page;
};

TEST_F(InitPageView, ShowsTheProgressInPercentAndFillsTheBar)
{
    ASSERT_TRUE(m_page);
    QObject* text = find("initProgressText");
    QObject* fill = find("initProgressFill");
    QObject* bar = find("initProgress");
    ASSERT_TRUE(text && fill && bar);
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("0%"));
    const struct {
        int steps;
        const char* text;
        double fraction;
    } cases[] = {{1, "17%", 1.0 / 6}, {3, "50%", 0.5}, {6, "100%", 1.0}, {7, "100%", 1.0}};
    int steps = 0;
    for (const auto& c : cases) {
        while (steps < c.steps) {
            m_state->advanceProgress();
            ++steps;
        }
        EXPECT_EQ(text->property("text").toString(), QString::fromLatin1(c.text)) << c.steps;
        EXPECT_NEAR(fill->property("width").toDouble(), bar->property("width").toDouble() * c.fraction, 0.01) << c.steps;
    }
}

TEST_F(InitPageView, ShowsTheErrorTextOnlyOnceThereIsOne)
{
    ASSERT_TRUE(m_page);
    QObject* error = find("initError");
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->property("visible").toBool());
    m_state->setErrorText(QStringLiteral("the loads failed"));
    EXPECT_TRUE(error->property("visible").toBool());
    EXPECT_EQ(error->property("text").toString(), QStringLiteral("the loads failed"));
}

} // namespace
} // namespace velmor::app
