/*
 * Keeps secrets by key in one of two places: the desktop's Secret Service, or JSON files whose
 * values are sealed with a key kept beside them. One decision, made by a D-Bus probe at first use
 * unless the config forces it, picks the place, and every store of the plugin shares it. A store
 * looks in its file first, then in the Secret Service, and turns to the files for the rest of the
 * run once an operation there fails. A removal the Secret Service could not take stays in the file
 * as a null mark until it can be made.
 */
#include "platform/linux_secure_store.h"

#include <algorithm>
#include <coroutine>
#include <vector>

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <qt6keychain/keychain.h>

#include "platform/json_file.h"
#include "platform/store_seal.h"

namespace velmor::platform {

Q_LOGGING_CATEGORY(lcSecureStore, "velmor.platform.securestore")

using engine::plugins::SecureReadResult;
using engine::plugins::SecureStoreError;
using engine::plugins::SecureStoreOptions;
using engine::plugins::SecureStoreResult;
using engine::plugins::SecureStorage;

namespace {


// The length is passed explicitly here and in fromUtf8(), so a NUL inside a value survives the way
// there and back.
std::string toUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Only a permission problem has an error of its own. Everything else is Platform, even Ok, which
// callers pass when a file parsed but holds no object.
SecureStoreError errorOf(FileStatus status)
{
    return status == FileStatus::AccessDenied ? SecureStoreError::PathAccess : SecureStoreError::Platform;
}

QString describe(FileStatus status, const QString& path)
{
    switch (status) {
    case FileStatus::AccessDenied:
        return QStringLiteral("permission denied: %1").arg(path);
    case FileStatus::Failed:
        return QStringLiteral("unreadable or unwritable: %1").arg(path);
    default:
        return {};
    }
}

// Deletes a job once it is done with. A job that timed out may still be running: it is
// left to delete itself when it finishes.
struct JobDeleter {
    // Deletion waits for the event loop, because the coroutine may have been resumed from inside
    // the job's own finished signal.
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
template <class T>
using JobPtr = std::unique_ptr<T, JobDeleter>;

template <class T>
JobPtr<T> makeJob(const QString& service, const QString& key)
{
    JobPtr<T> job(new T(service));
    // The caller reads the error and the data after the job has finished, so the job must not
    // delete itself then; JobPtr does it.
    job->setAutoDelete(false);
    // QtKeychain must not put the secret into plain settings when no keyring is there; the sealed
    // files are the fall-back.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Runs a job to its end or to the time-out; false on time-out.
template <class T>
QCoro::Task<bool> runJob(JobPtr<T>& job, std::chrono::milliseconds timeout)
{
    T* raw = job.get();
    QKeychain::Job* base = raw;
    raw->start();
    const auto finished = co_await qCoro(base, &QKeychain::Job::finished, timeout);
    if (!finished.has_value()) {
        // The job takes over its own deletion before the pointer lets go of it, so it is still
        // freed when it ends late. From here on the caller's pointer is null, so after a false
        // result the job must not be touched.
        raw->setAutoDelete(true);
        (void)job.release();
        co_return false;
    }
    co_return true;
}

} // namespace

QString safeStoreFileName(const QString& storeName)
{
    QString result;
    for (const QChar c : storeName) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
                          || u == '.' || u == '_' || u == '-';
        if (keep)
            result.append(c);
    }
    // Done after the filter, which can bring dots to the front: "../my store" first becomes
    // "..mystore" and then "mystore". A name with nothing left, such as "...", becomes "store".
    while (result.startsWith(QLatin1Char('.')))
        result.remove(0, 1);
    return result.isEmpty() ? QStringLiteral("store") : result;
}

// ---- file back end ----------------------------------------------------------------------

FileSecureStorage::FileSecureStorage(QString storeName, QString filePath)
    : m_storeName(std::move(storeName)), m_filePath(std::move(filePath))
{
    const QFileInfo file(m_filePath);
    // The key lies beside the store under the same base name: "tokens.json" has "tokens.key".
    m_keyPath = file.dir().filePath(file.completeBaseName() + QStringLiteral(".key"));
}

// Reads the file and seals on the way any text still kept in the clear, writing the result back.
// If there is no key, or sealing or writing fails, the file is returned as it was read, so callers
// must cope with unsealed texts; entry() does.
JsonFileRead FileSecureStorage::readSealed()
{
    JsonFileRead file = readJsonFile(m_filePath, &m_parsed);
    if (file.status != FileStatus::Ok || !file.value.is_object())
        return file;
    const auto unsealed = [](const nlohmann::ordered_json& value) {
        // Only texts count. A null is a removal mark and stays as it is.
        return value.is_string() && !isSealed(fromUtf8(value.get_ref<const std::string&>()));
    };
    // The usual case ends here, without touching the key or writing.
    if (std::none_of(file.value.begin(), file.value.end(), unsealed))
        return file;
    const std::optional<QByteArray> key = storeKey(m_keyPath, /*create=*/true);
    if (!key)
        return file;
    // The work is done on a copy, which replaces the value read only once it is on disk. A failure
    // halfway thus leaves no mixture, in memory or in the file.
    nlohmann::ordered_json sealed = file.value;
    for (auto& value : sealed) {
        if (!unsealed(value))
            continue;
        const QString text = sealText(*key, fromUtf8(value.get_ref<const std::string&>()));
        if (text.isEmpty())
            return file;
        value = toUtf8(text);
    }
    if (writeJsonFile(m_filePath, sealed, /*ownerOnly=*/true) == FileStatus::Ok)
        file.value = std::move(sealed);
    return file;
}

QCoro::Task<SecureReadResult> FileSecureStorage::read(QString key)
{
    SecureReadResult result;
    // A removal mark looks like an absent key to this method's callers; RoutedStorage calls
    // entry() itself because it must tell the two apart.
    const Entry found = entry(key);
    result.error = found.error;
    result.message = found.message;
    if (found.kind == Entry::Kind::Value)
        result.value = found.value;
    co_return result;
}

// Tells a stored value from a removal mark. The kind keeps its default when the file or the key is
// missing, when the file is unusable, which also sets the error, and when the text cannot be
// unsealed, which does not.
FileSecureStorage::Entry FileSecureStorage::entry(const QString& key)
{
    Entry result;
    const JsonFileRead file = readSealed();
    if (file.status == FileStatus::Missing)
        return result;
    if (file.status != FileStatus::Ok || !file.value.is_object()) {
        result.error = errorOf(file.status);
        // A file that parses but holds no object has the status Ok, for which describe() gives an
        // empty text, so it is described as Failed.
        result.message = describe(file.status == FileStatus::Ok ? FileStatus::Failed : file.status, m_filePath);
        return result;
    }
    const auto it = file.value.find(toUtf8(key));
    if (it == file.value.end())
        return result;
    if (it->is_string()) {
        const QString text = fromUtf8(it->get<std::string>());
        if (!isSealed(text)) {
            // Left as an older run wrote it: no key could be had to seal it.
            result.kind = Entry::Kind::Value;
            result.value = text;
            return result;
        }
        // Sealed under another profile's key (a copied file), or the key is gone: nothing
        // this profile can read.
        const std::optional<QByteArray> storeKeyBytes = storeKey(m_keyPath, /*create=*/false);
        // No key is created for reading, since a new one could not open a text sealed with the
        // old.
        const std::optional<QString> value = storeKeyBytes ? unsealText(*storeKeyBytes, text) : std::nullopt;
        if (!value)
            return result;
        result.kind = Entry::Kind::Value;
        result.value = *value;
    } else if (it->is_null()) {
        result.kind = Entry::Kind::Removed;
    }
    return result;
}

// Stores one entry (a text, or null for a removal mark).
SecureStoreResult FileSecureStorage::put(const QString& key, const nlohmann::ordered_json& value)
{
    SecureStoreResult result;
    nlohmann::ordered_json kept = value;
    // Sealing comes before the store is read or changed, so without a key the stored values stay
    // as they were. A null skips this and is stored in the clear.
    if (value.is_string()) {
        const std::optional<QByteArray> sealingKey = storeKey(m_keyPath, /*create=*/true);
        const QString sealed =
            sealingKey ? sealText(*sealingKey, fromUtf8(value.get_ref<const std::string&>())) : QString();
        if (sealed.isEmpty()) {
            result.error = SecureStoreError::Platform;
            result.message = QStringLiteral("no key for %1").arg(m_filePath);
            return result;
        }
        kept = toUtf8(sealed);
    }
    JsonFileRead file = readSealed();
    // Must come before the damage check: a file that is merely closed to this user may be whole,
    // and moving it aside would lose a good store.
    if (file.status == FileStatus::AccessDenied) {
        result.error = SecureStoreError::PathAccess;
        result.message = describe(file.status, m_filePath);
        return result;
    }
    if (file.status != FileStatus::Missing && (file.status != FileStatus::Ok || !file.value.is_object())) {
        // Its values cannot be read back any more; keep the damaged file aside for a look
        // and start a fresh store, rather than refusing every write from now on.
        const QString aside = m_filePath + QStringLiteral(".damaged");
        // QFile::rename does not replace an existing file, so the copy of an earlier damage goes
        // first; at most one is kept.
        QFile::remove(aside);
        if (!QFile::rename(m_filePath, aside)) {
            result.error = SecureStoreError::Platform;
            result.message = describe(FileStatus::Failed, m_filePath);
            return result;
        }
        qCWarning(lcSecureStore).noquote() << "damaged secure store moved to" << aside;
        // Now treated like a store that never existed, so the write below creates it anew.
        file.status = FileStatus::Missing;
    }
    // After damage the value may be null, an array or a number; setting a member needs an object.
    if (file.status == FileStatus::Missing)
        file.value = nlohmann::ordered_json::object();
    file.value[toUtf8(key)] = std::move(kept);
    // A folder made here is the user's alone; one that exists keeps the mode it has.
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir(folder).exists() && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const FileStatus status = writeJsonFile(m_filePath, file.value, /*ownerOnly=*/true);
    if (status != FileStatus::Ok) {
        result.error = errorOf(status);
        result.message = describe(status, m_filePath);
    }
    return result;
}

QCoro::Task<SecureStoreResult> FileSecureStorage::write(QString key, QString value)
{
    co_return put(key, toUtf8(value));
}

QCoro::Task<SecureStoreResult> FileSecureStorage::markRemoved(QString key)
{
    // The null is what entry() reports as Removed. Unlike remove(), this creates the file when
    // there is none, because the mark itself has to be kept.
    co_return put(key, nullptr);
}

QCoro::Task<SecureStoreResult> FileSecureStorage::remove(QString key)
{
    // A missing file or key counts as removed and nothing is written. A damaged file is reported
    // here and not moved aside as put() does.
    SecureStoreResult result;
    JsonFileRead file = readSealed();
    if (file.status == FileStatus::Missing)
        co_return result;
    if (file.status != FileStatus::Ok || !file.value.is_object()) {
        result.error = errorOf(file.status);
        result.message = describe(file.status == FileStatus::Ok ? FileStatus::Failed : file.status, m_filePath);
        co_return result;
    }
    if (file.value.erase(toUtf8(key)) == 0)
        co_return result;
    const FileStatus status = writeJsonFile(m_filePath, file.value, /*ownerOnly=*/true);
    if (status != FileStatus::Ok) {
        result.error = errorOf(status);
        result.message = describe(status, m_filePath);
    }
    co_return result;
}

// ---- Secret Service back end ------------------------------------------------------------

KeychainSecureStorage::KeychainSecureStorage(QString storeName, std::chrono::milliseconds timeout)
    : m_storeName(std::move(storeName)), m_timeout(timeout)
{
}

QCoro::Task<SecureReadResult> KeychainSecureStorage::read(QString key)
{
    SecureReadResult result;
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_storeName, key);
    const bool answered = co_await runJob(job, m_timeout);
    if (!answered) {
        result.error = SecureStoreError::Platform;
        // RoutedStorage::noteFailure() compares the message with this constant to tell silence
        // from a refusal, so it has to be passed on unchanged.
        result.message = QString::fromLatin1(kKeychainNoAnswer);
        co_return result;
    }
    // An absent key is a success without a value. Reported as an error, it would make the routed
    // store give up the Secret Service.
    if (job->error() == QKeychain::EntryNotFound)
        co_return result;
    if (job->error() != QKeychain::NoError) {
        result.error = SecureStoreError::Platform;
        result.message = job->errorString();
        co_return result;
    }
    result.value = job->textData();
    co_return result;
}

QCoro::Task<SecureStoreResult> KeychainSecureStorage::write(QString key, QString value)
{
    SecureStoreResult result;
    // The Secret Service replaces an existing item in place.
    auto job = makeJob<QKeychain::WritePasswordJob>(m_storeName, key);
    job->setTextData(value);
    const bool answered = co_await runJob(job, m_timeout);
    if (!answered) {
        result.error = SecureStoreError::Platform;
        result.message = QString::fromLatin1(kKeychainNoAnswer);
        co_return result;
    }
    if (job->error() != QKeychain::NoError) {
        result.error = SecureStoreError::Platform;
        result.message = job->errorString();
    }
    co_return result;
}

QCoro::Task<SecureStoreResult> KeychainSecureStorage::remove(QString key)
{
    SecureStoreResult result;
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_storeName, key);
    const bool answered = co_await runJob(job, m_timeout);
    if (!answered) {
        result.error = SecureStoreError::Platform;
        result.message = QString::fromLatin1(kKeychainNoAnswer);
        co_return result;
    }
    // Deleting what is not there counts as done, so a repeated removal succeeds.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        result.error = SecureStoreError::Platform;
        result.message = job->errorString();
    }
    co_return result;
}

