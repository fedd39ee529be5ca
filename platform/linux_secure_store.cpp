#include "platform/linux_secure_store.h"

#include <coroutine>
#include <vector>

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <qt6keychain/keychain.h>

#include "platform/json_file.h"

namespace velmor::platform {

Q_LOGGING_CATEGORY(lcSecureStore, "velmor.platform.securestore")

using engine::plugins::SecureReadResult;
using engine::plugins::SecureStoreError;
using engine::plugins::SecureStoreOptions;
using engine::plugins::SecureStoreResult;
using engine::plugins::SecureStorage;

namespace {

constexpr std::chrono::milliseconds kKeychainTimeout{30000};
const QString kProbeService = QStringLiteral("velmor_probe");
const QString kProbeKey = QStringLiteral("probe");

std::string toUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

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
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
template <class T>
using JobPtr = std::unique_ptr<T, JobDeleter>;

template <class T>
JobPtr<T> makeJob(const QString& service, const QString& key)
{
    JobPtr<T> job(new T(service));
    job->setAutoDelete(false);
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
    while (result.startsWith(QLatin1Char('.')))
        result.remove(0, 1);
    return result.isEmpty() ? QStringLiteral("store") : result;
}

// ---- file back end ----------------------------------------------------------------------

FileSecureStorage::FileSecureStorage(QString storeName, QString filePath)
    : m_storeName(std::move(storeName)), m_filePath(std::move(filePath))
{
}

QCoro::Task<SecureReadResult> FileSecureStorage::read(QString key)
{
    SecureReadResult result;
    const JsonFileRead file = readJsonFile(m_filePath);
    if (file.status == FileStatus::Missing)
        co_return result;
    if (file.status != FileStatus::Ok || !file.value.is_object()) {
        result.error = errorOf(file.status);
        result.message = describe(file.status == FileStatus::Ok ? FileStatus::Failed : file.status, m_filePath);
        co_return result;
    }
    const auto it = file.value.find(toUtf8(key));
    if (it != file.value.end() && it->is_string())
        result.value = fromUtf8(it->get<std::string>());
    co_return result;
}

QCoro::Task<SecureStoreResult> FileSecureStorage::write(QString key, QString value)
{
    SecureStoreResult result;
    JsonFileRead file = readJsonFile(m_filePath);
    if (file.status == FileStatus::AccessDenied) {
        result.error = SecureStoreError::PathAccess;
        result.message = describe(file.status, m_filePath);
        co_return result;
    }
    if (file.status != FileStatus::Missing && (file.status != FileStatus::Ok || !file.value.is_object())) {
        // Its values cannot be read back any more; keep the damaged file aside for a look
        // and start a fresh store, rather than refusing every write from now on.
        const QString aside = m_filePath + QStringLiteral(".damaged");
        QFile::remove(aside);
        if (!QFile::rename(m_filePath, aside)) {
            result.error = SecureStoreError::Platform;
            result.message = describe(FileStatus::Failed, m_filePath);
            co_return result;
        }
        qCWarning(lcSecureStore).noquote() << "damaged secure store moved to" << aside;
        file.status = FileStatus::Missing;
    }
    if (file.status == FileStatus::Missing)
        file.value = nlohmann::ordered_json::object();
    file.value[toUtf8(key)] = toUtf8(value);
    // A folder made here is the user's alone; one that exists keeps the mode it has.
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir(folder).exists() && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const FileStatus status = writeJsonFile(m_filePath, file.value, /*ownerOnly=*/true);
    if (status != FileStatus::Ok) {
        result.error = errorOf(status);
        result.message = describe(status, m_filePath);
    }
    co_return result;
}

QCoro::Task<SecureStoreResult> FileSecureStorage::remove(QString key)
{
    SecureStoreResult result;
    JsonFileRead file = readJsonFile(m_filePath);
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

KeychainSecureStorage::KeychainSecureStorage(QString storeName) : m_storeName(std::move(storeName)) {}

QCoro::Task<SecureReadResult> KeychainSecureStorage::read(QString key)
{
    SecureReadResult result;
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_storeName, key);
    const bool answered = co_await runJob(job, kKeychainTimeout);
    if (!answered) {
        result.error = SecureStoreError::Platform;
        result.message = QStringLiteral("the keychain did not answer");
        co_return result;
    }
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
    const bool answered = co_await runJob(job, kKeychainTimeout);
    if (!answered) {
        result.error = SecureStoreError::Platform;
        result.message = QStringLiteral("the keychain did not answer");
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
    const bool answered = co_await runJob(job, kKeychainTimeout);
    if (!answered) {
        result.error = SecureStoreError::Platform;
        result.message = QStringLiteral("the keychain did not answer");
        co_return result;
    }
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        result.error = SecureStoreError::Platform;
        result.message = job->errorString();
    }
    co_return result;
}

// ---- the choice of back end -------------------------------------------------------------

// The once-per-process decision, shared by the plugin and every store it opened (a store
// may outlive the plugin in a test).
class LinuxSecureStorePlugin::Decision {
public:
    explicit Decision(Config config) : m_config(std::move(config))
    {
        if (m_config.forced)
            m_backend = m_config.forced;
    }

