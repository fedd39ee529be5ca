#pragma once
// The split-routing rule editor of one routing mode: the mode's list of sites (newest
// first) with a logo, a match-type line, a delete button and a description each; the
// typed-domain input with its match-type menu and add button, and its error line; the
// service's popular sites not in the list yet. Every change is stored in the controller's
// rule map and reported through the change callback, which saves it.
//
// A new entry's logo is fetched from the service; it lands with the entry of the same name
// wherever that entry stands by then (names are unique in a list), and the entry shows the
// loading ring until then, also when other entries were added or removed meanwhile.
#include "app/content/model/routing/split_route_rules.h"
#include "app/content/model/web/web_logo.h"
#include "app/foundation/text/json.h"
#include "app/foundation/time/clock.h"
#include "app/shell/router/navigator.h"
#include "app/shell/views/screen_state.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <map>
#include <set>

namespace velmor::app {

class ConnectionController;
class LocaleModel;

// The translation of `key` by `locale`, else by the shell's translation hook.
[[nodiscard]] QString routingText(const LocaleModel* locale, const QString& key);

// How long an input error stays under the input.
inline constexpr std::chrono::seconds kRuleInputErrorDuration{3};

// The 32 x 32 picture of a rule or site: the ring while loading; else the logo's image, or
// the generic site icon when there is none or it does not decode (the decoding failure is
// written to the debug log).
struct SiteLogo {
    bool loading = false;
    // Empty: the generic icon.
    QUrl image;
};
[[nodiscard]] SiteLogo siteLogoImage(const QString& logo, bool loading);

class SplitRoutingEditorState;

// The rows of the mode's list that the view draws: a window of the list (from `first`, at
// most `count` rows; none until the view sets it), so that a list of any length costs only
// the rows on screen. The view sets the window from what its viewport shows; every row reads
// its entry when it is drawn.
// An edit changes the window's rows in place: an entry added or removed moves the rows after
// it by one, which the model reports as changed data of the window's rows, never as a reset.
class SplitRuleRowsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int first READ first WRITE setFirst NOTIFY windowChanged)
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY windowChanged)
    // The entries of the whole list.
    Q_PROPERTY(int total READ total NOTIFY totalChanged)

public:
    enum Role {
        ObjectNameRole = Qt::UserRole + 1,
        PositionRole,
        NameRole,
        TitleRole,
        ShowMatchTypeRole,
        MatchTypeTextRole,
        LoadingRole,
        ImageRole,
    };
    explicit SplitRuleRowsModel(const SplitRoutingEditorState& editor);

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int first() const { return m_first; }
    [[nodiscard]] int count() const { return m_count; }
    [[nodiscard]] int total() const;
    void setFirst(int first);
    void setCount(int count);
    // The window's first row and size at once (the view's scroll).
    Q_INVOKABLE void setWindow(int first, int count);

    // After an edit of the list: its entries from `position` on have changed (moved by an
    // insertion or a removal there).
    void endListChange(qsizetype position);
    // The entry at `position` was redrawn in place (its logo).
    void rowChanged(qsizetype position);
    // Reads of an entry's fields (one per role) since the model was made: the cost of
    // drawing the list.
    [[nodiscard]] qint64 rowsRead() const { return m_rowsRead; }

signals:
    void windowChanged();
    void totalChanged();

private:
    // Where the window starts in a list of `total` entries, and how many rows it holds.
    [[nodiscard]] int startIn(int total) const;
    [[nodiscard]] int shownRows(int total) const;

    const SplitRoutingEditorState& m_editor;
    // The window as the view asked for it.
    int m_first = 0;
    int m_count = 0;
    // The window as last reported: its first entry and its rows (rowCount).
    int m_start = 0;
    int m_shown = 0;
    mutable qint64 m_rowsRead = 0;
};