// ---- the Secret Service probe ------------------------------------------------------------

namespace {

const QString kSecretsService = QStringLiteral("org.freedesktop.secrets");

// One call with the time left; its reply, or the error it ended with.
QCoro::Task<QDBusMessage> callWithin(QDBusConnection bus, QDBusMessage call, std::chrono::milliseconds timeout)
{
    // Kept at 1 or more, because Qt takes -1 as its default time-out, which is far longer: with 20
    // ms overspent the call gets 1 ms.
    const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, timeout.count()));
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, ms));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

SecretServiceProbe probeOutcome(SecretServiceState state, QString detail)
{
    return SecretServiceProbe{state, std::move(detail)};
}

// Sorts a failed call by its D-Bus error name into silence, no such service, or a refusal, which
// keeps the service's own words. Decision treats the three alike; the difference shows in the
// logged detail.
SecretServiceProbe failedCall(const QDBusMessage& reply)
{
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || name == QLatin1String("org.freedesktop.DBus.Error.Timeout")
        || name == QLatin1String("org.freedesktop.DBus.Error.TimedOut"))
        return probeOutcome(SecretServiceState::NoAnswer, QStringLiteral("no answer in time"));
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return probeOutcome(SecretServiceState::Absent, QStringLiteral("no Secret Service on the session bus"));
    return probeOutcome(SecretServiceState::Refused, name + QStringLiteral(": ") + reply.errorMessage());
}

} // namespace

