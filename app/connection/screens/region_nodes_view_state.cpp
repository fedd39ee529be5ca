/*
 * Builds the region list of one node class and keeps it current for the view. A change of the
 * catalogue, the user or the language runs rebuild(), which sorts and groups the region keys and
 * makes a tree of rows from them; publish() then flattens the open part of that tree and signals
 * unless a filled list stayed the same. Row numbers coming back from the view index the flattened
 * list, so tapRow() and flagFailed() flatten the tree again to find their row. Which tiles the
 * user opened or closed is held by tile key outside the tree and so outlives a rebuild.
 */
#include "app/connection/screens/region_nodes_view_state.h"

#include "app/account/model/user_model.h"
#include "app/connection/screens/region_labels.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/l10n/localized_value.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/shell/style/brand_style.h"

#include <QHash>
#include <QVariantMap>

#include <algorithm>

namespace velmor::app {

namespace {

constexpr QRgb kDisabledSelected = 0xFFFBC02Du;
constexpr QRgb kDisabledTitle = 0xFFF44336u;

// What one build of the list reads.
struct ListBuild {
    explicit ListBuild(const RegionListInput& in) : input(in) {}

    // Held by reference, so the input must outlive the build.
    const RegionListInput& input;
    const RegionNodes* nodes = nullptr;
    const RegionNodes* disabled = nullptr;
    QString selectedType;
    std::optional<QString> selectedRegion;
    std::optional<Node> selectedNode;

    [[nodiscard]] const NodeList* enabledOf(const QString& region) const
    {
        return nodes ? nodes->find(region) : nullptr;
    }
    [[nodiscard]] bool hasNodes(const QString& region) const
    {
        const NodeList* list = enabledOf(region);
        return list && !list->empty();
    }
    // Reads the masks made for this very build instead of the catalogue's stored ones, which
    // rebuild() replaces only after the frame.
    [[nodiscard]] QString mask(const QString& key) const
    {
        const auto found = input.masks.find(toUtf8String(key));
        return found != input.masks.end() && found->is_string() ? toQString(found->get<std::string>()) : QString();
    }
    // The selection may belong to another node class; the same region key in this tab must then
    // not be marked.
    [[nodiscard]] bool ofThisType() const { return selectedType == input.type; }
    // Flag paths by key, worked out once per build.
    [[nodiscard]] const QString& flagOf(const QString& key)
    {
        auto found = flags.find(key);
        if (found == flags.end())
            found = flags.insert(key, input.catalog->flagAssetPath(key));
        return *found;
    }

    // Masked names by key, worked out once per build.
    [[nodiscard]] const QString& maskedOf(const QString& key)
    {
        auto found = masked.find(key);
        if (found == masked.end())
            found = masked.insert(key, maskedRegionName(input.locale, mask(key)));
        return *found;
    }

