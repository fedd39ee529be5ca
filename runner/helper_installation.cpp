/*
 * Runs the helper's installer through a privilege service and turns its outcome into an optional
 * error. Background requests gather in a process-wide job list, where those for the same service
 * and installer share one job. A single pool worker empties the list in order, running each job
 * outside the lock and posting its outcome to the queue of each requester still there. The lock
 * covers both the jobs and the flag that says whether a worker is active.
 */
#include "runner/helper_installation.h"

#include <QFileInfo>
#include <QProcess>
#include <QThreadPool>

#include <deque>
#include <mutex>
#include <vector>

namespace velmor::runner {

// An Unknown error drops its `message`; the other kinds put theirs after a fixed prefix.
QString XPCError::description() const
{
    switch (kind) {
    case Kind::HelperInstallation:
        return QStringLiteral("Helper installation error. ") + message;
    case Kind::HelperConnection:
        return QStringLiteral("Helper connection error. ") + message;
    case Kind::Unknown:
        break;
    }
    return QStringLiteral("Unknown error");
}

PrivilegeService::Outcome CommandPrivilegeService::run(const QString& program)
{
    QStringList command = m_prefix;
    command.append(program);
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    // `start` takes the arguments by reference, so it sees the list after `takeFirst` has
    // shortened it: {"pkexec"} gives pkexec with the program as its argument, an empty prefix
    // gives the program itself with none.
    process.start(command.takeFirst(), command);
    if (!process.waitForStarted(-1))
        return {};
    if (!process.waitForFinished(static_cast<int>(m_limit.count()))) {
        process.kill();
        process.waitForFinished(-1);
        // Exit code -1 with `ran` true keeps a time-out out of the authorization errors:
        // `installHelper` reports it with this text.
        return {true, -1, QStringLiteral("the installer did not finish in time")};
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return {true, -1, QStringLiteral("the installer crashed")};
    QString last;
    const QStringList lines = QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'));
    // Searched from the end because output closed by a newline splits into a last empty piece:
    // "a\nfailed\n" gives "failed". With nothing but blank lines `last` stays empty.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!line->trimmed().isEmpty()) {
            last = line->trimmed();
            break;
        }
    }
    return {true, process.exitCode(), last};
}

std::optional<XPCError> installerMissing(const QString& installer)
{
    // The privilege tool ends with 127 for a program it cannot run too: that is no refusal.
    if (QFileInfo(installer).isExecutable())
        return std::nullopt;
    return XPCError{XPCError::Kind::HelperInstallation,
                    QStringLiteral("Error while installing the Helper: no installer at ") + installer};
}

std::optional<XPCError> installHelper(PrivilegeService& privileges, const QString& installer)
{
    const auto failure = [](QString message) {
        return XPCError{XPCError::Kind::HelperInstallation, std::move(message)};
    };
    // Checked before the run, since afterwards a 127 for an absent installer would read as a
    // refused approval.
    if (std::optional<XPCError> missing = installerMissing(installer))
        return missing;
    const PrivilegeService::Outcome outcome = privileges.run(installer);
    if (!outcome.ran)
        return failure(QStringLiteral("Unable to get a valid empty authorization reference to load Helper daemon"));
    if (outcome.exitCode == 126 || outcome.exitCode == 127)
        return failure(QStringLiteral("Unable to get a valid loading authorization reference to load Helper daemon"));
    if (outcome.exitCode != 0)
        return failure(QStringLiteral("Error while installing the Helper: ") + outcome.lastErrorLine);
    return std::nullopt;
}

namespace {

struct InstallRequest {
    MainQueue* queue;
    std::weak_ptr<void> alive;
    std::function<void(std::optional<XPCError>)> done;
};

struct InstallJob {
    PrivilegeService* privileges;
    QString installer;
    std::vector<InstallRequest> requests;
};

struct Installations {
    std::mutex lock;
    std::deque<InstallJob> jobs; // the first one runs
    bool running = false;
};

Installations& installations()
{
    // Never destroyed, so a worker still busy while the process exits keeps a valid lock and list.
    static Installations* const all = new Installations;
    return *all;
}

void runInstallations()
{
    Installations& all = installations();
    for (;;) {
        PrivilegeService* privileges = nullptr;
        QString installer;
        {
            const std::lock_guard guard(all.lock);
            if (all.jobs.empty()) {
                // Cleared under the same lock as the check for an empty list: a new request either
                // is seen by this loop or finds `running` false and starts another worker.
                all.running = false;
                return;
            }
            privileges = all.jobs.front().privileges;
            installer = all.jobs.front().installer;
        }
        // The lock is free during the installation, which can last minutes, so callers can still
        // queue. The job stays at the front meanwhile, which lets matching requests join it.
        const std::optional<XPCError> error = installHelper(*privileges, installer);
        std::vector<InstallRequest> requests;
        {
            const std::lock_guard guard(all.lock);
            // Taking the requests and removing the job are one locked step; a request arriving
            // later starts a new job instead of joining one whose outcome is already handed out.
            requests = std::move(all.jobs.front().requests);
            all.jobs.pop_front();
        }
        for (InstallRequest& request : requests) {
            if (!request.alive.lock())
                continue;
            // The owner can go between posting and running, hence the second check on the queue.
            request.queue->post([alive = request.alive, done = std::move(request.done), error] {
                if (alive.lock())
                    done(error);
            });
        }
    }
}

} // namespace

void installHelperInBackground(PrivilegeService& privileges, const QString& installer, MainQueue& queue,
                               std::weak_ptr<void> alive, std::function<void(std::optional<XPCError>)> done)
{
    Installations& all = installations();
    const std::lock_guard guard(all.lock);
    InstallRequest request{&queue, std::move(alive), std::move(done)};
    for (InstallJob& job : all.jobs) {
        // Services are compared by address, and the job keeps only that pointer, so the service
        // must outlive the job.
        if (job.privileges == &privileges && job.installer == installer) {
            job.requests.push_back(std::move(request));
            return;
        }
    }
    all.jobs.push_back(InstallJob{&privileges, installer, {}});
    all.jobs.back().requests.push_back(std::move(request));
    if (all.running)
        return;
    all.running = true;
    QThreadPool::globalInstance()->start(runInstallations);
}

PrivilegeService& pkexecPrivileges()
{
    static CommandPrivilegeService* const service = new CommandPrivilegeService({QStringLiteral("pkexec")});
    return *service;
}

} // namespace velmor::runner