// Asks which collection is the default one and then whether it is locked. Both are plain queries,
// so the probe does not make the desktop ask for a password.
QCoro::Task<SecretServiceProbe> probeSecretService(std::chrono::milliseconds timeout)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return probeOutcome(SecretServiceState::Absent, QStringLiteral("no session bus"));
    const auto start = std::chrono::steady_clock::now();
    // Both calls share one allowance: with 3000 ms in all and a first answer after 1200 ms, the
    // second call gets 1800 ms. The steady clock keeps this right when the wall clock is changed.
    const auto left = [&] {
        return timeout - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    };

    QDBusMessage alias = QDBusMessage::createMethodCall(kSecretsService, QStringLiteral("/org/freedesktop/secrets"),
                                                        QStringLiteral("org.freedesktop.Secret.Service"),
                                                        QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusMessage aliasReply = co_await callWithin(bus, alias, left());
    if (aliasReply.type() != QDBusMessage::ReplyMessage)
        co_return failedCall(aliasReply);
    const QList<QVariant> aliasArgs = aliasReply.arguments();
    const QString collection =
        aliasArgs.isEmpty() ? QString() : qvariant_cast<QDBusObjectPath>(aliasArgs.first()).path();
    // The service answers "/" when no collection has the alias. An empty path comes from a reply
    // without arguments or of another type.
    if (collection.isEmpty() || collection == QLatin1String("/"))
        co_return probeOutcome(SecretServiceState::NoDefaultCollection, QStringLiteral("no default keyring"));
    // Checked here because callWithin() would still grant 1 ms when the time is used up.
    if (left().count() <= 0)
        co_return probeOutcome(SecretServiceState::NoAnswer, QStringLiteral("no answer in time"));

    QDBusMessage locked = QDBusMessage::createMethodCall(kSecretsService, collection,
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("Get"));
    locked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage lockedReply = co_await callWithin(bus, locked, left());
    if (lockedReply.type() != QDBusMessage::ReplyMessage)
        co_return failedCall(lockedReply);
    const QList<QVariant> lockedArgs = lockedReply.arguments();
    const QVariant value = lockedArgs.isEmpty() ? QVariant() : qvariant_cast<QDBusVariant>(lockedArgs.first()).variant();
    // An answer without a usable value counts as locked, so the keyring is chosen only when it
    // clearly says it is open.
    if (!value.isValid() || value.toBool())
        co_return probeOutcome(SecretServiceState::Locked, QStringLiteral("the default keyring is locked"));
    co_return probeOutcome(SecretServiceState::Usable, QString());
}

