#pragma once
// Installing the privileged helper: the installer command runs with raised rights through a
// PrivilegeService, and its end becomes the helper client's error.
#include <QString>
#include <QStringList>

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
// no raised rights (stand-in installers of tests and scripts/run).
class CommandPrivilegeService final : public PrivilegeService {
public:
    explicit CommandPrivilegeService(QStringList prefix) : m_prefix(std::move(prefix)) {}
    [[nodiscard]] Outcome run(const QString& program) override;

private:
    QStringList m_prefix;
};

// The installed runner's way to raised rights: pkexec.
[[nodiscard]] PrivilegeService& pkexecPrivileges();

// Runs the installer; nothing on success. Blocks while the user is asked for approval.
// Exit 126 or 127 (the approval refused or failed) and an installer that cannot be started
// give the two authorization texts; another failure gives "Error while installing the
// Helper: " and the installer's last error line.
[[nodiscard]] std::optional<XPCError> installHelper(PrivilegeService& privileges, const QString& installer);

} // namespace velmor::runner
