#pragma once
// The questions page (route "faq"): the groups of the current language as expandable
// questions with HTML answers and link buttons, the question named by the route opened, a
// button to the full help site when "faq_link" can be opened, and "refresh" when there is
// nothing to show. A language change while the page is open loads that language's questions.
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_table.h"
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace velmor::app {

class LocaleModel;

// The style tables the page hands the HTML view: headings and answers.
[[nodiscard]] QVariantMap faqHeadingStyle();
[[nodiscard]] QVariantMap faqAnswerStyle();

class FaqPageState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // The load task runs.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // The full-width button to the help site.
    Q_PROPERTY(bool moreShown READ moreShown NOTIFY changed)
    Q_PROPERTY(QString moreLabel READ moreLabel NOTIFY changed)
    // The load has completed and the language has no groups.
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString refreshLabel READ refreshLabel NOTIFY changed)
    // Maps {category, entries: [maps {title, expanded, answer, links: [maps {title, uri}]}]}.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY changed)
    Q_PROPERTY(QVariantMap headingStyle READ headingStyle CONSTANT)
    Q_PROPERTY(QVariantMap answerStyle READ answerStyle CONSTANT)

public:
    FaqPageState(NavigationContext context, FaqRouteArgs args, LocaleModel* locale = nullptr, QObject* parent = nullptr);
    ~FaqPageState() override;
    Q_DISABLE_COPY_MOVE(FaqPageState)

    [[nodiscard]] QString title() const;
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool moreShown() const;
    [[nodiscard]] QString moreLabel() const;
    [[nodiscard]] bool empty() const;
    [[nodiscard]] QString emptyText() const;
    [[nodiscard]] QString refreshLabel() const;
    [[nodiscard]] QVariantList groups() const;
    [[nodiscard]] QVariantMap headingStyle() const { return faqHeadingStyle(); }
    [[nodiscard]] QVariantMap answerStyle() const { return faqAnswerStyle(); }
    // Completed loads since the page was made, for tests and the gallery.
    [[nodiscard]] int loadsCompleted() const { return m_loadsCompleted; }

    // Opens or closes a question; the state is kept on the model's entry. Only that
    // question changes: expandedChanged tells it, `groups` stays as it was.
    Q_INVOKABLE void setExpanded(int group, int entry, bool expanded);
    // Opens "faq_link" under "launch_url_faq_more".
    Q_INVOKABLE void openMore();
    // Opens a link button's address under "launch_url_faq".
    Q_INVOKABLE void openLink(int group, int entry, int link);
    // A new load task that always fetches.
    Q_INVOKABLE void refresh();

signals:
    void changed();
    void expandedChanged(int group, int entry, bool expanded);

private:
    // A load of the current language's questions; the latest one ends the loading.
    void startLoad(bool force);
    static QCoro::Task<void> load(AliveFlag alive, FaqPageState* self, QPointer<LocaleModel> locale, bool force,
                                  int generation);
    static QCoro::Task<void> checkLink(AliveFlag alive, FaqPageState* self);
    [[nodiscard]] QString translated(const char* key) const;

    NavigationContext m_context;
    FaqRouteArgs m_args;
    QPointer<LocaleModel> m_locale;
    bool m_loading = true;
    bool m_linkOpenable = false;
    int m_loadsCompleted = 0;
    int m_loadGeneration = 0;
    // The language of the latest load.
    QString m_loadLanguage;
};

// The route table's page for "faq".
[[nodiscard]] RoutePage buildFaqPage(const NavigationContext& context, FaqRouteArgs args);

} // namespace velmor::app
