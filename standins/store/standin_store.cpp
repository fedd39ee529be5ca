/*
 * Plays an app store from a catalogue file: a purchase is looked up there, turned into a
 * transaction with a receipt, and reported to subscribers as the product's outcome dictates.
 * Transactions wait in m_unfinished until completePurchase removes them, and each new subscriber
 * is sent what is waiting. Deliveries pass through deliverLater, which sets a timer on the app's
 * clock, and then deliverNow, which calls the listeners. The catalogue and settings readers reject
 * bad files by returning no value, with a reason where the caller asked for one.
 */
#include "standins/store/standin_store.h"

#include "app/foundation/files/bounded_read.h"

#include <QByteArray>
#include <QFile>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace velmor::standins {

namespace {

using Json = nlohmann::ordered_json;
using engine::plugins::PurchaseStatus;
using engine::plugins::PurchaseUpdate;

// A missing key and a value that is no string both read as empty text, so callers cannot tell them
// apart.
QString textOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

std::optional<Json> readJson(const QString& path, QString* problem)
{
    // The catalogue and the purchase records: a few kilobytes, never a device or a pipe.
    const app::BoundedRead file = app::readBoundedFile(path, qint64{16} << 20);
    // The read is capped at 16 MiB (16 << 20 bytes).
    if (!file.read()) {
        if (problem)
            *problem = file.error;
        return std::nullopt;
    }
    const QByteArray& bytes = file.bytes;
    // Parsing without exceptions gives a discarded value for bad JSON, so broken text and a
    // top-level list end in the same message.
    Json value = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        if (problem)
            *problem = QStringLiteral("%1 holds no JSON object").arg(path);
        return std::nullopt;
    }
    return value;
}

// No name means an ordinary purchase, and since textOf feeds this, so does an "outcome" that is no
// string. Any other unknown text gives no value, which makes readCatalogue refuse the file instead
// of selling with the wrong script.
std::optional<StandinStorePurchases::Outcome> outcomeOf(const QString& name)
{
    using Outcome = StandinStorePurchases::Outcome;
    if (name.isEmpty() || name == QLatin1String("purchased"))
        return Outcome::Purchased;
    if (name == QLatin1String("pending"))
        return Outcome::Pending;
    if (name == QLatin1String("error"))
        return Outcome::Error;
    if (name == QLatin1String("canceled"))
        return Outcome::Canceled;
    if (name == QLatin1String("delivered_again"))
        return Outcome::DeliveredAgain;
    return std::nullopt;
}

} // namespace

// All or nothing: the first bad product rejects the whole catalogue, so a store does not start
// with part of its list.
std::optional<StandinStorePurchases::Catalogue> StandinStorePurchases::readCatalogue(const QString& path,
                                                                                    QString* problem)
{
    const std::optional<Json> root = readJson(path, problem);
    if (!root)
        return std::nullopt;
    Catalogue catalogue;
    catalogue.available = root->value("available", true);
    // A missing list is accepted and gives a store with no products; only a value of another type
    // is an error.
    const Json products = root->value("products", Json::array());
    if (!products.is_array()) {
        if (problem)
            *problem = QStringLiteral("\"products\" is no list");
        return std::nullopt;
    }
    for (const Json& item : products) {
        if (!item.is_object() || textOf(item, "id").isEmpty()) {
            if (problem)
                *problem = QStringLiteral("a product without an id");
            return std::nullopt;
        }
        Product product;
        product.details.id = textOf(item, "id");
        product.details.title = textOf(item, "title");
        product.details.priceText = textOf(item, "price_text");
        const Json price = item.value("price", Json());
        product.details.rawPrice = price.is_number() ? price.get<double>() : 0.0;
        product.details.currencyCode = textOf(item, "currency_code");
        product.details.currencySymbol = textOf(item, "currency_symbol");
        // The period is set only when "subscription" is an object; otherwise it stays unset and
        // the product counts as a one-time purchase.
        if (const auto period = item.find("subscription"); period != item.end() && period->is_object()) {
            engine::plugins::StoreSubscriptionPeriod subscription;
            subscription.numberOfUnits = period->value("units", std::int64_t{1});
            subscription.unit = textOf(*period, "unit");
            product.details.subscriptionPeriod = subscription;
        }
        const std::optional<Outcome> outcome = outcomeOf(textOf(item, "outcome"));
        if (!outcome) {
            if (problem)
                *problem = QStringLiteral("product %1 has an unknown outcome").arg(product.details.id);
            return std::nullopt;
        }
        product.outcome = *outcome;
        const Json after = item.value("after_seconds", Json(1));
        // Fractions of a second survive to the millisecond: 2.5 gives 2500 ms. A negative number
        // becomes 0, and a missing or non-numeric one becomes 1 second.
        product.after = std::chrono::milliseconds(
            static_cast<qint64>(std::max(0.0, after.is_number() ? after.get<double>() : 1.0) * 1000.0));
        product.message = textOf(item, "message");
        catalogue.products.push_back(std::move(product));
    }
    return catalogue;
}