// ---- the choice of back end -------------------------------------------------------------

// The once-per-process decision, shared by the plugin and every store it opened (a store
// may outlive the plugin in a test). It may fall back from the Secret Service to the files
// later in the run, never the other way.
class LinuxSecureStorePlugin::Decision {
public:
    explicit Decision(Config config) : m_config(std::move(config))
    {
        // A forced back end settles the choice at once, so get() starts no probe. Forcing the
        // files also switches off lookups in the Secret Service.
        if (m_config.forced) {
            m_backend = m_config.forced;
            m_keychainAnswers = m_config.forced == Backend::Keychain;
        }
    }

    // Lets a coroutine wait for the choice. It goes on at once when m_backend is set; otherwise
    // its handle is queued until probe() resumes it, which happens after m_backend is set, so
    // await_resume() finds a value.
    struct Awaiter {
        Decision& decision;
        bool await_ready() const noexcept { return decision.m_backend.has_value(); }
        void await_suspend(std::coroutine_handle<> waiting) { decision.m_waiters.push_back(waiting); }
        Backend await_resume() const { return *decision.m_backend; }
    };

    // `self` must be the pointer that owns this object. The coroutine keeps it while it waits, so
    // the decision outlives a store or plugin dropped meanwhile.
    QCoro::Task<Backend> get(std::shared_ptr<Decision> self)
    {
        // Only the first caller starts the probe; those that come while it runs just join the
        // waiters.
        if (!m_backend && !m_probing) {
            m_probing = true;
            // A QCoro task starts at once and runs on when its handle is dropped, so the result is
            // not kept. If the probe ends without suspending, the choice is already made and the
            // awaiter below does not wait.
            probe(self);
        }
        co_return co_await Awaiter{*this};
    }