class SplitRoutingEditorState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString modeName READ modeName CONSTANT)
    // {objectName, position, name, title, showMatchType, matchTypeText, loading, image} of
    // every entry at once (for checks; the view draws ruleModel).
    Q_PROPERTY(QVariantList ruleRows READ ruleRows NOTIFY changed)
    // The rows the view draws, with the same fields as roles.
    Q_PROPERTY(QObject* ruleModel READ ruleModel CONSTANT)
    Q_PROPERTY(int ruleCount READ ruleCount NOTIFY ruleCountChanged)
    // {objectName, index, name, title, loading, image}.
    Q_PROPERTY(QVariantList siteRows READ siteRows NOTIFY changed)
    // {type, label} in the menu's order.
    Q_PROPERTY(QVariantList matchTypes READ matchTypes NOTIFY changed)
    Q_PROPERTY(QString matchType READ matchType NOTIFY changed)
    Q_PROPERTY(QString matchTypeLabel READ matchTypeLabel NOTIFY changed)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(bool errorShown READ errorShown NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    struct Dependencies {
        // Holds the rule map of every mode.
        ConnectionController* controller = nullptr;
        // Texts and the logo fetch.
        LocaleModel* locale = nullptr;
        // The logo request; empty: the app's request routine.
        WebLogoRoutine logoRoutine;
    };

    SplitRoutingEditorState(NavigationContext context, QString modeName, std::function<void()> onChanged,
                            Dependencies dependencies, QObject* parent = nullptr);
    ~SplitRoutingEditorState() override;
    Q_DISABLE_COPY_MOVE(SplitRoutingEditorState)

    [[nodiscard]] const QString& modeName() const { return m_modeName; }
    [[nodiscard]] QVariantList ruleRows() const;
    [[nodiscard]] SplitRuleRowsModel* ruleModel() { return &m_ruleModel; }
    [[nodiscard]] int ruleCount() const;
    // The row of the entry at `position` (it exists).
    [[nodiscard]] QVariantMap ruleRow(const Json& entry, qsizetype position) const;
    [[nodiscard]] QVariantList siteRows() const;
    [[nodiscard]] QVariantList matchTypes() const;
    [[nodiscard]] const QString& matchType() const { return m_matchType; }
    [[nodiscard]] QString matchTypeLabel() const;
    [[nodiscard]] const QString& input() const { return m_input; }
    void setInput(const QString& input);
    [[nodiscard]] bool errorShown() const { return m_errorShown; }
    [[nodiscard]] const QString& errorKey() const { return m_errorKey; }
    [[nodiscard]] QString errorText() const;

    // The mode's list in the rule map (null when it has none).
    [[nodiscard]] const Json* modeList() const;
    [[nodiscard]] bool ruleLogoLoading(const QString& name) const;
    [[nodiscard]] bool siteLogoLoading(qsizetype index) const { return m_siteLogoLoading.count(index) > 0; }

    Q_INVOKABLE void chooseMatchType(const QString& type);
    // The typed domain as a new rule at the front of the list, or an input error.
    Q_INVOKABLE void addCustomRule();
    Q_INVOKABLE void addPopularSite(const QString& name);
    Q_INVOKABLE void removeRule(int position);
    // The description dialogs of a rule row and a popular site.
    Q_INVOKABLE void openRuleDescription(int position);
    Q_INVOKABLE void openSiteDescription(int index);

    // Shows the error under the input for kRuleInputErrorDuration; the same error again while
    // it shows changes nothing.
    void showInputError(const QString& key);
    // Fetches the logos the popular sites lack; run once when the editor starts.
    void fetchPopularSiteLogos();

signals:
    // Everything but the rule rows, which ruleModel reports.
    void changed();
    void inputChanged();
    void ruleCountChanged();

protected:
    void onDispose() override;

private:
    [[nodiscard]] Json& ruleMap() const;
    [[nodiscard]] QString text(const QString& key) const;
    // The mode's list in the rule map, made an empty one when it is absent or not a list.
    [[nodiscard]] Json& editableList();
    void reportChange();
    void onRuleLogo(const QString& name, const QString& logo);
    void onSiteLogo(qsizetype index, const QString& siteName, const QString& logo);
    void openDescriptionDialog(const QString& description);
    // The list changed from `position` on: the rows and the count tell the view.
    void listChanged(qsizetype position);
    [[nodiscard]] QString ruleTitle(const SplitRuleRow& rule) const;
    [[nodiscard]] QString matchTypeLine(const SplitRuleRow& rule) const;

    friend class SplitRuleRowsModel;

    NavigationContext m_context;
    QString m_modeName;
    std::function<void()> m_onChanged;
    Dependencies m_deps;
    QString m_input;
    QString m_matchType;
    bool m_errorShown = false;
    QString m_errorKey;
    TimerHandle m_errorTimer;
    // Names of entries whose logo is being fetched, with the number of fetches under way.
    std::map<QString, int> m_ruleLogoLoading;
    std::set<qsizetype> m_siteLogoLoading;
    int m_siteLogosPending = 0;
    // The rule map of an editor without a controller.
    mutable Json m_unsavedRules = Json::object();
    SplitRuleRowsModel m_ruleModel{*this};
};

} // namespace velmor::app