    struct Awaiter {
        Decision& decision;
        bool await_ready() const noexcept { return decision.m_backend.has_value(); }
        void await_suspend(std::coroutine_handle<> waiting) { decision.m_waiters.push_back(waiting); }
        Backend await_resume() const { return *decision.m_backend; }
    };

    QCoro::Task<Backend> get(std::shared_ptr<Decision> self)
    {
        if (!m_backend && !m_probing) {
            m_probing = true;
            probe(self);
        }
        co_return co_await Awaiter{*this};
    }

    [[nodiscard]] const Config& config() const { return m_config; }

private:
    // Detached; resumes every waiter once the probe has ended. Holds its own reference.
    static QCoro::Task<void> probe(std::shared_ptr<Decision> self)
    {
        auto job = makeJob<QKeychain::ReadPasswordJob>(kProbeService, kProbeKey);
        Backend chosen = Backend::File;
        QString reason;
        const bool answered = co_await runJob(job, self->m_config.probeTimeout);
        if (!answered) {
            reason = QStringLiteral("no answer in time");
        } else if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) {
            chosen = Backend::Keychain;
        } else {
            reason = QStringLiteral("error %1: %2").arg(int(job->error())).arg(job->errorString());
        }
        if (chosen == Backend::Keychain)
            qCInfo(lcSecureStore) << "secure store: Secret Service";
        else
            qCInfo(lcSecureStore).noquote() << "secure store: files in" << self->m_config.fileFolder
                                           << "(Secret Service unavailable:" << reason << ")";
        self->m_backend = chosen;
        auto waiters = std::move(self->m_waiters);
        self->m_waiters.clear();
        for (auto waiter : waiters)
            waiter.resume();
    }

    Config m_config;
    std::optional<Backend> m_backend;
    bool m_probing = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// A store that waits for the decision, then works on the chosen back end.
class LinuxSecureStorePlugin::RoutedStorage final : public SecureStorage {
public:
    RoutedStorage(std::shared_ptr<Decision> decision, QString storeName)
        : m_decision(std::move(decision)), m_storeName(std::move(storeName))
    {
    }

    [[nodiscard]] QString storeName() const override { return m_storeName; }

    QCoro::Task<SecureReadResult> read(QString key) override
    {
        SecureStorage* target = co_await resolveTarget();
        co_return co_await target->read(std::move(key));
    }
    QCoro::Task<SecureStoreResult> write(QString key, QString value) override
    {
        SecureStorage* target = co_await resolveTarget();
        co_return co_await target->write(std::move(key), std::move(value));
    }
    QCoro::Task<SecureStoreResult> remove(QString key) override
    {
        SecureStorage* target = co_await resolveTarget();
        co_return co_await target->remove(std::move(key));
    }

private:
    QCoro::Task<SecureStorage*> resolveTarget()
    {
        if (!m_target) {
            const Backend backend = co_await m_decision->get(m_decision);
            if (!m_target) {
                if (backend == Backend::Keychain) {
                    m_target = std::make_unique<KeychainSecureStorage>(m_storeName);
                } else {
                    const QString path = QDir(m_decision->config().fileFolder)
                                             .filePath(safeStoreFileName(m_storeName) + QStringLiteral(".json"));
                    m_target = std::make_unique<FileSecureStorage>(m_storeName, path);
                }
            }
        }
        co_return m_target.get();
    }

    std::shared_ptr<Decision> m_decision;
    QString m_storeName;
    std::unique_ptr<SecureStorage> m_target;
};

LinuxSecureStorePlugin::LinuxSecureStorePlugin(Config config)
    : m_config(config), m_decision(std::make_shared<Decision>(std::move(config)))
{
}

LinuxSecureStorePlugin::~LinuxSecureStorePlugin() = default;

std::shared_ptr<SecureStorage> LinuxSecureStorePlugin::open(const SecureStoreOptions& options)
{
    const QString name = options.storeName.isEmpty() ? m_config.defaultStoreName : options.storeName;
    return std::make_shared<RoutedStorage>(m_decision, name);
}

QCoro::Task<LinuxSecureStorePlugin::Backend> LinuxSecureStorePlugin::backend()
{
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
