#pragma once
// The app menu (route "menu"): menuRegions section by section, an empty gap between
// sections, and a fixed log-in or log-out row pinned to the bottom.
#include "app/content/model/rules/content_rules.h"
#include "app/shell/screens/menu_lists.h"
#include "app/shell/router/navigator.h"
#include "app/shell/views/screen_state.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <optional>
#include <vector>

namespace velmor::app {

class UserModel;

// One line of the app menu's list: a gap between sections, or a row of an item.
struct AppMenuRow {
    bool gap = false;
    // Gap only.
    double gapHeight = 0;
    // Row only.
    QString objectName; // "menu_" + route
    QString route;
    char32_t icon = 0;
    bool mirrored = false;
    QString title; // translated
    std::optional<quint32> color;
    double fontSize = 20;
    double iconSize = 24;
    // False when the item's target cannot be opened: the row shows and does nothing.
    bool tappable = true;
};

// The rows of `sections` (gaps only between non-empty sections), with the font scale and
// the region margin.
[[nodiscard]] std::vector<AppMenuRow> appMenuRows(const MenuSections& sections, double fontScale, double regionMargin);

class AppMenuPageState : public ScreenState {
    Q_OBJECT
    // Empty until the brand image's path is known.
    Q_PROPERTY(QUrl brandImage READ brandImage NOTIFY brandImageChanged)
    // Empty in the Brello look (the brand background shows).
    Q_PROPERTY(QUrl background READ background CONSTANT)
    Q_PROPERTY(bool brello READ brello CONSTANT)
    Q_PROPERTY(double fontScale READ fontScale NOTIFY rowsChanged)
    Q_PROPERTY(double rowSpacing READ rowSpacing NOTIFY rowsChanged)
    // Maps {gap, gapHeight, objectName, route, icon, mirrored, title, hasColor, color,
    // fontSize, iconSize, tappable}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    // "logout" while signed in, else "login".
    Q_PROPERTY(QString actionRoute READ actionRoute NOTIFY rowsChanged)
    Q_PROPERTY(int actionIcon READ actionIcon NOTIFY rowsChanged)
    Q_PROPERTY(bool actionIconMirrored READ actionIconMirrored NOTIFY rowsChanged)
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY rowsChanged)
    Q_PROPERTY(QColor dividerColor READ dividerColor CONSTANT)

public:
    static constexpr const char* kBrandImageTemplate = "assets/images/alias/{{source}}/brand{{lang}}.png";
    static constexpr const char* kPlainBackground = "assets/images/themes/zorvane/background_plain.jpg";

    // `context` is the page's own route; `userModel` none: the app's account model.
    explicit AppMenuPageState(NavigationContext context, UserModel* userModel = nullptr, QObject* parent = nullptr);
    ~AppMenuPageState() override;
    Q_DISABLE_COPY_MOVE(AppMenuPageState)

    [[nodiscard]] QUrl brandImage() const { return m_brandImage; }
    [[nodiscard]] QUrl background() const { return m_background; }
    [[nodiscard]] bool brello() const { return m_brello; }
    [[nodiscard]] double fontScale() const { return m_fontScale; }
    [[nodiscard]] double rowSpacing() const { return m_rowSpacing; }
    [[nodiscard]] const std::vector<AppMenuRow>& menuRows() const { return m_rows; }
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] QString actionRoute() const { return m_actionRoute; }
    [[nodiscard]] int actionIcon() const { return static_cast<int>(m_actionIcon); }
    [[nodiscard]] bool actionIconMirrored() const;
    [[nodiscard]] QString actionTitle() const { return m_actionTitle; }
    [[nodiscard]] QColor dividerColor() const;

    // Reads the user, the language, the sizes and menuRegions again.
    Q_INVOKABLE void rebuild();
    // A tap on row i of `rows`: opens its route with go, unless it cannot be opened.
    Q_INVOKABLE void tapRow(int index);
    // The action row: opens "login" or "logout" in place of this page.
    Q_INVOKABLE void tapAction();

signals:
    void brandImageChanged();
    void rowsChanged();

private:
    static QCoro::Task<void> resolveBrandImage(AliveFlag alive, AppMenuPageState* self);

    NavigationContext m_context;
    UserModel* m_userModel;
    QUrl m_brandImage;
    QUrl m_background;
    bool m_brello = true;
    double m_fontScale = 1;
    double m_rowSpacing = 6;
    std::vector<AppMenuRow> m_rows;
    QString m_actionRoute;
    char32_t m_actionIcon = 0;
    QString m_actionTitle;
};

// The route table's page for "menu".
[[nodiscard]] RoutePage buildAppMenuPage(const NavigationContext& context);

} // namespace velmor::app