    // flagOf() and maskedOf() return references into these hashes, and a later insertion may move
    // the entries, so callers copy the string at once.
    QHash<QString, QString> flags;
    QHash<QString, QString> masked;
};

// Takes the first non-empty of name, id and address, then adds the provider: name "n1" with
// provider "p" gives "n1 (p)". A node with none of them but a provider shows just " (p)".
QString nodeTitle(const Node& node)
{
    QString title = node.name.value_or(QString());
    if (title.isEmpty())
        title = node.id.value_or(QString());
    if (title.isEmpty())
        title = node.ip.value_or(QString());
    if (!node.provider.value_or(QString()).isEmpty())
        title += QStringLiteral(" (") + *node.provider + QLatin1Char(')');
    return title;
}

// The flag beside each line tells rows() whether to mark it red; only the "Disabled" line is. The
// timing line needs a total: without one, a delay or a mismatch penalty alone is not shown.
std::vector<std::pair<QString, bool>> nodeSubtitle(const Node& node)
{
    std::vector<std::pair<QString, bool>> lines;
    if (node.disabled)
        lines.emplace_back(QStringLiteral("Disabled"), true);
    if (node.ispList && !node.ispList->isEmpty())
        lines.emplace_back(QStringLiteral("isp: ") + node.ispList->join(QStringLiteral(", ")), false);
    if (node.totalMs) {
        QString line = QStringLiteral("total: %1ms  delay: %2ms").arg(*node.totalMs).arg(node.delayMs.value_or(0));
        if (node.mismatchPenaltyMs)
            line += QStringLiteral("  mismatch: +%1ms").arg(*node.mismatchPenaltyMs);
        lines.emplace_back(line, false);
    }
    if (node.testError)
        lines.emplace_back(*node.testError, false);
    return lines;
}

// Makes a region row when `node` is null, else the row of that one node. `nodeIndex` is the node's
// place among the region's enabled and then disabled nodes, which nodesOf() needs to find it
// again.
RegionListRow regionRow(ListBuild& build, const QString& group, const QString& region, const Node* node,
                        std::optional<std::size_t> nodeIndex, int depth)
{
    const RegionListInput& input = build.input;
    RegionListRow row;
    row.kind = node ? RegionListRow::Kind::Node : RegionListRow::Kind::Region;
    row.depth = depth;
    row.group = group;
    row.region = region;
    // A region row is selected by its region alone; a node row needs the id of the selected node
    // as well, so at most the matching nodes of the region are marked.
    row.selected = build.ofThisType() && build.selectedRegion == region
                   && (!node || (build.selectedNode && build.selectedNode->id == node->id));
    row.flagPath = build.flagOf(region);
    // Masking comes first, so even a node row then shows the masked name of its region and not the
    // node's own title.
    if (input.masking)
        row.title = build.maskedOf(region);
    else if (node)
        row.title = nodeTitle(*node);
    else
        row.title = regionDisplayName(*input.catalog, input.locale, region, group);
    if (node) {
        // Colours a disabled node's title, in another colour when it is the selected one; enabled
        // nodes leave the colour unset.
        if (node->disabled)
            row.titleColor = QColor::fromRgba(row.selected ? kDisabledSelected : kDisabledTitle);
        row.subtitle = nodeSubtitle(*node);
        row.nodeIndex = nodeIndex;
    }
    return row;
}

// Makes one of three tiles: for a normal user, the regions that have enabled nodes; for an admin
// with one region, its nodes; for an admin with several, one nested tile per region. `onlyRegion`
// is set just for those nested tiles.
RegionListRow groupTile(ListBuild& build, const QString& group, const QStringList& regions, bool admin,
                        const std::optional<QString>& onlyRegion, int depth)
{
    const RegionListInput& input = build.input;
    RegionListRow tile;
    tile.kind = RegionListRow::Kind::GroupTile;
    tile.depth = depth;
    tile.group = group;
    tile.region = onlyRegion.value_or(QString());
    // The prefix keeps a group's two tiles apart in an admin's list, and the region part does so
    // for nested ones: "group:us", "admin:us" and "admin:us/us_west" open and close independently.
    tile.key = (admin ? QStringLiteral("admin:") : QStringLiteral("group:")) + group
               + (onlyRegion ? QStringLiteral("/") + *onlyRegion : QString());
    tile.flagPath = build.flagOf(group);
    // Tested before masking, so an admin's tile of a single region carries the region's display
    // name even while masking is on.
    if (admin && regions.size() == 1)
        tile.title = regionDisplayName(*input.catalog, input.locale, regions.first(), group);
    else if (input.masking)
        tile.title = build.maskedOf(group);
    else
        tile.title = groupDisplayName(*input.catalog, input.locale, group);
    // Opens the way to the selection: a nested tile only for its own region, another tile for a
    // selected region of its group. With "us_west" selected, "admin:us" and "admin:us/us_west"
    // start open.
    tile.initiallyExpanded = build.ofThisType() && build.selectedRegion
                             && (onlyRegion ? *build.selectedRegion == *onlyRegion
                                            : regionGroupOf(*build.selectedRegion) == group);

    if (!admin) {
        for (const QString& region : regions)
            if (build.hasNodes(region))
                tile.children.push_back(regionRow(build, group, region, nullptr, std::nullopt, depth + 1));
        return tile;
    }
    if (regions.size() == 1) {
        const QString& region = regions.first();
        // The index runs on from the enabled into the disabled nodes without restarting; nodesOf()
        // counts in the same order, so both must change together.
        std::size_t index = 0;
        for (const NodeList* list : {build.enabledOf(region), build.disabled ? build.disabled->find(region) : nullptr})
            if (list)
                for (const Node& node : *list)
                    tile.children.push_back(regionRow(build, group, region, &node, index++, depth + 1));
        return tile;
    }
    // Each call passes a single region and so ends in the branch above; the nesting goes no
    // deeper.
    for (const QString& region : regions)
        tile.children.push_back(groupTile(build, group, {region}, true, region, depth + 1));
    return tile;
}

// Lists a tile before its children and skips the children of a closed one. The pointers lead into
// `rows` and hold only until that tree is replaced.
void flatten(const std::vector<RegionListRow>& rows, const std::map<QString, bool>& expanded,
             std::vector<const RegionListRow*>& out)
{
    for (const RegionListRow& row : rows) {
        out.push_back(&row);
        if (row.kind != RegionListRow::Kind::GroupTile)
            continue;
        const auto toggled = expanded.find(row.key);
        // What the user chose for this key wins over the tile's initial state.
        if (toggled != expanded.end() ? toggled->second : row.initiallyExpanded)
            flatten(row.children, expanded, out);
    }
}

QString kindName(RegionListRow::Kind kind)
{
    switch (kind) {
    case RegionListRow::Kind::GroupTile:
        return QStringLiteral("tile");
    case RegionListRow::Kind::Region:
        return QStringLiteral("region");
    case RegionListRow::Kind::Node:
        return QStringLiteral("node");
    case RegionListRow::Kind::Divider:
        return QStringLiteral("divider");
    }
    return QString();
}

// For an admin, adds the regions that have only disabled nodes after the enabled ones, each key
// once. The masks and the list both start from these keys; the catalogue must not be null.
QStringList regionKeysOf(const RegionListInput& input)
{
    QStringList keys;
    if (const RegionNodes* nodes = input.catalog->nodes().find(input.type))
        keys = nodes->keys();
    if (input.admin)
        if (const RegionNodes* disabled = input.catalog->disabledNodes().find(input.type))
            for (const QString& key : disabled->keys())
                if (!keys.contains(key))
                    keys.append(key);
    return keys;
}

} // namespace

QStringList sortRegionKeys(QStringList keys, const OrderedGroups<qint64>& weights)
{
    struct Entry {
        QString key;
        QString lower;
        std::optional<qint64> weight;
    };
    // A key that occurs twice among the weights keeps its last weight.
    QHash<QString, qint64> byKey;
    for (const auto& [key, weight] : weights)
        byKey.insert(key, weight);
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(keys.size()));
    for (QString& key : keys) {
        const auto weight = byKey.constFind(key);
        entries.push_back({key, key.toLower(), weight != byKey.cend() ? std::optional(*weight) : std::nullopt});
    }
    // Weighted keys come first, the lighter before the heavier; equal weights and keys without one
    // go by lower-cased name. With jp and us both at 5 and DE unweighted, the order is jp, us, DE.
    // Keys differing only in case keep their incoming order, as the sort is stable.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.weight && b.weight && *a.weight != *b.weight)
            return *a.weight < *b.weight;
        if (a.weight.has_value() != b.weight.has_value())
            return a.weight.has_value();
        return a.lower < b.lower;
    });
    QStringList sorted;
    sorted.reserve(keys.size());
    for (Entry& entry : entries)
        sorted.append(std::move(entry.key));
    return sorted;
}