    [[nodiscard]] const Config& config() const { return m_config; }
    // Whether a key the file store lacks is still worth looking up in the Secret Service.
    [[nodiscard]] bool keychainAnswers() const { return m_keychainAnswers; }

    // The Secret Service failed an operation: the files serve the rest of the run.
    void fallBack(const QString& reason, bool stillAnswers)
    {
        // Can only turn from true to false, so a later failure with an answer does not bring
        // lookups back after a silence.
        m_keychainAnswers = m_keychainAnswers && stillAnswers;
        // Already on the files: the reason is not logged a second time.
        if (m_backend == Backend::File)
            return;
        m_backend = Backend::File;
        logFiles(reason);
    }

    std::shared_ptr<SecureStorage> keychainFor(const QString& storeName) const
    {
        if (m_config.keychain)
            return m_config.keychain(storeName);
        return std::make_shared<KeychainSecureStorage>(storeName, m_config.operationTimeout);
    }

private:
    void logFiles(const QString& reason) const
    {
        qCInfo(lcSecureStore).noquote()
            << QStringLiteral("secure store: encrypted files in %1 for this run (Secret Service not usable: %2)")
                   .arg(m_config.fileFolder, reason);
    }

    // Detached; resumes every waiter once the probe has ended. Holds its own reference.
    static QCoro::Task<void> probe(std::shared_ptr<Decision> self)
    {
        const SecretServiceProbe found = co_await probeSecretService(self->m_config.probeTimeout);
        if (found.state == SecretServiceState::Usable) {
            self->m_backend = Backend::Keychain;
            self->m_keychainAnswers = true;
            qCInfo(lcSecureStore) << "secure store: Secret Service";
        } else {
            self->m_backend = Backend::File;
            // Without a default keyring lookups are harmless; a locked one would ask for
            // its password, and one that refuses or is silent has nothing to give.
            self->m_keychainAnswers = found.state == SecretServiceState::NoDefaultCollection;
            self->logFiles(found.detail);
        }
        // The list is moved out first, because a resumed coroutine runs inside this loop and
        // whatever it calls must not change the vector being walked.
        auto waiters = std::move(self->m_waiters);
        self->m_waiters.clear();
        for (auto waiter : waiters)
            waiter.resume();
    }

