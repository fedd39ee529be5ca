// The coupon centre and its redeem-code view on the app router, with the account and store
// models on a scripted service, the store's screens installed as the app root installs them,
// and every translation written as "[key]" (the fallback keys of a list included).
#pragma once

#include "app/foundation/transport/api_hosts.h"
#include "app/shell/views/message_dialog.h"
#include "app/store/model/access_model.h"
#include "app/store/model/card_redeem.h"
#include "app/store/model/store_model.h"
#include "app/store/model/user_coupon_calls.h"
#include "app/store/records/store_records_install.h"
#include "app/store/screens/coupon_center_page_state.h"
#include "app/store/screens/store_screens_install.h"
#include "tests/account/account_harness.h"
#include "tests/shell/shell_test_support.h"

#include <QSet>

#include <gtest/gtest.h>

namespace velmor::app::testing {

// "[first key]" for the first key not named in `missing`, with the arguments in key order:
// "[key](a=1,b=2)"; the empty text when every key is missing and the last one is empty.
inline TranslateFirst bracketTranslate(QSet<QString> missing = {})
{
    return [missing](const QStringList& keys, const PlaceholderValues& args) {
        for (const QString& key : keys) {
            if (key.isEmpty() || missing.contains(key))
                continue;
            QStringList names = args.keys();
            names.sort();
            QStringList pairs;
            for (const QString& name : names)
                pairs << name + QLatin1Char('=') + args.value(name);
            QString text = QStringLiteral("[") + key + QStringLiteral("]");
            if (!pairs.isEmpty())
                text += QStringLiteral("(") + pairs.join(QLatin1Char(',')) + QStringLiteral(")");
            return text;
        }
        return keys.isEmpty() ? QString() : keys.last();
    };
}

inline ReplyEnvelope couponDataReply(Json data)
{
    return Json{{"data", std::move(data)}};
}

class CouponCenterTest : public AppRouterTest {
protected:
    CouponCenterTest()
    {
        shellSeams().translate = [](const QString& key, const std::optional<QString>&) {
            return QStringLiteral("[") + key + QStringLiteral("]");
        };
        ApiHosts::setApiVersion(QStringLiteral("3"));
        // The route extras carry store credits as objects, as the app root registers them.
        installStoreRecords();
        h.start();
        StoreModel::Dependencies store;
        store.api = h.m_api;
        store.request = h.m_service.routine();
        store.userModel = [this] { return &h.model(); };
        m_store = std::make_unique<StoreModel>(std::move(store));
        AccessModel::Dependencies accesses;
        accesses.api = h.m_api;
        accesses.request = h.m_service.routine();
        accesses.userModel = [this] { return &h.model(); };
        m_accesses = std::make_unique<AccessModel>(std::move(accesses));
        setAppUserModel(&h.model());
        setAppStoreModel(m_store.get());
        // The pages the centre opens stay the recording test pages.
        const auto storePage = routePageBuilders().store;
        const auto giftPage = routePageBuilders().giftCode;
        installStoreScreens(*m_accesses);
        routePageBuilders().store = storePage;
        routePageBuilders().giftCode = giftPage;
        openGate();
        router().go(QStringLiteral("/"));
        settle();
    }
    ~CouponCenterTest() override
    {
        m_router.reset();
        settle();
        setAppStoreModel(nullptr);
        setAppUserModel(nullptr);
    }

    // Signs in as an account of that access type.
    void signInAs(const char* type)
    {
        AccountReply reply;
        reply.type = QString::fromLatin1(type);
        h.signIn(reply);
        h.m_service.clear();
    }

    // The redeem view's hooks: bracketed texts, the given install parameters.
    RedeemCodeViewState::Dependencies redeemDependencies(QHash<QString, QString> params = {})
    {
        RedeemCodeViewState::Dependencies deps;
        deps.userModel = [this] { return &h.model(); };
        deps.storeModel = [this] { return m_store.get(); };
        deps.translate = bracketTranslate();
        deps.installParam = [params](const QString& key) -> std::optional<QString> {
            if (!params.contains(key))
                return std::nullopt;
            return params.value(key);
        };
        deps.requireAccount = [this] { ++m_accountPrompts; };
        return deps;
    }

    [[nodiscard]] MessageDialogState* messageDialog() const { return topDialogState<MessageDialogState>(); }
    [[nodiscard]] QString dialogTitle() const { return messageDialog() ? messageDialog()->title() : QString(); }
    [[nodiscard]] QStringList dialogLines() const
    {
        return messageDialog() ? messageDialog()->messageLines() : QStringList();
    }
    void closeDialog()
    {
        if (MessageDialogState* dialog = messageDialog())
            dialog->pressMain();
        settle();
    }

    template<class State>
    State* topPageState()
    {
        for (NavigatorStack* navigator : {router().rootNavigator(), router().shellNavigator()}) {
            if (!navigator || !navigator->top())
                continue;
            if (auto* state = qobject_cast<State*>(navigator->top()->pageState()))
                return state;
        }
        return nullptr;
    }

    AccountHarness h{m_clock};
    std::unique_ptr<StoreModel> m_store;
    std::unique_ptr<AccessModel> m_accesses;
    int m_accountPrompts = 0;
};

} // namespace velmor::app::testing
