#pragma once
// The app's view tree: the app root with the router once the start-up has finished, or the
// crash view alone after a failed start-up. Each replaces whatever was shown before.
#include <QObject>
#include <QString>

#include <memory>

class QQmlApplicationEngine;

namespace velmor::app {

class AppCrashViewState;
class AppRoot;
class Router;

class ViewTree : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ViewTree)

public:
    explicit ViewTree(QObject* parent = nullptr);
    ~ViewTree() override;

    // The app root with its models and router, in the shell's root view; the window's
    // title follows the language model. Throws when the view does not load.
    void startRoot();
    // The crash view with its text, the progress now and the system locale's language.
    void showCrashView(const QString& errorText);
    void showCrashView(const QString& errorText, double progress, const QString& localeName);

    // The top-level object of what is shown now (the window); null when nothing is shown.
    [[nodiscard]] QObject* rootObject() const;
    [[nodiscard]] AppCrashViewState* crashState() const { return m_crashState.get(); }
    [[nodiscard]] Router* router() const;
    [[nodiscard]] AppRoot* appRoot() const { return m_root.get(); }

private:
    // Views go first: they refer to the router and the crash state.
    void clear();

    std::unique_ptr<AppRoot> m_root;
    std::unique_ptr<AppCrashViewState> m_crashState;
    std::unique_ptr<QQmlApplicationEngine> m_views;
};

// The process's view tree, owned by the application object; null without one.
[[nodiscard]] ViewTree* appViewTree();

inline constexpr const char* kAppRootView = "qrc:/Velmor/Shell/Main.qml";
inline constexpr const char* kAppCrashWindow = "qrc:/Velmor/App/main/qml/AppCrashWindow.qml";

} // namespace velmor::app