    Config m_config;
    // None until the choice is made.
    std::optional<Backend> m_backend;
    bool m_keychainAnswers = false;
    bool m_probing = false;
    // Bare handles of suspended coroutines; each must be resumed exactly once, which probe() does.
    std::vector<std::coroutine_handle<>> m_waiters;
};

// A store that waits for the decision, then works on the Secret Service or the files as
// the class comment of the plugin says.
class LinuxSecureStorePlugin::RoutedStorage final : public SecureStorage {
public:
    // The file name comes from the filtered store name: "auth/main" uses authmain.json in the
    // configured folder.
    RoutedStorage(std::shared_ptr<Decision> decision, QString storeName)
        : m_decision(std::move(decision))
        , m_storeName(std::move(storeName))
        , m_file(m_storeName, QDir(m_decision->config().fileFolder)
                                  .filePath(safeStoreFileName(m_storeName) + QStringLiteral(".json")))
    {
    }

    [[nodiscard]] QString storeName() const override { return m_storeName; }

    QCoro::Task<SecureReadResult> read(QString key) override
    {
        const Backend backend = co_await m_decision->get(m_decision);
        // The file is asked first even when the Secret Service is in use, because what was written
        // or removed during a fall-back is kept there and is newer.
        const FileSecureStorage::Entry found = m_file.entry(key);
        SecureReadResult result;
        if (found.kind == FileSecureStorage::Entry::Kind::Value) {
            result.value = found.value;
            co_return result;
        }
        if (found.kind == FileSecureStorage::Entry::Kind::Removed) {
            // The key reads as absent either way. With the Secret Service in use, the removal it
            // missed is made up for now.
            if (backend == Backend::Keychain) {
                auto applying = applyRemoval(std::move(key));
                co_await std::move(applying);
            }
            co_return result;
        }
        // An unusable file is an error only when the files are the chosen back end. Otherwise the
        // Secret Service is still asked, as it may hold the value.
        if (backend == Backend::File && found.error != SecureStoreError::None) {
            result.error = found.error;
            result.message = found.message;
            co_return result;
        }
        // In a run on the files this lets a value stored in the Secret Service by an earlier run
        // still be found, as long as lookups there are worthwhile.
        if (!m_decision->keychainAnswers())
            co_return result;
        SecureReadResult fromKeychain = co_await keychain()->read(std::move(key));
        if (fromKeychain.ok())
            co_return fromKeychain;
        // The rest of the run moves to the files, and the caller gets no value and no error.
        noteFailure(fromKeychain.message);
        co_return result;
    }

    QCoro::Task<SecureStoreResult> write(QString key, QString value) override
    {
        const Backend backend = co_await m_decision->get(m_decision);
        if (backend == Backend::Keychain) {
            // The key and value are passed on as copies, since both are needed again below if this
            // fails.
            SecureStoreResult written = co_await keychain()->write(key, value);
            if (written.ok()) {
                co_await forgetInFile(key);
                co_return written;
            }
            noteFailure(written.message);
        }
        // Reached when the files are in use or the Secret Service has just failed, so the value is
        // kept either way. It also overwrites a removal mark under the same key.
        co_return co_await m_file.write(std::move(key), std::move(value));
    }

