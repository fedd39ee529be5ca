#pragma once
// Installing the privileged helper: the installer command runs with raised rights through a
// PrivilegeService, and its end becomes the helper client's error.
#include "runner/main_queue.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmor::runner {

// The helper client's error.
struct XPCError {
    enum class Kind { HelperInstallation, HelperConnection, Unknown };
    Kind kind = Kind::Unknown;
    QString message;

    // Also its localized description.
    [[nodiscard]] QString description() const;
};

// Runs a command with raised rights and waits for its end.
class PrivilegeService {
public:
    struct Outcome {
        bool ran = false;      // false: the command could not be started
        int exitCode = 0;
        QString lastErrorLine; // the last non-empty line it wrote to its error output
    };
    virtual ~PrivilegeService() = default;
    [[nodiscard]] virtual Outcome run(const QString& program) = 0;
};

// Runs `prefix` + the program: {"pkexec"} for the installed runner, {} where the program needs
// no raised rights (stand-in installers of tests and scripts/run). A command still running
// after `limit` (a prompt nobody answers) is ended and fails.
class CommandPrivilegeService final : public PrivilegeService {
public:
    explicit CommandPrivilegeService(QStringList prefix, std::chrono::milliseconds limit = kInstallLimit)
        : m_prefix(std::move(prefix)), m_limit(limit)
    {
    }
    [[nodiscard]] Outcome run(const QString& program) override;

    static constexpr std::chrono::milliseconds kInstallLimit{120000};

private:
    QStringList m_prefix;
    std::chrono::milliseconds m_limit;
};

// The installed runner's way to raised rights: pkexec.
[[nodiscard]] PrivilegeService& pkexecPrivileges();

// Runs the installer; nothing on success. Blocks while the user is asked for approval.
// A privilege tool that cannot be started, and exit 126 or 127 of an installer that is there
// (the approval refused or failed), give the two authorization texts; a missing installer
// (for which the tool also ends with 127) and another failure give "Error while installing
// the Helper: " and what went wrong.
[[nodiscard]] std::optional<XPCError> installHelper(PrivilegeService& privileges, const QString& installer);
// The failure of an installer that is not there to run, or nothing.
[[nodiscard]] std::optional<XPCError> installerMissing(const QString& installer);

// The same off the main thread: installations run one at a time on a worker thread, and a
// request while one of the same installer runs waits for it and gets its outcome. `done`
// runs on `queue`, unless the requester named by `alive` is gone by then.
void installHelperInBackground(PrivilegeService& privileges, const QString& installer, MainQueue& queue,
                               std::weak_ptr<void> alive, std::function<void(std::optional<XPCError>)> done);

} // namespace velmor::runner
