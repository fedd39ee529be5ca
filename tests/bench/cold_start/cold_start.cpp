// Cold start of the client against two baselines of the same window size: a bare Qt Quick
// window, and one drawing one image, one rounded rectangle and one text.
//
// Each round starts the three programs, one after the other in an order that turns from
// round to round, twice: each on a fresh profile (its own data, configuration and cache
// folders), and each on a warm profile of its own that earlier runs filled (a run before
// the first round warms it). They are timed from the moment the process is started to
// their first presented frame. All carry the same preloaded probe that reports that frame,
// so the client runs unchanged. The client talks to a stand-in service run as a child
// process, which the settings overlay makes its only built-in host. With --settle S
// (default 10), the proportional set size (PSS) of each program, and its anonymous and
// file-backed parts, is read S seconds after its first frame, before it is ended.
//
// Prints the medians and the ratios of the client to each baseline, fresh and warm
// (targets: first frame warm <= 1.2x the bare window, fresh <= 1.1x the drawn window; PSS
// warm <= 1.5x the bare window). Numbers are for people to read: nothing here asserts
// them. Run it from an optimised build, on a display (xvfb-run) or offscreen.
//
//   cold_start_bench [--rounds N] [--settle S]
#include "tests/support/service/standin_harness.h"
#include "tests/support/test_paths.h"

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
#include <memory>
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
    long anonKb = -1;
    long fileKb = -1;
};

// The PSS of a running process and its anonymous and file-backed parts in kB, from
// /proc/<pid>/smaps_rollup.
void readPss(qint64 pid, Run& run)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon);
        const long kb = line.mid(colon + 1).trimmed().split(' ').value(0).toLong();
        if (name == "Pss")
            run.pssKb = kb;
        else if (name == "Pss_Anon")
            run.anonKb = kb;
        else if (name == "Pss_File")
            run.fileKb = kb;
    }
}

struct Program {
    const char* name;
    QString path;
    QStringList arguments;
    QStringList environment;
};

