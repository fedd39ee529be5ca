// Every key the store's code puts together from its tables (the refusals of payments and
// coupon checks, the payment methods' labels, the payment status texts) has a text in both
// built-in tables and in the stand-in's English one, so a buyer never reads a raw key.
#include "app/store/model/coupon_requests.h"
#include "app/store/model/payment_requests.h"
#include "app/store/screens/payment_method_sheet.h"
#include "app/store/screens/payment_status_page_state.h"
#include "tests/support/test_paths.h"

#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

namespace velmor::app::testing {
namespace {

Json jsonFile(const char* relative)
{
    QFile file(QString::fromUtf8(velmor::test::paths::sourceRoot()) + QString::fromLatin1(relative));
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    const QByteArray bytes = file.readAll();
    return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

// Key to where the store's code takes it from.
QMap<QString, QString> storeKeys()
{
    QMap<QString, QString> keys;
    for (const QString& key : paymentReasonKeys())
        keys.insert(key, QStringLiteral("the payment refusals"));
    for (const QString& key : couponReasonKeys())
        keys.insert(key, QStringLiteral("the coupon refusals"));
    // The methods the stand-in offers, and those the store's code gives a meaning of its own.
    const Json configuration = jsonFile("standins/service/fixtures/configuration.json");
    const Json values = configuration.is_object() ? configuration.value("config", Json()) : Json();
    QStringList methods{QStringLiteral("usdt"), QStringLiteral("creditcard"), QStringLiteral("appstore"),
                        QStringLiteral("googleplay"), QStringLiteral("free")};
    for (const char* list : {"payment_methods", "rec_payment_methods"}) {
        if (values.is_object() && values.contains(list) && values[list].is_string())
            methods << paymentMethodNames(QString::fromStdString(values[list].get<std::string>()));
    }
    for (const QString& method : methods)
        keys.insert(paymentMethodLabelKey(method), QStringLiteral("the method ") + method);
    for (const char* status : {"success", "pending", "not_receive"}) {
        for (const char* end : {"_title", "_msg", "_desc"}) {
            for (const QString& key : paymentStatusKeys(QString::fromLatin1(status), QString::fromLatin1(end)))
                keys.insert(key, QStringLiteral("the status ") + QString::fromLatin1(status));
        }
    }
    return keys;
}

TEST(StoreTexts, EveryKeyOfTheStoresTablesHasATextInEveryTable)
{
    const QMap<QString, QString> keys = storeKeys();
    ASSERT_TRUE(keys.contains(QStringLiteral("payment_method_wechat"))) << "the stand-in's configuration was read";
    for (const char* table : {"lib/l10n/en.json", "lib/l10n/zh_hans.json", "standins/service/fixtures/translations/en.json"}) {
        const Json texts = jsonFile(table);
        ASSERT_TRUE(texts.is_object()) << table;
        for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
            const auto found = texts.find(it.key().toStdString());
            EXPECT_TRUE(found != texts.end() && found->is_string() && !found->get<std::string>().empty())
                << "\"" << it.key().toStdString() << "\" (" << it.value().toStdString() << ") has no text in " << table;
        }
    }
}

} // namespace
} // namespace velmor::app::testing