    QCoro::Task<SecureStoreResult> remove(QString key) override
    {
        const Backend backend = co_await m_decision->get(m_decision);
        if (backend == Backend::Keychain) {
            SecureStoreResult removed = co_await keychain()->remove(key);
            if (removed.ok()) {
                co_await forgetInFile(key);
                co_return removed;
            }
            noteFailure(removed.message);
        }
        // An older value may stay in the Secret Service, silent or locked now: mark the key
        // removed here, so that the removal wins in later runs and is made there once it
        // answers again.
        if (m_decision->config().forced != Backend::File)
            co_return co_await m_file.markRemoved(std::move(key));
        // With the files forced the Secret Service is not consulted, so no older value can come
        // back and the entry is simply erased.
        co_return co_await m_file.remove(std::move(key));
    }

private:
    SecureStorage* keychain()
    {
        // Made at first use, so a store that stays on its file does not create one.
        if (!m_keychain)
            m_keychain = m_decision->keychainFor(m_storeName);
        return m_keychain.get();
    }

    void noteFailure(const QString& message)
    {
        // After a time-out lookups stop too, as each could wait that long again. Any other error
        // is an answer, so writes move to the files while lookups may go on.
        m_decision->fallBack(message, message != QLatin1String(kKeychainNoAnswer));
    }

    // A removal kept in the files while the Secret Service could not take it: made there
    // now, and the mark dropped once it is.
    QCoro::Task<void> applyRemoval(QString key)
    {
        auto removing = keychain()->remove(key);
        const SecureStoreResult removed = co_await std::move(removing);
        // The mark stays in the file, so the key still reads as removed and a later run can try
        // again.
        if (!removed.ok()) {
            noteFailure(removed.message);
            co_return;
        }
        // forgetInFile() takes the key by reference; it is this coroutine's own parameter and
        // lives until the await has ended.
        auto forgetting = forgetInFile(key);
        co_await std::move(forgetting);
    }

    // The Secret Service holds the key now: an entry of an earlier fall-back must not hide it.
    QCoro::Task<void> forgetInFile(const QString& key)
    {
        if (QFile::exists(m_file.filePath()))
            (void)co_await m_file.remove(key);
    }

    // Members are built in the order declared here, and m_file is made from the two above it, so
    // they must stay ahead of it.
    std::shared_ptr<Decision> m_decision;
    QString m_storeName;
    FileSecureStorage m_file;
    std::shared_ptr<SecureStorage> m_keychain;
};

LinuxSecureStorePlugin::LinuxSecureStorePlugin(Config config)
    : m_config(config), m_decision(std::make_shared<Decision>(std::move(config)))
{
}

// Stores still open share the decision and keep working after the plugin is gone.
LinuxSecureStorePlugin::~LinuxSecureStorePlugin() = default;

std::shared_ptr<SecureStorage> LinuxSecureStorePlugin::open(const SecureStoreOptions& options)
{
    const QString name = options.storeName.isEmpty() ? m_config.defaultStoreName : options.storeName;
    // Opening touches neither the bus nor the disk; the probe starts with the first operation.
    // Each call gives a new store object, all sharing the one decision.
    return std::make_shared<RoutedStorage>(m_decision, name);
}

QCoro::Task<LinuxSecureStorePlugin::Backend> LinuxSecureStorePlugin::backend()
{
    // Starts the probe if nothing has yet. The answer can change from the Secret Service to the
    // files during a run, so it should not be kept for later.
    co_return co_await m_decision->get(m_decision);
}

QCoro::Task<QString> LinuxSecureStorePlugin::backendName()
{
    const Backend chosen = co_await backend();
    co_return nameOf(chosen);
}

QString LinuxSecureStorePlugin::nameOf(Backend backend)
{
    return backend == Backend::Keychain ? QStringLiteral("keychain") : QStringLiteral("file");
}

} // namespace velmor::platform