// Within a group the regions keep their sorted order, which the numbering of the masks relies on.
RegionGroups groupRegionKeys(const QStringList& sortedKeys)
{
    RegionGroups groups;
    for (const QString& key : sortedKeys)
        groups[regionGroupOf(key)].append(key);
    return groups;
}

// Numbers groups from 1, and regions from 1 within their group. If the first group "us" holds "us"
// and "us_west", the masks are "1" and "1 - 2".
Json regionMasksOf(const RegionGroups& groups)
{
    Json masks = Json::object();
    int j = 0;
    for (const auto& [group, regions] : groups) {
        ++j;
        masks[toUtf8String(group)] = std::to_string(j);
        int l = 0;
        for (const QString& region : regions) {
            ++l;
            // A region named like its group keeps the group's plain number, but has still used up
            // a place in the count.
            if (region != group)
                masks[toUtf8String(region)] = std::to_string(j) + " - " + std::to_string(l);
        }
    }
    return masks;
}

std::vector<RegionListRow> buildRegionList(const RegionListInput& input)
{
    std::vector<RegionListRow> rows;
    if (!input.catalog)
        return rows;
    ListBuild build(input);
    build.nodes = input.catalog->nodes().find(input.type);
    build.disabled = input.catalog->disabledNodes().find(input.type);
    // Without a selection the type stays empty and the region unset, so no row is marked and no
    // tile starts open.
    if (const std::optional<NodeSelection>& selection = input.catalog->selection()) {
        build.selectedType = selection->type.value_or(QString());
        build.selectedRegion = selection->region;
        build.selectedNode = selection->selected;
    }

    const RegionGroups groups = groupRegionKeys(sortRegionKeys(regionKeysOf(input), input.catalog->regionWeights()));
    for (const auto& [group, regions] : groups) {
        // A group of one region becomes a plain row at the top level, as a tile around a single
        // entry would only add a tap. Groups without enabled nodes are left out of this part.
        if (regions.size() == 1) {
            if (build.hasNodes(regions.first()))
                rows.push_back(regionRow(build, group, regions.first(), nullptr, std::nullopt, 0));
        } else if (std::any_of(regions.begin(), regions.end(), [&build](const QString& r) { return build.hasNodes(r); })) {
            rows.push_back(groupTile(build, group, regions, false, std::nullopt, 0));
        }
    }
    // An admin gets the normal list first, then a divider and a tile for every group, including
    // those whose nodes are all disabled.
    if (input.admin) {
        RegionListRow divider;
        divider.kind = RegionListRow::Kind::Divider;
        rows.push_back(divider);
        for (const auto& [group, regions] : groups)
            rows.push_back(groupTile(build, group, regions, true, std::nullopt, 0));
    }
    return rows;
}

