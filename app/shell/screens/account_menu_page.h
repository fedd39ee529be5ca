#pragma once
// The account menu (route "accountMenu"): the user's badge and greeting above
// accountMenus, each section a card of rows with trailing values (plan end date, points,
// devices).
#include "app/account/model/user.h"
#include "app/shell/screens/menu_lists.h"
#include "app/shell/router/navigator.h"
#include "app/shell/views/screen_state.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

namespace velmor::app {

class UserModel;

struct AccountMenuRow {
    QString route;
    QString title; // translated
    QString trailingText;
    char32_t icon = 0;
    bool iconMirrored = false;
    // 0: the row's default (the forward chevron).
    char32_t trailingIcon = 0;
    std::optional<quint32> color;
    std::optional<double> fontSize;
    // False when the target cannot be opened: shown disabled, no tap.
    bool enabled = true;
};

struct AccountMenuSection {
    // Space before the card (10 between sections, 0 for the first).
    double spaceBefore = 0;
    // Empty: the section adds no card, only its space.
    std::vector<AccountMenuRow> rows;
};

// What the account menu reads of the user.
struct AccountMenuInputs {
    std::optional<User> session;
    // The device limit of the current plan.
    std::optional<qint64> deviceLimit;
    bool deletionAllowed = false;
};

// The trailing text of an item; none when the item is left out (account deletion while it
// is not allowed).
[[nodiscard]] std::optional<QString> accountMenuTrailingText(const MenuItem& item, const AccountMenuInputs& inputs);
// The sections of `sections` for the inputs.
[[nodiscard]] std::vector<AccountMenuSection> accountMenuSections(const MenuSections& sections,
                                                                  const AccountMenuInputs& inputs);
// "vip", "regular", else "free": which badge the user type shows.
[[nodiscard]] QString accountBadgeKind(const QString& userType);

class AccountMenuPageState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString username READ username NOTIFY changed)
    Q_PROPERTY(QString userType READ userType NOTIFY changed)
    Q_PROPERTY(QString greeting READ greeting NOTIFY changed)
    // "vip", "regular" or "free".
    Q_PROPERTY(QString badgeKind READ badgeKind NOTIFY changed)
    // The badge image's asset template for the kind.
    Q_PROPERTY(QString badgeTemplate READ badgeTemplate NOTIFY changed)
    Q_PROPERTY(bool deletionAllowed READ deletionAllowed CONSTANT)
    Q_PROPERTY(double fontScale READ fontScale NOTIFY changed)
    // Maps {spaceBefore, rows: [maps {route, title, trailingText, icon, iconMirrored,
    // trailingIcon, hasColor, color, fontSize, enabled}]}.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)

public:
    explicit AccountMenuPageState(NavigationContext context, UserModel* userModel = nullptr, QObject* parent = nullptr);
    ~AccountMenuPageState() override;
    Q_DISABLE_COPY_MOVE(AccountMenuPageState)

    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString username() const { return m_username; }
    [[nodiscard]] QString userType() const { return m_userType; }
    [[nodiscard]] QString greeting() const { return m_greeting; }
    [[nodiscard]] QString badgeKind() const { return accountBadgeKind(m_userType); }
    [[nodiscard]] QString badgeTemplate() const;
    [[nodiscard]] bool deletionAllowed() const { return m_deletionAllowed; }
    [[nodiscard]] double fontScale() const { return m_fontScale; }
    [[nodiscard]] const std::vector<AccountMenuSection>& menuSections() const { return m_sections; }
    [[nodiscard]] QVariantList sections() const;

    // Reads the user, the language and accountMenus again.
    Q_INVOKABLE void rebuild();
    // A tap on row `row` of section `section`: opens its route with go, unless disabled.
    Q_INVOKABLE void tapRow(int section, int row);

signals:
    void changed();

private:
    // The status refresh with the device list when the last one is over a minute old.
    void refreshStatusWhenStale();

    NavigationContext m_context;
    UserModel* m_userModel;
    bool m_deletionAllowed = false;
    QString m_title;
    QString m_username;
    QString m_userType = QStringLiteral("free");
    QString m_greeting;
    double m_fontScale = 1;
    std::vector<AccountMenuSection> m_sections;
};

// The route table's page for "accountMenu".
[[nodiscard]] RoutePage buildAccountMenuPage(const NavigationContext& context);

} // namespace velmor::app
