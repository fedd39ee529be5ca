#pragma once
// The location card under the home screen's connect button: the selected location (flag,
// region name, node class) or an invitation to choose one, and a tap that opens the nodes
// page. It keeps the selection sensible: a new user's first region is chosen for them, and
// a sign-up node is dropped once the user is no longer new. Administrators also see the
// selected node's name, provider and ISPs.
//
// The home page owns the state (with its page's context) and hands it to LocationCard.qml
// as `cardState`. The state rebuilds when the catalogue or the account model notifies; what
// a build sets off (the automatic choice, the sign-up clearing) runs after the frame, at
// most once per frame, so the notifications it causes cannot loop.
#include "app/connection/model/node_catalog.h"
#include "app/connection/screens/screen_seams.h"
#include "app/shell/router/navigator.h"
#include "app/shell/views/screen_state.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace velmor::app {

class LocaleModel;
class UserModel;

// What the card shows; a pure function of the catalogue, the account and the card's own
// flags, tested without QML.
struct LocationCardView {
    bool hasRegion = false;
    QString groupCode;
    // With a region: the flag's asset path.
    QString flagPath;
    // Without a region: a spinner while a choice runs, else the nodes icon.
    bool spinner = false;
    // Without a region: "not_selected" (false) or "region_select" (true).
    bool choosingText = false;
    QString text;
    bool hasType = false;
    // "vip", "regular" or "free": which badge and fallback icon.
    QString badgeKind;
    QString typeLabel;
    // For an admin whose selection holds a node.
    QString adminDetail;
    bool adminDetailRed = false;
};

class LocationCardState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(bool hasRegion READ hasRegion NOTIFY changed)
    Q_PROPERTY(QUrl flagSource READ flagSource NOTIFY changed)
    Q_PROPERTY(bool spinner READ spinner NOTIFY changed)
    Q_PROPERTY(int nodesIcon READ nodesIcon CONSTANT)
    Q_PROPERTY(bool choosingText READ choosingText NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool hasType READ hasType NOTIFY changed)
    Q_PROPERTY(QString badgeKind READ badgeKind NOTIFY changed)
    Q_PROPERTY(QUrl badgeSource READ badgeSource NOTIFY changed)
    Q_PROPERTY(QString typeLabel READ typeLabel NOTIFY changed)
    Q_PROPERTY(QString adminDetail READ adminDetail NOTIFY changed)
    Q_PROPERTY(bool adminDetailRed READ adminDetailRed NOTIFY changed)
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY changed)
    Q_PROPERTY(bool brello READ brello NOTIFY changed)

public:
    struct Dependencies {
        NodeCatalog* catalog = nullptr;
        UserModel* userModel = nullptr;
        LocaleModel* locale = nullptr;
        // The account's enabled accesses, through connectionScreenSeams().
        std::function<std::optional<int>()> enabledAccessCount = [] {
            return connectionScreenSeams().enabledAccessCount();
        };
    };
    // The app's catalogue, account model and language model.
    [[nodiscard]] static Dependencies fromApp();

    static constexpr const char* kVipBadge = "assets/images/themes/{{theme}}/vip_badge.png";
    static constexpr const char* kRegularBadge = "assets/images/themes/{{theme}}/regular_badge.png";
    static constexpr const char* kFreeBadge = "assets/images/themes/{{theme}}/free_badge.png";

    // `context` is the page the card sits on: the automatic choice runs from it.
    LocationCardState(NavigationContext context, Dependencies dependencies, QObject* parent = nullptr);
    ~LocationCardState() override;
    Q_DISABLE_COPY_MOVE(LocationCardState)

    [[nodiscard]] const LocationCardView& view() const { return m_view; }
    [[nodiscard]] bool hasRegion() const { return m_view.hasRegion; }
    [[nodiscard]] QUrl flagSource() const;
    [[nodiscard]] bool spinner() const { return m_view.spinner; }
    [[nodiscard]] int nodesIcon() const;
    [[nodiscard]] bool choosingText() const { return m_view.choosingText; }
    [[nodiscard]] QString text() const { return m_view.text; }
    [[nodiscard]] bool hasType() const { return m_view.hasType; }
    [[nodiscard]] QString badgeKind() const { return m_view.badgeKind; }
    [[nodiscard]] QUrl badgeSource() const;
    [[nodiscard]] QString typeLabel() const { return m_view.typeLabel; }
    [[nodiscard]] QString adminDetail() const { return m_view.adminDetail; }
    [[nodiscard]] bool adminDetailRed() const { return m_view.adminDetailRed; }
    [[nodiscard]] bool focused() const { return m_focused; }
    void setFocused(bool focused);
    [[nodiscard]] bool brello() const;

    // none: no automatic choice tried; true: one runs; false: it finished while shown.
    [[nodiscard]] std::optional<bool> autoPick() const { return m_autoPick; }

    // Reads the models again and schedules what the build sets off.
    Q_INVOKABLE void rebuild();
    // The nodes page, on the tab of the selection's type (else the user's access type).
    Q_INVOKABLE void tap();
    // The flag image failed to load: remember its code once the alias flag is known.
    Q_INVOKABLE void flagFailed();

signals:
    void changed();

private:
    void runSideEffects();
    void startAutomaticChoice();
    static QCoro::Task<void> automaticChoice(AliveFlag alive, LocationCardState* self, QString type, QString region,
                                             NodeList nodes);
    static QCoro::Task<void> resolveBadges(AliveFlag alive, LocationCardState* self);

    NavigationContext m_context;
    Dependencies m_deps;
    LocationCardView m_view;
    std::optional<bool> m_autoPick;
    bool m_focused = false;
    bool m_sideEffectsScheduled = false;
    // A flag code that failed to load before the alias flag was known.
    QString m_failedFlag;
    QString m_badges[3];
};

// The card's view for the models as they stand. `autoPick` is the card's flag.
[[nodiscard]] LocationCardView buildLocationCardView(NodeCatalog& catalog, const UserModel* user,
                                                     const LocaleModel* locale, std::optional<bool> autoPick);

} // namespace velmor::app