// The whole group is marked, not the one region: a failed flag for "us_west" is reported as "us".
void showAliasFlagOnError(NodeCatalog& catalog, const QString& key)
{
    catalog.markFlagMissing(languagePartOf(key, /*readTwAsCn=*/true));
}

RegionNodesViewState::Dependencies RegionNodesViewState::fromApp()
{
    return {appNodeCatalog(), appUserModel(), appLocaleModel()};
}

RegionNodesViewState::RegionNodesViewState(NavigationContext context, QString type, Dependencies dependencies,
                                           QObject* parent)
    : ScreenState(parent), m_context(std::move(context)), m_type(std::move(type)), m_deps(dependencies)
{
    if (m_deps.catalog)
        addListener(connect(m_deps.catalog, &NodeCatalog::changed, this, &RegionNodesViewState::rebuild));
    if (m_deps.userModel)
        addListener(connect(m_deps.userModel, &UserModel::changed, this, &RegionNodesViewState::rebuild));
    if (m_deps.locale)
        addListener(connect(m_deps.locale, &LocaleModel::changed, this, &RegionNodesViewState::rebuild));
    // Fills the list at once, without waiting for a first notification from the models.
    rebuild();
}

RegionNodesViewState::~RegionNodesViewState()
{
    dispose();
}

void RegionNodesViewState::rebuild()
{
    if (!mounted() || !m_deps.catalog)
        return;
    RegionListInput input;
    input.type = m_type;
    input.catalog = m_deps.catalog;
    input.locale = m_deps.locale;
    // Must be set before the masks are made, because regionKeysOf() reads it: the disabled-only
    // regions an admin sees take numbers too. Without a user model the user counts as no admin.
    input.admin = m_deps.userModel && m_deps.userModel->hasRole(QStringLiteral("admin"));
    input.masking = RemoteConfig::regionMasking();
    if (input.masking) {
        // Uses the same keys, weights and grouping as buildRegionList(), so the numbers follow the
        // order of the rows shown.
        input.masks = regionMasksOf(groupRegionKeys(sortRegionKeys(regionKeysOf(input), m_deps.catalog->regionWeights())));
        // Kept for the whole app after the frame; stored only when they changed.
        addPostFrameCallback([this, masks = input.masks] {
            if (m_deps.catalog)
                m_deps.catalog->setMaskedNames(m_type, masks);
        });
    }
    // Frees the old rows, so pointers from an earlier visibleRows() end here.
    m_tree = buildRegionList(input);
    publish();
}

void RegionNodesViewState::publish()
{
    // The catalogue changes often with nothing of this tab changing (a test result of another
    // type, a stored mask): the list then keeps its rows instead of building every one anew.
    QVariantList shown = rows();
    QString alias = aliasFlag();
    const bool look = brello();
    // An empty earlier list never counts as unchanged; otherwise a first build without rows would
    // send no signal, as it equals the initial empty list.
    if (shown == m_shownRows && alias == m_shownAliasFlag && look == m_shownBrello && !m_shownRows.isEmpty())
        return;
    // Stored before the signal, so a handler that leads back here compares with the new values.
    m_shownRows = std::move(shown);
    m_shownAliasFlag = std::move(alias);
    m_shownBrello = look;
    emit changed();
}

std::vector<const RegionListRow*> RegionNodesViewState::visibleRows() const
{
    std::vector<const RegionListRow*> rows;
    flatten(m_tree, m_expanded, rows);
    return rows;
}

