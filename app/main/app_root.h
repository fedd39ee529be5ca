#pragma once
// The app root: the app-wide models the views read (the language model, the account model,
// the node catalogue and the store model), the router built once around the start-up
// gate, and the wiring of every room's hooks to the rooms that now exist. The view tree
// builds it when the start-up body hands over; it lives as long as the interface.
//
// The model of the bought plans is not here yet: its room does not exist, and the
// start-up reaches it through its hooks, which do nothing until then.
//
// `AppRoot` is made when the view tree starts: it creates the language model, the user model,
// the node catalogue and the store model, sets them as the app's models, and calls every room's
// install function (`installShellViews`, `installHostHooks`, `installMenuHooks`,
// `installRecoveryHooks`, `installStartupHooks`, `installInitPage`, `installAccountHooks`,
// `installNodeHooks`, `installNodeChoiceHooks`, `installConnectionScreens`,
// `installConnectionHooks`, `installStoreModelHooks`), which set the hooks of the rooms that
// call them. The router starts on the init page; after its first frame the page runs the
// start-up sequence (cached configuration, a stored override host or host discovery, the
// initial loads with 5-second time-outs, the routing mode, the consent) and then opens the
// start link and releases the router's start-up gate. Work of the sequence that would hold the
// window's thread for long goes to a worker and is awaited: trusting the deployment's extra
// root, when it is not one of the system's, first reads the system's roots (some hundred
// certificates) on a worker thread (`addLegacyRootCertificateOffThread`).
#include <QCoroTask>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace velmor::engine::plugins {
class AppLinks;
}

namespace velmor::app {

class AccessModel;
class LocaleModel;
class NodeCatalog;
class Router;
class StoreModel;
class ToolkitTranslations;
class UserModel;

// Sets the hooks of every room whose owner exists to the owner's operations; the others
// keep their defaults. Runs once per process, before the models are made.
void installAppHooks();

class AppRoot : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppRoot)
    Q_PROPERTY(QString title READ title NOTIFY shellChanged)

public:
    // `links` is the platform's application-link service; none without one.
    explicit AppRoot(engine::plugins::AppLinks* links, QObject* parent = nullptr);
    ~AppRoot() override;

    [[nodiscard]] LocaleModel* localeModel() const { return m_locale.get(); }
    [[nodiscard]] UserModel* userModel() const { return m_user.get(); }
    [[nodiscard]] NodeCatalog* nodeCatalog() const { return m_nodes.get(); }
    [[nodiscard]] StoreModel* storeModel() const { return m_store.get(); }
    [[nodiscard]] AccessModel* accessModel() const { return m_accesses.get(); }
    [[nodiscard]] Router* router() const { return m_router.get(); }

    // The app shell's title: the language model's product name.
    [[nodiscard]] QString title() const;
    // The shell's locale from the language code: "zh_hans" gives language "zh" and
    // country "hans"; a code without "_" is read as English.
    [[nodiscard]] static QLocale localeOf(const QString& languageCode);
    [[nodiscard]] QLocale locale() const;

    // The window showed its first frame: what the first page did not need is made now (the
    // built-in tables of the other languages).
    void afterFirstFrame();

signals:
    // The language model notified: the shell shows the new title and locale.
    void shellChanged();

private:
    // Subscribes to the platform's links (each handled once the start-up gate opens) and
    // takes the launching link as the start link.
    static QCoro::Task<void> startLinkIntake(QPointer<AppRoot> self, engine::plugins::AppLinks* links);

    std::unique_ptr<LocaleModel> m_locale;
    // Qt's own dialogs in the language of m_locale.
    std::unique_ptr<ToolkitTranslations> m_toolkitTexts;
    std::unique_ptr<UserModel> m_user;
    std::unique_ptr<NodeCatalog> m_nodes;
    std::unique_ptr<StoreModel> m_store;
    std::unique_ptr<AccessModel> m_accesses;
    std::unique_ptr<Router> m_router;
    engine::plugins::AppLinks* m_links = nullptr;
    int m_linkSubscription = 0;
};

} // namespace velmor::app
