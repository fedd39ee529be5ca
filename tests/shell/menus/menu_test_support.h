// Shared fixture of the menu tests: a clean configuration, brand style, host registry and
// menu lists for every test, an account model whose session a test chooses (none, a guest,
// a signed-in user, an administrator), and a link checker that opens https links only.
#pragma once

#include "app/account/model/user_model.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/shell/screens/menu_lists.h"
#include "app/shell/screens/menu_seams.h"
#include "app/shell/router/route_table.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_time_test.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace velmor::app::testing {

enum class Audience { Nobody, Guest, User, Administrator };

inline const char* audienceName(Audience audience)
{
    switch (audience) {
    case Audience::Nobody: return "nobody";
    case Audience::Guest: return "guest";
    case Audience::User: return "user";
    case Audience::Administrator: return "administrator";
    }
    return "?";
}

// A session for the audience; none for Nobody.
inline std::optional<User> sessionFor(Audience audience, const QString& type = QStringLiteral("vip"))
{
    if (audience == Audience::Nobody)
        return std::nullopt;
    User user;
    user.token = QStringLiteral("token-1");
    if (audience == Audience::Guest) {
        user.uid = QStringLiteral("0");
        return user;
    }
    user.data["status"] = "ok";
    user.data["reason"] = "";
    user.uid = QStringLiteral("42");
    user.name = audience == Audience::Administrator ? QStringLiteral("root") : QStringLiteral("alice");
    user.type = type;
    user.point = 1250;
    user.deviceCount = 2;
    user.endTime = DateTime::fromLocalFields({2999, 3, 14, 12, 0, 0});
    if (audience == Audience::Administrator)
        user.roles = {QStringLiteral("admin")};
    return user;
}

// The menus' process-wide state, clean for each test; the app's account model with no
// session, and a link checker that opens https links only.
class MenuEnvironment {
public:
    MenuEnvironment()
    {
        resetAll();
        menuSeams().canOpenUrl = [this](QString link) { return checkLink(this, std::move(link)); };
        UserModel::Dependencies dependencies;
        dependencies.loadStoredSession = false;
        m_user = std::make_unique<UserModel>(std::move(dependencies));
        setAppUserModel(m_user.get());
    }

    ~MenuEnvironment()
    {
        setAppLocaleModel(nullptr);
        m_locale.reset();
        setAppUserModel(nullptr);
        m_user.reset();
        resetAll();
    }

    MenuEnvironment(const MenuEnvironment&) = delete;
    MenuEnvironment& operator=(const MenuEnvironment&) = delete;

    static void resetAll()
    {
        resetMenuSeams();
        resetMenuListsForTesting();
        RemoteConfig::resetForTesting();
        resetConfigSeams();
        resetBrandStyleForTesting();
        ApiHosts::resetForTesting();
        resetCurrentSessionForTesting();
    }

    void signIn(Audience audience, const QString& type = QStringLiteral("vip"))
    {
        m_user->setSession(sessionFor(audience, type));
        m_user->notifyListeners();
    }

    // The configuration values as a reply would install them.
    static void configure(const Json& values)
    {
        Json reply = Json::object();
        reply["config"] = values;
        RemoteConfig::setConfigMap(reply, QStringLiteral("en"));
    }

    static void useZorvane() { setCurrentBrandStyle(std::make_unique<ZorvaneStyle>()); }

    // A language model for English holding `table` (key to text), as the app's.
    void useTranslations(const Json& table)
    {
        LocaleModel::Options options;
        options.platformLocaleName = QStringLiteral("en_US");
        options.loadBuiltIn = noBuiltInTable;
        m_locale = std::make_unique<LocaleModel>(options);
        m_locale->mergeTranslations(QStringLiteral("en"), QByteArray::fromStdString(table.dump()));
        setAppLocaleModel(m_locale.get());
    }

    static QCoro::Task<std::optional<QByteArray>> noBuiltInTable(QString)
    {
        co_return std::nullopt;
    }

    static QCoro::Task<bool> checkLink(MenuEnvironment* self, QString link)
    {
        self->m_checkedLinks.append(link);
        co_return link.startsWith(QLatin1String("https://"));
    }

    std::unique_ptr<UserModel> m_user;
    std::unique_ptr<LocaleModel> m_locale;
    QStringList m_checkedLinks;
};

class MenuTest : public VirtualTimeTest, protected MenuEnvironment {
protected:
    ~MenuTest() override { m_clock.runUntilIdle(200); }

    template<typename T>
    T run(QCoro::Task<T> task)
    {
        return runTask(m_clock, std::move(task));
    }
};

// The same with the app's router (its test pages), open for navigation.
class MenuRouterTest : public AppRouterTest, protected MenuEnvironment {
protected:
    MenuRouterTest() { openGate(); }
    ~MenuRouterTest() override { settle(); }

    // Goes to `location` and lets the views' work run.
    void goTo(const QString& location)
    {
        router().go(location);
        settle();
    }
};

// The routes of a list, in order.
inline QStringList routesOf(const MenuList& list)
{
    QStringList routes;
    for (const auto& item : list)
        routes.append(menuItemText(item, "route"));
    return routes;
}

inline std::vector<QStringList> routesOf(const MenuSections& sections)
{
    std::vector<QStringList> all;
    for (const auto& section : sections)
        all.push_back(routesOf(section));
    return all;
}

} // namespace velmor::app::testing