// Starts the program on the profile in `folder` and waits for its first frame (at most 60 s).
std::optional<Run> runOnce(const Program& program, const QTemporaryDir& profile, int settleSeconds)
{
    if (!profile.isValid())
        return std::nullopt;
    const QStringList& extraEnvironment = program.environment;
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
    environment.insert(QStringLiteral("LD_PRELOAD"), QString::fromUtf8(velmor::test::paths::firstFrameProbeLibrary()));
    for (const QString& entry : extraEnvironment)
        environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));

    QProcess process;
    process.setProgram(program.path);
    process.setArguments(program.arguments);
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
        readPss(process.processId(), run);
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
    // A desktop session has a session bus, and a keyring on it once the first program has
    // asked for one. Without a bus here, each run of the client would launch one of its own
    // (and a keyring with it) only to find no keyring: a cost no desktop has.
    QProcess sessionBus;
    QString busAddress = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (busAddress.isEmpty()) {
        sessionBus.start(QStringLiteral("dbus-daemon"),
                         {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (sessionBus.waitForStarted(5000) && sessionBus.waitForReadyRead(5000))
            busAddress = QString::fromUtf8(sessionBus.readLine()).trimmed();
        if (busAddress.isEmpty())
            std::fprintf(stderr, "cold_start: no session bus; each client run launches its own\n");
    }
    const QString bus = busAddress.isEmpty() ? QString() : QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + busAddress;

    std::vector<Program> programs = {
        {"client", bin + QStringLiteral("/VelmorVPN"), {}, {QStringLiteral("VELMOR_CONFIG=") + overlay}},
        {"bare window", bin + QStringLiteral("/cold_start_bare_window"), {}, {}},
        {"drawn window", bin + QStringLiteral("/cold_start_bare_window"),
         {QStringLiteral("--drawn"), QString::fromUtf8(velmor::test::paths::drawnImage())}, {}},
    };
    if (!bus.isEmpty()) {
        for (Program& program : programs)
            program.environment.append(bus);
    }
    enum { kClient, kBare, kDrawn };
    // One warm profile per program, filled by a first run that does not count.
    std::vector<std::unique_ptr<QTemporaryDir>> warmProfiles;
    for (const Program& program : programs) {
        warmProfiles.push_back(std::make_unique<QTemporaryDir>());
        if (!runOnce(program, *warmProfiles.back(), 0)) {
            std::fprintf(stderr, "cold_start: %s showed no frame\n", program.name);
            return 1;
        }
    }

    // runs[warm][program]
    std::vector<Run> runs[2][3];
    for (int round = 0; round < rounds; ++round) {
        for (int pass = 0; pass < 2; ++pass) {
            // Fresh and warm take turns going first, and the programs their places.
            const int warm = (round + pass) % 2;
            for (int turn = 0; turn < 3; ++turn) {
                const int which = (round + turn) % 3;
                const Program& program = programs[static_cast<std::size_t>(which)];
                QTemporaryDir fresh;
                const std::optional<Run> run =
                    runOnce(program, warm ? *warmProfiles[static_cast<std::size_t>(which)] : fresh, settle);
                if (!run) {
                    std::fprintf(stderr, "cold_start: %s showed no frame\n", program.name);
                    return 1;
                }
                runs[warm][which].push_back(*run);
                std::printf("  round %d %-5s %-12s mapped %7.1f ms, first frame %7.1f ms, PSS %6ld kB (anonymous %6ld, "
                            "files %6ld)\n",
                            round + 1, warm ? "warm" : "fresh", program.name, run->mappedMs, run->frameMs, run->pssKb,
                            run->anonKb, run->fileKb);
            }
        }
    }

    const auto column = [](const std::vector<Run>& list, auto field) {
        std::vector<double> values;
        for (const Run& run : list)
            values.push_back(static_cast<double>(field(run)));
        return median(std::move(values));
    };
    const auto frame = [](const Run& r) { return r.frameMs; };
    for (int warm = 1; warm >= 0; --warm) {
        const double client = column(runs[warm][kClient], frame);
        const double bare = column(runs[warm][kBare], frame);
        const double drawn = column(runs[warm][kDrawn], frame);
        std::printf("cold_start: %s profile, %d rounds, interleaved; first frame medians: client %.1f ms (mapped at %.1f "
                    "ms), bare window %.1f ms, drawn window %.1f ms; ratio to the bare window %.2fx%s, to the drawn "
                    "window %.2fx%s\n",
                    warm ? "warm" : "fresh", rounds, client,
                    column(runs[warm][kClient], [](const Run& r) { return r.mappedMs; }), bare, drawn, client / bare,
                    warm ? " (target <= 1.2x)" : "", client / drawn, warm ? "" : " (target <= 1.1x)");
    }
    if (settle > 0) {
        for (int warm = 1; warm >= 0; --warm) {
            const auto pss = [](const Run& r) { return r.pssKb; };
            const auto anon = [](const Run& r) { return r.anonKb; };
            const auto file = [](const Run& r) { return r.fileKb; };
            const double client = column(runs[warm][kClient], pss);
            const double bare = column(runs[warm][kBare], pss);
            const double drawn = column(runs[warm][kDrawn], pss);
            std::printf("cold_start: %s profile, PSS %d s after the first frame: client %.0f kB (anonymous %.0f, files "
                        "%.0f), bare window %.0f kB (anonymous %.0f, files %.0f), drawn window %.0f kB; ratio to the "
                        "bare window %.2fx%s, to the drawn window %.2fx\n",
                        warm ? "warm" : "fresh", settle, client, column(runs[warm][kClient], anon),
                        column(runs[warm][kClient], file), bare, column(runs[warm][kBare], anon),
                        column(runs[warm][kBare], file), drawn, client / bare, warm ? " (target <= 1.5x)" : "",
                        client / drawn);
        }
    }
    sessionBus.terminate();
    sessionBus.waitForFinished(2000);
    return 0;
}
