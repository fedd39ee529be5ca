#pragma once
// The refer page (route "refer"): invites the user to install the app on another device,
// with the download link from the configuration as a code, as text and as a copy button.
#include "app/foundation/config/remote_config.h"
#include "app/shell/router/navigator.h"
#include "app/shell/views/screen_state.h"
#include "app/store/screens/my_plans_page_state.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace velmor::app {

// The first of "refer_app_link", "computer_refer_mobile" and "official_web_domain" that
// has a value (a non-empty text), read through `value`; empty when none has.
[[nodiscard]] QString referLink(const std::function<std::optional<QString>(const QString& key)>& value);

class ReferPageState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route table")
    Q_PROPERTY(QString link READ link CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString message READ message NOTIFY textsChanged)

public:
    struct Dependencies {
        // Written out, not defaulted: so the defaults below can serve the `= {}` argument of
        // the enclosing class's constructor.
        Dependencies() {}
        // A configuration value by key.
        std::function<std::optional<QString>(const QString& key)> configValue = RemoteConfig::value;
        TranslateFirst translate = translateFirstOfApp;
        std::function<void(QString link)> copy;
    };

    explicit ReferPageState(std::optional<NavigationContext> context = std::nullopt, Dependencies dependencies = {},
                            QObject* parent = nullptr);

    [[nodiscard]] QString link() const { return m_link; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString message() const;
    Q_INVOKABLE QString pageText(const QString& key) const;
    // The link to the clipboard, with the short "clipboard_copied" notice.
    Q_INVOKABLE void copyLink();

signals:
    // A language change: the texts that have no other change read otherwise now.
    void textsChanged();

private:
    Dependencies m_deps;
    std::optional<NavigationContext> m_context;
    QString m_link;
};

} // namespace velmor::app
