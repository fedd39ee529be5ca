// Cold start of the client against two baselines of the same window size: a bare Qt Quick
// window, and one drawing one image, one rounded rectangle and one text.
//
// Like with like: all three draw with the renderer the client chooses on this machine
// (Qt Quick's software renderer where the only OpenGL draws in software, else OpenGL), read
// off the client's own first frame and handed to the baselines; a second pass puts all
// three on the OpenGL path (QSG_RHI_BACKEND=opengl) where the client chose another. Every
// summary line names the renderer each program drew with, as the preloaded probe saw it.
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
// (targets on one renderer: first frame warm <= 2x the bare window; PSS warm <= 3x the bare
// window). With VELMOR_START_TRACE=1 in its environment the client prints where its start
// went (velmor-start lines); the last warm run's trace is printed. Numbers are for people
// to read: nothing here asserts them. Run it from an optimised build, on a display
// (xvfb-run) or offscreen.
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
    // The renderer of the first frame, as the probe named it.
    QString renderer;
    // The client's own start trace (velmor-start lines), when it was asked for one.
    QStringList trace;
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

// A line "velmor-start <ns> <phase>" as "<ms from the start> <phase>".
QString traceLine(const QByteArray& line, long long started)
{
    const QList<QByteArray> words = line.split(' ');
    if (words.size() < 3)
        return QString::fromUtf8(line);
    const double ms = static_cast<double>(words[1].toLongLong() - started) / 1e6;
    return QStringLiteral("%1 ms  %2").arg(ms, 7, 'f', 1).arg(QString::fromUtf8(line.mid(words[0].size() + words[1].size() + 2)));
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
    // The renderer's line follows the frame's; a little longer is given for it.
    long long rendererLimit = limit;
    while ((run.frameMs < 0 || run.renderer.isEmpty()) && monotonicNs() < std::min(limit, rendererLimit)
           && process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        pending += process.readAllStandardError();
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line.startsWith("velmor-start ")) {
                run.trace << traceLine(line, started);
                continue;
            }
            const QList<QByteArray> words = line.split(' ');
            if (words.size() != 3 || words[0] != "velmor-cold-start")
                continue;
            if (words[1] == "renderer") {
                run.renderer = QString::fromLatin1(words[2]);
                continue;
            }
            const double ms = static_cast<double>(words[2].toLongLong() - started) / 1e6;
            if (words[1] == "mapped") {
                run.mappedMs = ms;
            } else if (words[1] == "frame") {
                run.frameMs = ms;
                rendererLimit = monotonicNs() + 2LL * 1000000000LL;
            }
        }
    }
    if (run.frameMs >= 0 && settleSeconds > 0) {
        QThread::sleep(static_cast<unsigned long>(settleSeconds));
        readPss(process.processId(), run);
        // The rest of the start trace, written by the first frame's time.
        pending += process.readAllStandardError();
        for (const QByteArray& line : pending.split('\n')) {
            if (line.trimmed().startsWith("velmor-start "))
                run.trace << traceLine(line.trimmed(), started);
        }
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

Program withEnvironment(Program program, const QString& entry)
{
    if (!entry.isEmpty())
        program.environment.append(entry);
    return program;
}

// Runs the rounds for three programs that should all draw with `renderer`, and prints the
// medians and ratios; false when a program showed no frame. Where a program draws with
// another renderer (no OpenGL on the machine, say), says so and measures nothing.
bool measure(const std::vector<Program>& programs, const QString& renderer, int rounds, int settle, bool printTrace)
{
    enum { kClient, kBare, kDrawn };
    // One warm profile per program, filled by a first run that does not count.
    std::vector<std::unique_ptr<QTemporaryDir>> warmProfiles;
    for (const Program& program : programs) {
        warmProfiles.push_back(std::make_unique<QTemporaryDir>());
        const std::optional<Run> warmUp = runOnce(program, *warmProfiles.back(), 0);
        if (!warmUp) {
            std::fprintf(stderr, "cold_start: %s showed no frame\n", program.name);
            return false;
        }
        if (warmUp->renderer != renderer) {
            std::printf("cold_start: %s drew with the %s renderer when given the %s one: no %s figures on this "
                        "machine\n",
                        program.name, qPrintable(warmUp->renderer), qPrintable(renderer), qPrintable(renderer));
            return true;
        }
    }

    // runs[warm][program]
    std::vector<Run> runs[2][3];
    QStringList drewWith[3];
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
                    return false;
                }
                runs[warm][which].push_back(*run);
                if (!drewWith[which].contains(run->renderer))
                    drewWith[which] << run->renderer;
                std::printf("  round %d %-5s %-12s mapped %7.1f ms, first frame %7.1f ms, PSS %6ld kB (anonymous %6ld, "
                            "files %6ld), %s\n",
                            round + 1, warm ? "warm" : "fresh", program.name, run->mappedMs, run->frameMs, run->pssKb,
                            run->anonKb, run->fileKb, qPrintable(run->renderer));
            }
        }
    }

    QString drew;
    bool alike = true;
    for (int which = 0; which < 3; ++which) {
        drew += QStringLiteral("%1%2 %3").arg(which ? QStringLiteral(", ") : QString(),
                                              QString::fromLatin1(programs[static_cast<std::size_t>(which)].name),
                                              drewWith[which].join(QLatin1Char('/')));
        alike = alike && drewWith[which] == QStringList{renderer};
    }
    std::printf("cold_start: renderer %s: %s%s\n", qPrintable(renderer), qPrintable(drew),
                alike ? "" : " (NOT like with like: the ratios below compare different renderers)");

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
        std::printf("cold_start: %s, %s profile, %d rounds, interleaved; first frame medians: client %.1f ms (mapped "
                    "at %.1f ms), bare window %.1f ms, drawn window %.1f ms; ratio to the bare window %.2fx%s, to the "
                    "drawn window %.2fx\n",
                    qPrintable(renderer), warm ? "warm" : "fresh", rounds, client,
                    column(runs[warm][kClient], [](const Run& r) { return r.mappedMs; }), bare, drawn, client / bare,
                    warm ? " (target <= 2x)" : "", client / drawn);
    }
    if (settle > 0) {
        for (int warm = 1; warm >= 0; --warm) {
            const auto pss = [](const Run& r) { return r.pssKb; };
            const auto anon = [](const Run& r) { return r.anonKb; };
            const auto file = [](const Run& r) { return r.fileKb; };
            const double client = column(runs[warm][kClient], pss);
            const double bare = column(runs[warm][kBare], pss);
            const double drawn = column(runs[warm][kDrawn], pss);
            std::printf("cold_start: %s, %s profile, PSS %d s after the first frame: client %.0f kB (anonymous %.0f, "
                        "files %.0f), bare window %.0f kB (anonymous %.0f, files %.0f), drawn window %.0f kB; ratio to "
                        "the bare window %.2fx%s, to the drawn window %.2fx\n",
                        qPrintable(renderer), warm ? "warm" : "fresh", settle, client,
                        column(runs[warm][kClient], anon), column(runs[warm][kClient], file), bare,
                        column(runs[warm][kBare], anon), column(runs[warm][kBare], file), drawn, client / bare,
                        warm ? " (target <= 3x)" : "", client / drawn);
        }
    }
    if (printTrace && !runs[1][kClient].empty()) {
        std::printf("cold_start: where the client's last warm start went:\n");
        for (const QString& line : runs[1][kClient].back().trace)
            std::printf("  %s\n", qPrintable(line));
    }
    return true;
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

    const std::vector<Program> programs = {
        {"client", bin + QStringLiteral("/VelmorVPN"), {},
         {QStringLiteral("VELMOR_CONFIG=") + overlay, QStringLiteral("VELMOR_START_TRACE=1")}},
        {"bare window", bin + QStringLiteral("/cold_start_bare_window"), {}, {}},
        {"drawn window", bin + QStringLiteral("/cold_start_bare_window"),
         {QStringLiteral("--drawn"), QString::fromUtf8(velmor::test::paths::drawnImage())}, {}},
    };

    // The renderer the client picks here, from a first run of its own.
    QTemporaryDir probeProfile;
    const std::optional<Run> first = runOnce(withEnvironment(programs[0], bus), probeProfile, 0);
    if (!first) {
        std::fprintf(stderr, "cold_start: the client showed no frame\n");
        return 1;
    }
    const QString chosen = first->renderer;
    std::printf("cold_start: the client draws with the %s renderer here; the baselines are given the same\n",
                qPrintable(chosen));
    // The environment that puts a baseline on the client's renderer, and one that puts every
    // program on the OpenGL path.
    const QString onChosen = chosen == QLatin1String("software") ? QStringLiteral("QT_QUICK_BACKEND=software")
                                                                 : QStringLiteral("QSG_RHI_BACKEND=opengl");
    const QString onGl = QStringLiteral("QSG_RHI_BACKEND=opengl");

    const auto onRenderer = [&](const QString& forBaselines, const QString& forClient) {
        std::vector<Program> set;
        for (std::size_t i = 0; i < programs.size(); ++i) {
            Program program = withEnvironment(programs[i], bus);
            const QString& extra = i == 0 ? forClient : forBaselines;
            if (!extra.isEmpty())
                program.environment.append(extra);
            set.push_back(program);
        }
        return set;
    };
    if (!measure(onRenderer(onChosen, QString()), chosen, rounds, settle, true))
        return 1;
    if (chosen != QLatin1String("opengl")) {
        std::printf("cold_start: the same on the OpenGL path (QSG_RHI_BACKEND=opengl for all three)\n");
        if (!measure(onRenderer(onGl, onGl), QStringLiteral("opengl"), rounds, settle, false))
            std::printf("cold_start: a program drew no frame on the OpenGL path\n");
    }
    sessionBus.terminate();
    sessionBus.waitForFinished(2000);
    return 0;
}