// Keeps the order and count of visibleRows(), so a position in this list is the index tapRow() and
// flagFailed() expect.
QVariantList RegionNodesViewState::rows() const
{
    QVariantList list;
    for (const RegionListRow* row : visibleRows()) {
        const auto toggled = m_expanded.find(row->key);
        QVariantList subtitle;
        for (const auto& [text, red] : row->subtitle)
            subtitle.append(QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("red"), red}});
        // "titleColor" is an invalid colour when the row has none; "hasTitleColor" tells the view
        // whether to use it.
        list.append(QVariantMap{
            {QStringLiteral("kind"), kindName(row->kind)},
            {QStringLiteral("depth"), row->depth},
            {QStringLiteral("key"), row->key},
            {QStringLiteral("region"), row->region},
            {QStringLiteral("expanded"), toggled != m_expanded.end() ? toggled->second : row->initiallyExpanded},
            {QStringLiteral("title"), row->title},
            {QStringLiteral("flag"), row->flagPath.isEmpty() ? QString() : assetUrl(row->flagPath).toString()},
            {QStringLiteral("selected"), row->selected},
            {QStringLiteral("hasTitleColor"), row->titleColor.has_value()},
            {QStringLiteral("titleColor"), row->titleColor.value_or(QColor())},
            {QStringLiteral("subtitle"), subtitle},
        });
    }
    return list;
}

QString RegionNodesViewState::aliasFlag() const
{
    const QString path = m_deps.catalog ? m_deps.catalog->aliasFlagPath() : QString();
    return path.isEmpty() ? QString() : assetUrl(path).toString();
}

bool RegionNodesViewState::brello() const
{
    return currentBrandStyle().isBrello();
}

void RegionNodesViewState::tapRow(int index)
{
    // Worked out from the current tree, so an index beyond a list that has since become shorter is
    // ignored.
    const std::vector<const RegionListRow*> rows = visibleRows();
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size() || !m_deps.catalog)
        return;
    const RegionListRow& row = *rows[static_cast<std::size_t>(index)];
    if (row.kind == RegionListRow::Kind::Divider)
        return;
    if (row.kind == RegionListRow::Kind::GroupTile) {
        const auto toggled = m_expanded.find(row.key);
        const bool open = toggled != m_expanded.end() ? toggled->second : row.initiallyExpanded;
        // From now on this entry decides, even if a later selection changes the tile's initial
        // state.
        m_expanded[row.key] = !open;
        // No rebuild is needed: the tree holds the children of closed tiles too, and only the
        // flattening changes.
        publish();
        return;
    }
    spawn(m_deps.catalog->chooseRegion(m_type, row.region, nodesOf(row), m_context));
    if (const auto analytics = serviceLocator().getIfReady<AnalyticsService>())
        spawn(logEventDetached(analytics, QStringLiteral("node_select"),
                               Json{{"type", toUtf8String(m_type)}, {"region", toUtf8String(row.region)}}));
}

// Gives a region row all enabled nodes of its region, and a node row just its own node, looked up
// in the catalogue by index. With 3 enabled and 2 disabled nodes, index 4 becomes 4 - 3 = 1, the
// second disabled one.
NodeList RegionNodesViewState::nodesOf(const RegionListRow& row) const
{
    const auto listOf = [this, &row](const NodeGroups& groups) -> const NodeList* {
        const RegionNodes* regions = groups.find(m_type);
        return regions ? regions->find(row.region) : nullptr;
    };
    const NodeList* enabled = listOf(m_deps.catalog->nodes());
    if (!row.nodeIndex)
        return enabled ? *enabled : NodeList();
    std::size_t index = *row.nodeIndex;
    for (const NodeList* list : {enabled, listOf(m_deps.catalog->disabledNodes())}) {
        const std::size_t size = list ? list->size() : 0;
        if (index < size)
            return {(*list)[index]};
        // Cannot wrap below zero, since the index is at least `size` here; a missing list counts
        // as size 0.
        index -= size;
    }
    // Reached when the region no longer has a node at that index.
    return {};
}

void RegionNodesViewState::flagFailed(int index)
{
    const std::vector<const RegionListRow*> rows = visibleRows();
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size() || !m_deps.catalog)
        return;
    const RegionListRow& row = *rows[static_cast<std::size_t>(index)];
    // Names the same key the row's flag was looked up by: the group for a tile, the region for
    // other rows.
    showAliasFlagOnError(*m_deps.catalog, row.kind == RegionListRow::Kind::GroupTile ? row.group : row.region);
}

} // namespace velmor::app
