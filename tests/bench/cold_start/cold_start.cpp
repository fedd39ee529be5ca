// Cold start of the client against a bare Qt Quick window of the same size.
//
// Each round starts both programs, one after the other and in alternating order, each on
// a fresh profile (its own data, configuration and cache folders), and times them from the
// moment the process is started to their first presented frame. Both carry the same
// preloaded probe that reports that frame, so the client runs unchanged. The client talks
// to a stand-in service run as a child process, which the settings overlay makes its only
// built-in host. With --settle S (default 10), the proportional set size (PSS) of each
// program is read S seconds after its first frame, before it is ended.
//
// Prints the median of each and the ratios client / bare window (targets: first frame
// <= 1.2x, PSS <= 1.4x). Numbers are for people to read: nothing here asserts them. Run it
// from an optimised build, on a display (xvfb-run) or offscreen.
//
//   cold_start_bench [--rounds N] [--settle S]
#include "tests/support/service/standin_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

namespace {

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct Run {
    double mappedMs = -1;
    double frameMs = -1;
    long pssKb = -1;
};

// The PSS of a running process in kB, from /proc/<pid>/smaps_rollup.
long pssOf(qint64 pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Starts the program on a fresh profile and waits for its first frame (at most 60 s).
std::optional<Run> runOnce(const QString& program, const QStringList& extraEnvironment, int settleSeconds)
{
    QTemporaryDir profile;
    if (!profile.isValid())
        return std::nullopt;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* folder : {"data", "config", "cache", "runtime"})
        QDir(profile.path()).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(profile.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                           | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), profile.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), profile.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), profile.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), profile.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("VELMOR_INSTANCE_NAME"),
                       QStringLiteral("velmor-cold-start-%1").arg(QCoreApplication::applicationPid()));
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VELMOR_FIRST_FRAME_PROBE));
    for (const QString& entry : extraEnvironment)
        environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));

    QProcess process;
    process.setProgram(program);
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    const long long started = monotonicNs();
    process.start();
    if (!process.waitForStarted(10000))
        return std::nullopt;

    Run run;
    QByteArray pending;
    const long long limit = started + 60LL * 1000000000LL;
    while (run.frameMs < 0 && monotonicNs() < limit && process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        pending += process.readAllStandardError();
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = pending.left(end).trimmed().split(' ');
            pending.remove(0, end + 1);
            if (words.size() != 3 || words[0] != "velmor-cold-start")
                continue;
            const double ms = static_cast<double>(words[2].toLongLong() - started) / 1e6;
            if (words[1] == "mapped")
                run.mappedMs = ms;
            else if (words[1] == "frame")
                run.frameMs = ms;
        }
    }
    if (run.frameMs >= 0 && settleSeconds > 0) {
        QThread::sleep(static_cast<unsigned long>(settleSeconds));
        run.pssKb = pssOf(process.processId());
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
    if (run.frameMs < 0)
        return std::nullopt;
    return run;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 5;
    int settle = 10;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--settle"))
            settle = std::max(0, args[i + 1].toInt());
    }
    const QString bin = QCoreApplication::applicationDirPath();
    const QString client = bin + QStringLiteral("/VelmorVPN");
    const QString bare = bin + QStringLiteral("/cold_start_bare_window");

    // The client's only host: a stand-in service whose authority the overlay trusts.
    velmor::test::ServiceProcess service;
    QFile ca(service.caPath());
    QTemporaryDir overlayFolder;
    if (!ca.open(QIODevice::ReadOnly) || !overlayFolder.isValid()) {
        std::fprintf(stderr, "cold_start: no stand-in service\n");
        return 1;
    }
    const QString host = service.urls().value(0);
    QJsonObject hosts;
    hosts.insert(QStringLiteral("extra_root_certificate"), QString::fromUtf8(ca.readAll()));
    hosts.insert(QStringLiteral("built_in"), QJsonArray{host});
    hosts.insert(QStringLiteral("channels"), QJsonObject{{QStringLiteral("seo"), QJsonArray{host}}});
    const QString overlay = overlayFolder.filePath(QStringLiteral("settings.json"));
    QFile overlayFile(overlay);
    if (!overlayFile.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cold_start: cannot write the settings overlay\n");
        return 1;
    }
    overlayFile.write(QJsonDocument(QJsonObject{{QStringLiteral("hosts"), hosts}}).toJson());
    overlayFile.close();
    const QStringList clientEnvironment{QStringLiteral("VELMOR_CONFIG=") + overlay};

    std::vector<Run> bareRuns;
    std::vector<Run> clientRuns;
    for (int round = 0; round < rounds; ++round) {
        // Alternate the order, so neither program always runs on a warmer machine.
        for (int turn = 0; turn < 2; ++turn) {
            const bool clientTurn = (round + turn) % 2 == 1;
            const std::optional<Run> run =
                clientTurn ? runOnce(client, clientEnvironment, settle) : runOnce(bare, {}, settle);
            if (!run) {
                std::fprintf(stderr, "cold_start: %s showed no frame\n", clientTurn ? "the client" : "the bare window");
                return 1;
            }
            (clientTurn ? clientRuns : bareRuns).push_back(*run);
            std::printf("  round %d %-11s mapped %7.1f ms, first frame %7.1f ms, PSS %6ld kB\n", round + 1,
                        clientTurn ? "client" : "bare window", run->mappedMs, run->frameMs, run->pssKb);
        }
    }

    const auto column = [](const std::vector<Run>& runs, auto field) {
        std::vector<double> values;
        for (const Run& run : runs)
            values.push_back(static_cast<double>(field(run)));
        return median(std::move(values));
    };
    const double bareFrame = column(bareRuns, [](const Run& r) { return r.frameMs; });
    const double clientFrame = column(clientRuns, [](const Run& r) { return r.frameMs; });
    const double clientMapped = column(clientRuns, [](const Run& r) { return r.mappedMs; });
    std::printf("cold_start: %d rounds, interleaved; medians: bare window %.1f ms, client %.1f ms (mapped at %.1f ms)"
                "; first frame ratio %.2fx (target <= 1.2x)\n",
                rounds, bareFrame, clientFrame, clientMapped, clientFrame / bareFrame);
    if (settle > 0) {
        const double barePss = column(bareRuns, [](const Run& r) { return r.pssKb; });
        const double clientPss = column(clientRuns, [](const Run& r) { return r.pssKb; });
        std::printf("cold_start: PSS %d s after the first frame: bare window %.0f kB, client %.0f kB; ratio %.2fx "
                    "(target <= 1.4x)\n",
                    settle, barePss, clientPss, clientPss / barePss);
    }
    return 0;
}
