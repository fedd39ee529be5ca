// The node screens' fixture: the app's router on virtual time with test pages, the account
// harness, a node catalogue behind a scripted service (node list, region names) with a
// scripted region speed test, and a language model whose built-in table the test writes.
#pragma once

#include "app/connection/model/node_catalog.h"
#include "app/connection/model/region_choice.h"
#include "app/connection/screens/screen_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "tests/connection/node_harness.h"
#include "tests/connection/scripted_speed_test.h"
#include "tests/shell/shell_test_support.h"

#include <QByteArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace velmor::app::testing {

// One view of the app's QML module in a window of its own (filling it, or at its own size),
// its `property` bound to a state; items are found by objectName in the item tree.
class ViewWindow {
public:
    ViewWindow(const char* type, const char* property, QObject* state, bool fill = true)
    {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&m_engine);
        component.setData(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Window
            import Velmor.App
            Window {
                width: 420; height: 720; visible: true
                %1 { objectName: "view"; %2 }
            }
        )").arg(QString::fromLatin1(type), fill ? QStringLiteral("anchors.fill: parent") : QString()).toUtf8(),
                          QUrl());
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!m_window) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        item(QStringLiteral("view"))->setProperty(property, QVariant::fromValue(state));
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            ADD_FAILURE() << "the window was not exposed";
        processPendingEvents();
    }

    [[nodiscard]] bool shown() const { return m_window != nullptr; }
    [[nodiscard]] QQuickWindow* window() const { return m_window.get(); }
    [[nodiscard]] QQuickItem* item(const QString& name) const { return m_window ? find(m_window->contentItem(), name) : nullptr; }
    static QQuickItem* find(QQuickItem* item, const QString& name)
    {
        if (!item)
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = find(child, name))
                return found;
        return nullptr;
    }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

class ScreensTest : public AppRouterTest {
protected:
    ScreensTest()
    {
        resetNodeSeams();
        resetConnectionScreenSeams();
        RemoteConfig::resetForTesting();
        resetBrandAssetCacheForTesting();
        setAssetExistsCheck([](const QString&) { return true; });
        h.start();
        service.standing(kRegionsPath, Json{{"data", Json::object()}});
        service.standing(kRegionDataPath, Json{{"data", Json::object()}});
        service.standing(kNodeListPath, nodeListReply(Json::array()));
        useTexts(Json::object());
        openGate();
        router().go(QStringLiteral("/"));
        settle();
        makeCatalog();
    }

    ~ScreensTest() override
    {
        m_clock.advance(std::chrono::seconds(20));
        settle();
        catalog.reset();
        h.drain();
        setAppLocaleModel(nullptr);
        locale.reset();
        resetNodeSeams();
        resetConnectionScreenSeams();
        RemoteConfig::resetForTesting();
        setAssetExistsCheck({});
        resetBrandAssetCacheForTesting();
    }

    // A language model (English) whose built-in table is `table`.
    void useTexts(Json table)
    {
        setAppLocaleModel(nullptr);
        LocaleModel::Options options;
        const QByteArray bytes = QByteArray::fromStdString(table.dump());
        options.loadBuiltIn = [bytes](QString) -> QCoro::Task<std::optional<QByteArray>> { return builtIn(bytes); };
        options.platformLocaleName = QStringLiteral("en_US");
        locale = std::make_unique<LocaleModel>(std::move(options));
        setAppLocaleModel(locale.get());
        h.drain();
    }

    void makeCatalog()
    {
        catalog.reset();
        h.drain();
        NodeCatalog::Dependencies dependencies = harnessCatalogDependencies(h, service.routine());
        dependencies.choiceSpeedTest = speedTest.routine();
        catalog = std::make_unique<NodeCatalog>(std::move(dependencies));
        installNodeHooks(*catalog);
        installNodeChoiceHooks(*catalog);
        h.drain();
    }

    // A fresh account model and catalogue, signed in (as an admin when asked) and new or not.
    void restartSignedIn(bool admin, bool newUser = false)
    {
        h.start();
        makeCatalog();
        AccountReply reply;
        if (admin)
            reply.roles = QStringLiteral("admin");
        h.signIn(reply);
        h.model().setNewUser(newUser);
    }

    // The catalogue loads `items` as the node list (and, when given, `names` as the region
    // names of English and `regionData` as the region data); later loads get the same.
    void loadNodes(const Json& items, const Json& names = Json::object(), const Json& regionData = Json::object())
    {
        configSeams().hasViewContext = [] { return true; };
        service.standing(kNodeListPath, nodeListReply(items));
        if (!names.empty())
            service.standing(kRegionsPath, Json{{"data", names}});
        if (!regionData.empty())
            service.standing(kRegionDataPath, Json{{"data", regionData}});
        h.run(catalog->loadNodes(NodeCatalog::LoadNodesOptions{true}));
        h.drain();
    }

    // Turns region masking on through the configuration.
    void maskRegions()
    {
        if (auto scheduling = RemoteConfig::apply(Json{{"config", {{"node_region_masking", R"({"*": true})"}}}},
                                                  QStringLiteral("en")))
            h.run(std::move(*scheduling));
        ASSERT_TRUE(RemoteConfig::regionMasking());
    }

    void advance(std::chrono::milliseconds duration)
    {
        const auto end = m_clock.elapsed() + duration;
        while (m_clock.elapsed() < end) {
            settle();
            m_clock.advance(std::min<std::chrono::milliseconds>(std::chrono::milliseconds(50), end - m_clock.elapsed()));
            settle();
        }
    }

    AccountHarness h{m_clock};
    NodeService service;
    ScriptedSpeedTest speedTest;
    std::unique_ptr<LocaleModel> locale;
    std::unique_ptr<NodeCatalog> catalog;

private:
    static QCoro::Task<std::optional<QByteArray>> builtIn(QByteArray bytes) { co_return bytes; }
};

} // namespace velmor::app::testing