std::optional<QString> StandinStorePurchases::cataloguePathIn(const QString& settingsPath)
{
    if (settingsPath.isEmpty())
        return std::nullopt;
    // The reason is dropped on purpose of the null argument: an unreadable settings file is
    // treated like one that names no catalogue.
    const std::optional<Json> settings = readJson(settingsPath, nullptr);
    if (!settings)
        return std::nullopt;
    const auto section = settings->find(kSettingsSection);
    if (section == settings->end() || !section->is_object())
        return std::nullopt;
    const QString path = textOf(*section, kSettingsKey);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// A null result has two meanings. When the settings name no catalogue, `problem` is left
// untouched; when the catalogue was named but refused, `problem` holds the reason. Callers should
// clear the text beforehand to tell the two apart.
std::shared_ptr<StandinStorePurchases> StandinStorePurchases::fromSettings(const QString& settingsPath,
                                                                           QString* problem)
{
    const std::optional<QString> path = cataloguePathIn(settingsPath);
    if (!path)
        return nullptr;
    std::optional<Catalogue> catalogue = readCatalogue(*path, problem);
    if (!catalogue)
        return nullptr;
    return std::make_shared<StandinStorePurchases>(std::move(*catalogue));
}

StandinStorePurchases::StandinStorePurchases(Catalogue catalogue)
    : m_catalogue(std::move(catalogue))
{
}

// Timer callbacks hold their own share of this flag, so they can still read it after the store is
// gone and see that they must not touch it.
StandinStorePurchases::~StandinStorePurchases()
{
    *m_alive = false;
}

// The pointer leads into m_catalogue, whose list is not changed after construction. With duplicate
// ids the first product wins.
const StandinStorePurchases::Product* StandinStorePurchases::product(const QString& id) const
{
    for (const Product& item : m_catalogue.products) {
        if (item.details.id == id)
            return &item;
    }
    return nullptr;
}

QCoro::Task<bool> StandinStorePurchases::isAvailable()
{
    co_return m_catalogue.available;
}

QCoro::Task<engine::plugins::StoreProductQuery> StandinStorePurchases::queryProductDetails(QStringList ids)
{
    engine::plugins::StoreProductQuery answer;
    if (!m_catalogue.available) {
        answer.error = engine::plugins::StoreError{QStringLiteral("store_unavailable"), QStringLiteral("store unavailable")};
        co_return answer;
    }
    // Unknown ids are left out without an error, and the answer follows the order of the request.
    for (const QString& id : ids) {
        if (const Product* found = product(id))
            answer.products.push_back(found->details);
    }
    co_return answer;
}

// Builds the completed form of a transaction; purchase() then alters copies of it for the other
// outcomes. The id is the clock's milliseconds followed by a counter padded to three digits: time
// 1700000000000 and counter 1 give "1700000000000001". The counter moves on for failed and
// canceled purchases too.
PurchaseUpdate StandinStorePurchases::transactionFor(const Product& product, const QString& user)
{
    const qint64 date = app::clock().nowMs();
    PurchaseUpdate update;
    update.productId = product.details.id;
    // Unique across runs, so a service that keeps its credits never sees a new one twice.
    update.purchaseId = QStringLiteral("%1%2").arg(date).arg(++m_lastTransaction, 3, 10, QLatin1Char('0'));
    update.transactionDate = QString::number(date);
    update.verificationSource = QString::fromLatin1(kVerificationSource);
    // The receipt repeats the purchase id, so the id has to be set before this line.
    update.verificationData = encodeReceipt(Receipt{product.details.id, *update.purchaseId, date, user});
    update.status = PurchaseStatus::Purchased;
    update.needsCompletion = true;
    return update;
}

// There are two ways to fail. An unavailable store or an unknown product throws at once, and
// nothing is recorded. A scripted error or cancellation still returns true, and the failure
// arrives through the subscribers like any other update.
QCoro::Task<bool> StandinStorePurchases::purchase(engine::plugins::PurchaseRequest request)
{
    if (!m_catalogue.available)
        throw engine::plugins::StorePlatformError({QStringLiteral("store_unavailable"), QStringLiteral("store unavailable")});
    const Product* found = product(request.product.id);
    if (!found)
        throw engine::plugins::StorePlatformError(
            {QStringLiteral("product_not_found"), QStringLiteral("The product %1 is not for sale").arg(request.product.id)});
    m_purchases.push_back(request);
    const Product& item = *found;
    using std::chrono::milliseconds;
    PurchaseUpdate bought = transactionFor(item, request.applicationUserName);
    switch (item.outcome) {
    case Outcome::Purchased:
        m_unfinished.push_back(bought);
        deliverLater({bought}, milliseconds(0));
        break;
    case Outcome::Pending: {
        // The pending notice shares its purchase id with the later purchase, so the app can match
        // them. It carries no receipt and asks for no completion, as nothing has been paid yet.
        PurchaseUpdate pending = bought;
        pending.status = PurchaseStatus::Pending;
        pending.needsCompletion = false;
        pending.verificationData.clear();
        deliverLater({pending}, milliseconds(0));
        // The finished purchase is queued at once, though its broadcast waits for item.after. A
        // subscriber that joins in between is therefore sent the purchased form early.
        m_unfinished.push_back(bought);
        deliverLater({bought}, item.after);
        break;
    }
    case Outcome::Error:
    case Outcome::Canceled: {
        PurchaseUpdate failed = bought;
        failed.status = item.outcome == Outcome::Error ? PurchaseStatus::Error : PurchaseStatus::Canceled;
        failed.verificationData.clear();
        if (item.outcome == Outcome::Error)
            failed.error = engine::plugins::StoreError{QStringLiteral("purchase_failed"), item.message};
        // A failed update keeps needsCompletion from transactionFor, so it stays queued and is
        // sent to new subscribers until the app completes it.
        m_unfinished.push_back(failed);
        deliverLater({failed}, milliseconds(0));
        break;
    }
    case Outcome::DeliveredAgain:
        m_unfinished.push_back(bought);
        deliverLater({bought}, milliseconds(0));
        // The second batch is its own copy, so it arrives even when the app has already completed
        // the first.
        deliverLater({bought}, item.after);
        break;
    }
    co_return true;
}

int StandinStorePurchases::subscribe(UpdateListener listener)
{
    const int id = ++m_lastSubscription;
    m_listeners[id] = std::move(listener);
    // Only the new subscriber gets the backlog, through its id; the others are not sent it again.
    // The batch is copied now, so a completion before the timer fires does not take anything out
    // of it.
    if (!m_unfinished.empty())
        deliverLater(m_unfinished, std::chrono::milliseconds(0), id);
    return id;
}

// Listeners are looked up when a timer fires, so batches still waiting skip a canceled subscriber.
// An unknown id changes nothing.
void StandinStorePurchases::cancel(int subscription)
{
    m_listeners.erase(subscription);
}

QCoro::Task<void> StandinStorePurchases::completePurchase(PurchaseUpdate update)
{
    // Recorded before the queue is searched, so repeated completions and ones that match nothing
    // show up as well.
    m_completions.push_back(update);
    // Both ids must match, so other transactions for the same product stay queued.
    std::erase_if(m_unfinished, [&update](const PurchaseUpdate& waiting) {
        return waiting.productId == update.productId && waiting.purchaseId == update.purchaseId;
    });
    co_return;
}

std::vector<PurchaseUpdate> StandinStorePurchases::unfinished() const
{
    return m_unfinished;
}

void StandinStorePurchases::deliverLater(std::vector<PurchaseUpdate> batch, std::chrono::milliseconds delay,
                                         std::optional<int> only)
{
    // Drops the handles of timers that are no longer active, which keeps the list from growing
    // with each delivery.
    std::erase_if(m_timers, [](const app::TimerHandle& timer) { return !timer.isActive(); });
    // The callback captures this copy beside `this` and must check it first, since the store may
    // be destroyed before the timer fires.
    const std::shared_ptr<bool> alive = m_alive;
    m_timers.push_back(app::clock().singleShot(delay, [this, alive, batch = std::move(batch), only] {
        if (*alive)
            deliverNow(batch, only);
    }));
}

void StandinStorePurchases::deliverNow(const std::vector<PurchaseUpdate>& batch, std::optional<int> only)
{
    // Iterates over a copy, because a listener may subscribe or cancel during the call and change
    // the map. A listener canceled by an earlier one in this loop still gets the current batch.
    const auto listeners = m_listeners;
    for (const auto& [id, listener] : listeners) {
        if (!only || *only == id)
            listener(batch);
    }
}

QString StandinStorePurchases::encodeReceipt(const Receipt& receipt)
{
    const Json object{{"product", receipt.product.toStdString()},
                      {"transaction", receipt.transaction.toStdString()},
                      {"date", receipt.date},
                      {"user", receipt.user.toStdString()}};
    return QString::fromLatin1(QByteArray::fromStdString(object.dump()).toBase64());
}

std::optional<StandinStorePurchases::Receipt> StandinStorePurchases::decodeReceipt(const QString& text)
{
    // Strict decoding: a character outside the base64 alphabet fails the whole text, where the
    // default mode would skip it.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const Json object = Json::parse(decoded.decoded.constData(), decoded.decoded.constData() + decoded.decoded.size(),
                                    nullptr, false);
    // The date's type is checked before it is read below, as get() would throw on a text or a
    // null.
    if (object.is_discarded() || !object.is_object() || !object.contains("date") || !object["date"].is_number_integer())
        return std::nullopt;
    Receipt receipt{textOf(object, "product"), textOf(object, "transaction"), object["date"].get<qint64>(),
                    textOf(object, "user")};
    // The product and transaction ids are required, while the user may be empty, as a purchase can
    // be made without a user name.
    if (receipt.product.isEmpty() || receipt.transaction.isEmpty())
        return std::nullopt;
    return receipt;
}

} // namespace velmor::standins
