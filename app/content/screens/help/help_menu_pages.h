#pragma once
// The contact page (route "contact") and the help menu page (route "helpMenu"): the
// configured contactMenus as a wrapping grid of large buttons, and helpMenus as groups of
// menu rows. Both read their list again at each build and follow the account.
#include "app/shell/screens/menu_lists.h"
#include "app/shell/router/navigator.h"
#include "app/shell/views/screen_state.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

namespace velmor::app {

class UserModel;

// One button or row built from a menu item.
struct HelpMenuEntry {
    QString route;
    // Translated, or the title as written when it has no translation.
    QString title;
    char32_t icon = 0;
    char32_t trailingIcon = 0;
    std::optional<quint32> color;
    std::optional<double> fontSize;
    // valid_route is not false; a disabled entry is shown and does nothing.
    bool enabled = true;
};
[[nodiscard]] HelpMenuEntry helpMenuEntry(const MenuItem& item);

// A group of the help menu with the space before it (10 between groups, 0 for the first).
struct HelpMenuGroup {
    double spaceBefore = 0;
    std::vector<HelpMenuEntry> rows;
};
// The groups of the sections that hold items, in order; empty sections add nothing.
[[nodiscard]] std::vector<HelpMenuGroup> helpMenuGroups(const MenuSections& sections);

// The contact grid's settings from the remote configuration.
struct ContactGridLayout {
    double itemWidth = 120;
    double rowSpacing = 30;
};
[[nodiscard]] ContactGridLayout contactGridLayout();

// "round", or "roundedSquare" for the Brello brand style.
[[nodiscard]] QString contactButtonStyle();

class ContactPageState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // Maps {route, title, icon, color, fontSize, enabled}.
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    Q_PROPERTY(double itemWidth READ itemWidth NOTIFY changed)
    Q_PROPERTY(double rowSpacing READ rowSpacing NOTIFY changed)
    Q_PROPERTY(double fillerWidth READ fillerWidth NOTIFY changed)
    Q_PROPERTY(int fillerCount READ fillerCount CONSTANT)
    Q_PROPERTY(QString buttonStyle READ buttonStyle NOTIFY changed)

public:
    explicit ContactPageState(NavigationContext context, UserModel* userModel = nullptr, QObject* parent = nullptr);
    ~ContactPageState() override;
    Q_DISABLE_COPY_MOVE(ContactPageState)

    static constexpr int kFillerCount = 4;

    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] const std::vector<HelpMenuEntry>& entries() const { return m_entries; }
    [[nodiscard]] QVariantList items() const;
    [[nodiscard]] double itemWidth() const { return m_layout.itemWidth; }
    [[nodiscard]] double rowSpacing() const { return m_layout.rowSpacing; }
    [[nodiscard]] double fillerWidth() const { return m_layout.itemWidth + 30; }
    [[nodiscard]] int fillerCount() const { return kFillerCount; }
    [[nodiscard]] QString buttonStyle() const { return m_buttonStyle; }

    Q_INVOKABLE void rebuild();
    // Opens the item's route through the app's navigator, unless it is disabled.
    Q_INVOKABLE void tap(int index);

signals:
    void changed();

private:
    NavigationContext m_context;
    QString m_title;
    std::vector<HelpMenuEntry> m_entries;
    ContactGridLayout m_layout;
    QString m_buttonStyle;
};

class HelpMenuPageState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(double fontScale READ fontScale NOTIFY changed)
    // Maps {spaceBefore, rows: [maps {route, title, icon, trailingIcon, hasColor, color,
    // fontSize, enabled}]}.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY changed)

public:
    explicit HelpMenuPageState(NavigationContext context, UserModel* userModel = nullptr, QObject* parent = nullptr);
    ~HelpMenuPageState() override;
    Q_DISABLE_COPY_MOVE(HelpMenuPageState)

    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] double fontScale() const { return m_fontScale; }
    [[nodiscard]] const std::vector<HelpMenuGroup>& menuGroups() const { return m_groups; }
    [[nodiscard]] QVariantList groups() const;

    Q_INVOKABLE void rebuild();
    Q_INVOKABLE void tapRow(int group, int row);

signals:
    void changed();

private:
    NavigationContext m_context;
    QString m_title;
    double m_fontScale = 1;
    std::vector<HelpMenuGroup> m_groups;
};

[[nodiscard]] RoutePage buildContactPage(const NavigationContext& context);
[[nodiscard]] RoutePage buildHelpMenuPage(const NavigationContext& context);

} // namespace velmor::app
