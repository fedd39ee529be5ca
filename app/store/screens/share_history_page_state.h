#pragma once
// The points history page (route "shareHistory"): one row per event of the signed-in
// user's points history (date, a translated description, the points), loaded once when a
// signed-in user opens the page or signs in while it is open. Signed out, the page turns
// into the account-required dialog after its frame. The history has no length limit: its
// rows are a list model whose rows are made when the page's list view scrolls them in.
#include "app/account/model/user_model.h"
#include "app/foundation/text/placeholders.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_value.h"
#include "app/shell/views/screen_state.h"
#include "app/store/model/rewards_calls.h"
#include "app/store/screens/my_plans_page_state.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

namespace velmor::app {

// The texts of one history row, from a normalised item.
struct HistoryRow {
    // "yyyy-MM-dd" of "date", else the translation of "not_applicable".
    QString date;
    QString description;
    // The text form of "points", else the translation of "not_applicable".
    QString points;
    // The gift code of the event ("cardno"); empty: no chip.
    QString code;
    QString chip;
};

// The row of `item`: the description is the first translated of [activity + "_" +
// reward type (with one), activity], filled with every entry of the item and "item" (its
// pointsHistoryItemName in the language now, else its "activityItem"), "activityStatus",
// "rewardType" and "amount" (formatCurrency in the item's currency).
[[nodiscard]] HistoryRow historyRow(const Json& item, const TranslateFirst& translate);

// The rows of a history for a list view: each row's texts are made the first time the view
// asks for them, and made again after the language changed.
class HistoryRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role { DateRole = Qt::UserRole + 1, DescriptionRole, PointsRole, CodeRole, ChipRole };

    explicit HistoryRowsModel(QObject* parent = nullptr);

    // A list of normalised items: a list other than the one shown resets the model; the same
    // list keeps the view where it was scrolled.
    void setItems(const Json& items, TranslateFirst translate);
    // The texts of every row are made again (the language changed).
    void retranslate();

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const HistoryRow& row(int index) const;
    // The longest points text of the list (the points column is as wide as it).
    [[nodiscard]] const QString& widestPoints() const { return m_widestPoints; }
    // Rows made since the model was created: what drawing the list cost.
    [[nodiscard]] qint64 rowsMade() const { return m_made; }

private:
    Json m_items = Json::array();
    TranslateFirst m_translate;
    QString m_widestPoints;
    mutable std::vector<std::optional<HistoryRow>> m_rows;
    mutable qint64 m_made = 0;
};

class ShareHistoryPageState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the route table")
    Q_PROPERTY(QObject* rowModel READ rowModel CONSTANT)
    Q_PROPERTY(QString widestPoints READ widestPoints NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)

public:
    struct Dependencies {
        // Written out, not defaulted: so the defaults below can serve the `= {}` argument of
        // the enclosing class's constructor.
        Dependencies() {}
        std::function<UserModel*()> userModel = appUserModel;
        TranslateFirst translate = translateFirstOfApp;
        std::function<QCoro::Task<void>(UserModel& model)> loadHistory = [](UserModel& model) {
            return loadPointsHistory(model);
        };
        // Whether a history load is in flight.
        std::function<bool()> loading;
        // The account-required dialog in place of the page.
        std::function<void()> requireAccount;
        std::function<void(QString name, RouteValue extra)> openRoute;
    };

    explicit ShareHistoryPageState(std::optional<NavigationContext> context = std::nullopt,
                                   Dependencies dependencies = {}, QObject* parent = nullptr);
    ~ShareHistoryPageState() override;

    // The load rule (see the class comment).
    void onDependenciesChanged();

    [[nodiscard]] HistoryRowsModel* rows() { return &m_rows; }
    [[nodiscard]] QObject* rowModel() { return &m_rows; }
    [[nodiscard]] QString widestPoints() const { return m_rows.widestPoints(); }
    [[nodiscard]] bool loading() const { return m_deps.loading(); }
    [[nodiscard]] bool needsLoad() const { return m_needsLoad; }
    // The page's texts.
    Q_INVOKABLE QString pageText(const QString& key) const;
    // The gift code page of a row's chip.
    Q_INVOKABLE void openGiftCode(const QString& code);

signals:
    void changed();

private:
    void updateRows();

    Dependencies m_deps;
    std::optional<NavigationContext> m_context;
    HistoryRowsModel m_rows;
    bool m_needsLoad = false;
    bool m_wasSignedIn = false;
    bool m_accountAsked = false;
};

} // namespace velmor::app
