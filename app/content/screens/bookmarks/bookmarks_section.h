#pragma once
// The bookmarks section: a header with an edit/save button over a row of five slots, the
// user's sites as tiles with their logos (the add tile after them while there are fewer
// than five), and a divider. A tap on a tile opens its link; in edit mode the tiles only
// carry delete badges; the add tile opens a dialog for a name and a link.
//
// The list is read when the section starts: the preference "bookmarks" when it has ever
// been written (also empty), else the configuration's default list, which is not written
// back then. Every change (an addition, a deletion, a fetch of a logo that ended in time)
// rewrites the whole preference. Each entry without a logo has it fetched once per start,
// for at most 3 seconds; a logo lands only with the entry that still stands at the index it
// was fetched for with the same link, so a late answer never paints another tile.
#include "app/content/model/web/web_logo.h"
#include "app/foundation/text/json.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_value.h"
#include "app/shell/views/confirm_dialog.h"
#include "app/shell/views/screen_state.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace velmor::app {

class AnalyticsService;
class BookmarksSectionState;
class LocaleModel;
class Preferences;

// The add dialog's body: the name and link fields with their labels and the "required" note.
// Each change of the link redraws the dialog (its confirm colour follows the link).
class BookmarkDialogForm : public DialogLiveState {
    Q_OBJECT
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool linkEmpty READ linkEmpty NOTIFY changed)
    Q_PROPERTY(QString nameLabel READ nameLabel CONSTANT)
    Q_PROPERTY(QString nameHint READ nameHint CONSTANT)
    Q_PROPERTY(QString linkLabel READ linkLabel CONSTANT)
    Q_PROPERTY(QString requiredText READ requiredText CONSTANT)

public:
    explicit BookmarkDialogForm(BookmarksSectionState* section, QObject* parent = nullptr);

    [[nodiscard]] const QString& name() const { return m_name; }
    [[nodiscard]] bool linkEmpty() const;
    [[nodiscard]] QString nameLabel() const;
    [[nodiscard]] QString nameHint() const;
    [[nodiscard]] QString linkLabel() const;
    [[nodiscard]] QString requiredText() const;

    // The fields' texts as typed; both are kept trimmed.
    Q_INVOKABLE void setName(const QString& text);
    Q_INVOKABLE void setLink(const QString& text);

private:
    QPointer<BookmarksSectionState> m_section;
    QString m_name;
};

class BookmarksSectionState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(bool editMode READ editMode NOTIFY changed)
    Q_PROPERTY(bool linkEmpty READ linkEmpty NOTIFY changed)
    Q_PROPERTY(QString typedLink READ typedLink NOTIFY changed)
    // Five slots, each {kind: "bookmark" | "add" | "empty", index, label, logo, busy}.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    // "save" in edit mode, else "edit", translated.
    Q_PROPERTY(QString editLabel READ editLabel NOTIFY changed)
    Q_PROPERTY(QColor editIconColor READ editIconColor CONSTANT)

public:
    static constexpr double kTabletDialogBound = 400.0;

    struct Dependencies {
        // Empty: the service locator's.
        std::shared_ptr<Preferences> preferences;
        // Texts and the logo fetch; empty: the app's language model.
        std::function<LocaleModel*()> locale;
        // The logo request; empty: the app's request routine.
        WebLogoRoutine logoRoutine;
        // Opens a tapped tile's link; empty: openAddress.
        std::function<QCoro::Task<bool>(QString link)> open;
        // Empty: the service locator's.
        std::function<std::shared_ptr<AnalyticsService>()> analytics;
        // Empty: AppContext::isTablet.
        std::function<bool()> isTablet;
        // Shows the add dialog; empty: showConfirmDialog over `context`, else over the root
        // navigator.
        std::function<QCoro::Task<RouteValue>(ConfirmDialogOptions options)> showDialog;
        std::optional<NavigationContext> context;
        // The default list's text; empty: the configuration's "bookmark_default".
        std::function<std::optional<QString>()> defaultList;
    };

    // Loads the list and starts the missing logos' fetches.
    explicit BookmarksSectionState(Dependencies dependencies = {}, QObject* parent = nullptr);
    ~BookmarksSectionState() override;
    Q_DISABLE_COPY_MOVE(BookmarksSectionState)

    [[nodiscard]] bool editMode() const { return m_editMode; }
    [[nodiscard]] bool linkEmpty() const { return m_linkEmpty; }
    [[nodiscard]] const QString& typedLink() const { return m_typedLink; }
    [[nodiscard]] const std::vector<Json>& bookmarks() const { return m_bookmarks; }
    [[nodiscard]] const std::set<int>& busyIndexes() const { return m_busy; }
    [[nodiscard]] QVariantList tiles() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString editLabel() const;
    [[nodiscard]] QColor editIconColor() const;

    void loadBookmarks();
    void saveBookmarks();
    void fetchMissingBookmarkLogos();
    void fetchBookmarkLogo(int index, QString link);

    // The header's button: in and out of edit mode (the list is saved after each change).
    Q_INVOKABLE void toggleEditMode();
    // A tap on slot `index`: a tile opens its link, the add tile opens the dialog; nothing
    // in edit mode.
    Q_INVOKABLE void tapSlot(int index);
    // The delete badge of slot `index` (shown in edit mode).
    Q_INVOKABLE void deleteBookmark(int index);
    Q_INVOKABLE void showAddBookmarkDialog();

    // From the dialog's link field (trimmed): the typed link, and whether it is empty.
    void setTypedLink(const QString& link);
    // The add dialog's options for `form`.
    [[nodiscard]] ConfirmDialogOptions addBookmarkDialogOptions(const std::shared_ptr<BookmarkDialogForm>& form);

signals:
    // A language change: the texts that have no other change read otherwise now.
    void textsChanged();
    void changed();

private:
    [[nodiscard]] LocaleModel* locale() const;
    [[nodiscard]] QString text(const char* key) const;
    void openBookmark(int index);
    void onLogoFetched(int index, const QString& link, const QString& logo);
    void onLogoTimedOut(int index);
    static QCoro::Task<void> runLogoFetch(QPointer<BookmarksSectionState> self, QPointer<LocaleModel> model,
                                          int index, QString link, WebLogoRoutine routine);
    static QCoro::Task<void> runAddDialog(QPointer<BookmarksSectionState> self,
                                          std::shared_ptr<BookmarkDialogForm> form, QCoro::Task<RouteValue> dialog);

    Dependencies m_deps;
    std::shared_ptr<Preferences> m_preferences;
    bool m_editMode = false;
    bool m_linkEmpty = true;
    QString m_typedLink;
    std::vector<Json> m_bookmarks;
    std::set<int> m_busy;
};

} // namespace velmor::app
