#pragma once
// One tab of the nodes page: the regions of one node type grouped by country, each with its
// flag and name, the selection highlighted; a tap on a region runs the region choice.
// Administrators also see, below a divider, every node of every region (disabled ones
// too) with its speed-test results, and can pick a single node. While region masking is on,
// region names are numbered masks, which this view computes and keeps for the whole app.
#include "app/connection/model/node_catalog.h"
#include "app/shell/router/navigator.h"
#include "app/shell/views/screen_state.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <set>
#include <vector>

namespace velmor::app {

class LocaleModel;
class UserModel;

// Region keys by weight (ascending), equal weights by their lower-cased keys, regions
// without a weight last.
[[nodiscard]] QStringList sortRegionKeys(QStringList keys, const OrderedGroups<qint64>& weights);

// Groups of sorted region keys by regionGroupOf, in order of first appearance.
using RegionGroups = OrderedGroups<QStringList>;
[[nodiscard]] RegionGroups groupRegionKeys(const QStringList& sortedKeys);

// The masks of one type: group j -> "j", the l-th region of group j whose key differs from
// the group's -> "j - l".
[[nodiscard]] Json regionMasksOf(const RegionGroups& groups);

struct RegionListRow {
    enum class Kind { GroupTile, Region, Node, Divider };
    Kind kind = Kind::Region;
    int depth = 0;
    // Tiles: a key that stays the same across builds, for the expanded state.
    QString key;
    bool initiallyExpanded = false;
    QString group;
    QString region;
    QString title;
    QString flagPath;
    bool selected = false;
    std::optional<QColor> titleColor;
    // Node rows: {text, red} lines under the title.
    std::vector<std::pair<QString, bool>> subtitle;
    // Node rows: the place of the node a tap chooses in its region's enabled nodes followed
    // by its disabled ones; region rows: none (a tap takes the region's enabled nodes). Both
    // read as the catalogue holds them at the tap.
    std::optional<std::size_t> nodeIndex;
    std::vector<RegionListRow> children;
};

struct RegionListInput {
    QString type;
    const NodeCatalog* catalog = nullptr;
    const LocaleModel* locale = nullptr;
    bool admin = false;
    bool masking = false;
    // The masks of this type (from regionMasksOf), read for the titles.
    Json masks = Json::object();
};

// The rows of the tab, top to bottom.
[[nodiscard]] std::vector<RegionListRow> buildRegionList(const RegionListInput& input);

class RegionNodesViewState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString type READ type CONSTANT)
    // Visible rows, flattened: {kind ("tile", "region", "node", "divider"), depth, key,
    // expanded, title, flag, selected, hasTitleColor, titleColor, subtitle [{text, red}]}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString aliasFlag READ aliasFlag NOTIFY changed)
    Q_PROPERTY(bool brello READ brello NOTIFY changed)

public:
    struct Dependencies {
        NodeCatalog* catalog = nullptr;
        UserModel* userModel = nullptr;
        LocaleModel* locale = nullptr;
    };
    [[nodiscard]] static Dependencies fromApp();

    RegionNodesViewState(NavigationContext context, QString type, Dependencies dependencies, QObject* parent = nullptr);
    ~RegionNodesViewState() override;
    Q_DISABLE_COPY_MOVE(RegionNodesViewState)

    [[nodiscard]] QString type() const { return m_type; }
    [[nodiscard]] const std::vector<RegionListRow>& tree() const { return m_tree; }
    // The visible rows, as `rows` lists them.
    [[nodiscard]] std::vector<const RegionListRow*> visibleRows() const;
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] QString aliasFlag() const;
    [[nodiscard]] bool brello() const;

    Q_INVOKABLE void rebuild();
    // A tap on visible row `index`: a tile opens or closes; a region or node row runs the
    // region choice for its nodes and logs "node_select".
    Q_INVOKABLE void tapRow(int index);
    // The flag of visible row `index` failed to load.
    Q_INVOKABLE void flagFailed(int index);

signals:
    void changed();

private:
    // What a tap on `row` chooses from, read from the catalogue now.
    [[nodiscard]] NodeList nodesOf(const RegionListRow& row) const;
    // Notifies `changed` when what the view shows differs from what it showed last.
    void publish();

    NavigationContext m_context;
    QString m_type;
    Dependencies m_deps;
    std::vector<RegionListRow> m_tree;
    // Tiles the user opened or closed, by key, and whether they are open.
    std::map<QString, bool> m_expanded;
    // What the view was last told: rows, alias flag and look.
    QVariantList m_shownRows;
    QString m_shownAliasFlag;
    bool m_shownBrello = false;
};

// "tw" read as "cn": the flag code under which a failed flag is remembered.
void showAliasFlagOnError(NodeCatalog& catalog, const QString& key);

} // namespace velmor::app
