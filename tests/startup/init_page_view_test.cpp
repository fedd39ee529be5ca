// The init page's view over its state: the progress bar's text and fill, and the error
// text once the sequence has stopped.
#include "app/startup/init_page_state.h"
#include "app/shell/style/brand_style.h"
#include "tests/support/run_task.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

// Loads the init page's QML over an InitPageState and checks what its items show as that state
// changes. The fixture builds the state without starting the sequence and hands it to the page as
// pageState; the tests then move the state by hand and read item properties by object name. The
// contrast test works from colours instead: it switches the process-wide brand style under the
// live page and blends the layers of the bar as they would be painted.
Q_IMPORT_QML_PLUGIN(Velmor_AppPlugin)

namespace velmor::app {
namespace {

class InitPageView : public ::testing::Test {
protected:
    InitPageView()
    {
        // With autoStart off the progress stays at 0 until a test calls advanceProgress(), so the
        // empty dependencies are enough.
        m_state = std::make_unique<InitPageState>(NavigationContext(), InitPageDependencies{}, /*autoStart=*/false);
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Velmor/Startup/qml/InitPage.qml")));
        m_page.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("pageState"), QVariant::fromValue(static_cast<QObject*>(m_state.get()))}})));
        // An ASSERT cannot stand in a constructor, so the load error is only recorded here; the
        // tests stop themselves with ASSERT_TRUE(m_page).
        if (!m_page)
            ADD_FAILURE() << component.errorString().toStdString();
        else
            m_page->setSize(QSizeF(420, 720));
    }

    QObject* find(const char* name) const { return m_page ? m_page->findChild<QObject*>(QString::fromLatin1(name)) : nullptr; }

    // Members are destroyed in reverse order: the page goes first, then the state its bindings
    // read, then the engine that made it.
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
    // Six steps fill the bar: 1/6 is 16.7 %, shown as 17%, and a seventh step stays at 100%. The
    // step counts are totals, so the case for 3 adds two steps to the first one.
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
        // No events run between the step and this read, so the width has to follow the state at
        // once, without an animation.
        EXPECT_NEAR(fill->property("width").toDouble(), bar->property("width").toDouble() * c.fraction, 0.01) << c.steps;
    }
}

// WCAG's contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The larger luminance goes on top, so the order of the arguments does not matter; white on
    // black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor& top, const QColor& under)
{
    const double a = top.alphaF();
    // The result is opaque and the alpha of `under` is ignored, so layers are blended from the
    // bottom up. White at half alpha over black gives mid grey.
    return QColor::fromRgbF(top.redF() * a + under.redF() * (1 - a), top.greenF() * a + under.greenF() * (1 - a),
                            top.blueF() * a + under.blueF() * (1 - a));
}

// The percentage is readable on the empty track and on the filled part, in both looks.
TEST_F(InitPageView, ThePercentageStandsOutFromTheBarInBothLooks)
{
    ASSERT_TRUE(m_page);
    for (const bool brello : {true, false}) {
        if (brello)
            setCurrentBrandStyle(std::make_unique<BrelloStyle>());
        else
            setCurrentBrandStyle(std::make_unique<ZorvaneStyle>());
        QObject* text = find("initProgressText");
        QObject* fill = find("initProgressFill");
        ASSERT_TRUE(text && fill);
        // The track has no name to look up; it is taken as the first child beside the fill, which
        // ties this test to the order of the items in the QML.
        QObject* track = fill->parent()->findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly).value(0);
        ASSERT_NE(track, nullptr);
        const QColor page = currentBrandStyle().backgroundColor();
        const QColor ink = text->property("color").value<QColor>();
        const QColor empty = over(track->property("color").value<QColor>(), page);
        const QColor filled = over(fill->property("color").value<QColor>(), empty);
        EXPECT_GE(contrast(ink, empty), 4.5) << (brello ? "light look" : "dark look");
        // Light text carries a dark outline where the accent fill is too light for it.
        const bool outlined = text->property("style").toInt() == 1; // Text.Outline
        // An outlined glyph borders on its outline rather than on the fill, so the ink is measured
        // against the outline's colour.
        const QColor edge = outlined ? over(text->property("styleColor").value<QColor>(), filled) : filled;
        EXPECT_GE(contrast(ink, edge), 4.5) << (brello ? "light look" : "dark look");
    }
    // The style outlives the fixture; without this, later tests in the process would start in the
    // dark look.
    resetBrandStyleForTesting();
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
