/*
 * Manages the rule section for one split mode at a time and owns its editor, which exists only
 * while the mode's filter concerns domains. The owning page pushes mode and list visibility in
 * through update, and header toggles go back out through the callback it supplied. An edit in the
 * editor leads to saveRules, which starts the save and, with a tunnel up, shows a notice at most
 * once at a time.
 */
#include "app/content/screens/routing/routing_rules_page.h"

#include "app/connection/model/connection_controller.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/text/text_form.h"
#include "app/shell/views/snack_bar.h"

namespace velmor::app {

RoutingRulesPageState::RoutingRulesPageState(NavigationContext context, QString modeName, std::function<void()> toggle,
                                             bool modeListVisible, Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_modeName(std::move(modeName))
    , m_toggle(std::move(toggle))
    , m_modeListVisible(modeListVisible)
    , m_deps(std::move(dependencies))
{
    makeEditor();
}

RoutingRulesPageState::~RoutingRulesPageState()
{
    dispose();
}

void RoutingRulesPageState::onDispose()
{
    m_editor.reset();
}

void RoutingRulesPageState::makeEditor()
{
    // Dropped before the checks below, so that each early return leaves no editor behind rather
    // than one bound to the previous mode.
    m_editor.reset();
    if (!m_deps.controller)
        return;
    const Json table = m_deps.controller->routingModeTable();
    const auto entry = table.find(toUtf8String(m_modeName));
    const QString filter = entry != table.end() ? textOfKey(*entry, "filter").value_or(QString()) : QString();
    // A mode missing from the table, or one without a filter, gives an empty text here and so gets
    // no editor.
    if (!filter.contains(QLatin1String("domain")))
        return;
    SplitRoutingEditorState::Dependencies dependencies;
    dependencies.controller = m_deps.controller;
    dependencies.locale = m_deps.locale;
    dependencies.logoRoutine = m_deps.logoRoutine;
    m_editor = std::make_unique<SplitRoutingEditorState>(
        m_context, m_modeName,
        [alive = aliveFlag(), this] {
            if (alive)
                saveRules();
        },
        std::move(dependencies));
    m_editor->fetchPopularSiteLogos();
}

QString RoutingRulesPageState::modeTitle() const
{
    const QString key = m_modeName + QStringLiteral("_mode");
    return routingText(m_deps.locale, key);
}

void RoutingRulesPageState::update(const QString& modeName, bool modeListVisible)
{
    const bool newMode = modeName != m_modeName;
    // An unchanged call must not signal, and a mere change of visibility must not rebuild the
    // editor, which would discard its present state.
    if (!newMode && modeListVisible == m_modeListVisible)
        return;
    m_modeName = modeName;
    m_modeListVisible = modeListVisible;
    if (newMode)
        makeEditor();
    emit changed();
}

void RoutingRulesPageState::toggleModeList()
{
    if (m_toggle)
        m_toggle();
}

void RoutingRulesPageState::saveRules()
{
    if (!m_deps.controller)
        return;
    // The save logs its own failure; the in-memory map keeps the change either way.
    spawn(m_deps.controller->saveSplitRouteRules());
    // Tested right after the save has been started, not after it has finished.
    if (m_deps.controller->tunneled())
        showRulesUpdateNotice();
}

void RoutingRulesPageState::showRulesUpdateNotice()
{
    // The flag stays set until the bar closes, so three quick edits save three times but show one
    // notice.
    if (m_noticeShowing)
        return;
    m_noticeShowing = true;
    emit changed();
    const QString key = QStringLiteral("routing_rules_update_notice");
    const QString text = routingText(m_deps.locale, key);
    spawn(awaitNoticeClosed(aliveFlag(), this, showSnackBar(text, kRulesUpdateNoticeDuration)));
}

QCoro::Task<void> RoutingRulesPageState::awaitNoticeClosed(AliveFlag alive, RoutingRulesPageState* self,
                                                           Completer<void> closed)
{
    co_await closed;
    // The bar can outlast the section, whose pointer may be used only while the flag holds.
    if (!alive)
        co_return;
    self->m_noticeShowing = false;
    emit self->changed();
}

} // namespace velmor::app
