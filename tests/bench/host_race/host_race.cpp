// Time to the winner of a host race when most hosts never answer.
//
// 50 candidates on loopback: 20 stand-in hosts that read the request and never answer,
// 20 listeners whose connections never complete, and 10 hosts that answer after 20, 40,
// ... 200 ms, all in a shuffled order. The stand-in hosts run in child processes (one for
// the silent hosts, one per answering host), so their TLS work is not billed to the
// client. Each round races them with ApiHosts::raceProbes and
// prints the winner, the time from the race's start to the winner callback and the
// fastest host's own latency (its configured delay and its probe's measured duration).
// The target: the fastest host wins within its latency plus 25 ms. Numbers are for
// people to read: nothing here asserts them.
//
// The client resumes the TLS sessions of hosts it has met: the first round's race is the
// one of a client that has met none but the fastest host (probed alone just before), every
// later round's one of a client that has met them all; the first round is printed apart.
//
//   host_race_bench [--rounds N] [--seed S] [--silent N] [--unreachable N] [--cpus N]
//                                   (defaults 5, 7, 20 and 20; fewer silent hosts show the
//                                   cost that hosts which never answer add to the race;
//                                   --cpus keeps the client, not the hosts, on the first N
//                                   processors it may use, as on a small machine)
#include "app/foundation/text/heap_policy.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_host_seams.h"
#include "app/foundation/transport/api_hosts.h"
#include "tests/support/service/standin_harness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <sched.h>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using velmor::app::ApiHosts;
using velmor::app::PendingProbe;

constexpr int kAnsweringHosts = 10;
constexpr auto kProbeTimeout = 3000ms;

struct Round {
    QString winner;
    double toWinnerMs = -1;
    double fastestProbeMs = -1;
    // The fastest host probed on its own, just before the race: the floor.
    double aloneMs = -1;
    // CPU time of the whole client process (every thread) from the race's start to the
    // winner callback.
    double cpuToWinnerMs = -1;
    // Time until every probe of the race was under way (raceProbes returned).
    double startedMs = -1;
};

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

QCoro::Task<void> awaitAll(std::vector<PendingProbe> probes)
{
    for (PendingProbe& probe : probes)
        (void)co_await probe;
}

QCoro::Task<void> runRounds(QStringList candidates, int rounds, QString fastest, std::vector<Round>* results,
                            QCoreApplication* app)
{
    for (int round = 0; round < rounds; ++round) {
        ApiHosts::resetForTesting();
        ApiHosts::setWorkingHosts(candidates);
        auto result = std::make_shared<Round>();
        QElapsedTimer alone;
        alone.start();
        (void)co_await ApiHosts::probe(fastest, {}, kProbeTimeout);
        result->aloneMs = static_cast<double>(alone.nsecsElapsed()) / 1e6;
        ApiHosts::resetForTesting();
        ApiHosts::setWorkingHosts(candidates);
        auto timer = std::make_shared<QElapsedTimer>();
        const double cpuAtStart = processCpuMs();
        timer->start();
        std::vector<PendingProbe> probes = ApiHosts::raceProbes(
            [result, timer, cpuAtStart] {
                result->toWinnerMs = static_cast<double>(timer->nsecsElapsed()) / 1e6;
                result->cpuToWinnerMs = processCpuMs() - cpuAtStart;
                result->winner = ApiHosts::currentHost();
            },
            false, candidates, true, kProbeTimeout);
        result->startedMs = static_cast<double>(timer->nsecsElapsed()) / 1e6;
        // The hosts that never answer end at the time-out; the next round starts clean.
        co_await awaitAll(std::move(probes));
        if (const velmor::app::ProbeRecord* record = ApiHosts::probeRecord(fastest); record && record->durationMs)
            result->fastestProbeMs = static_cast<double>(*record->durationMs);
        results->push_back(*result);
    }
    app->exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    // The heap as the client's process keeps it.
    velmor::app::applyHeapPolicy();
    QCoreApplication app(argc, argv);
    int rounds = 5;
    unsigned seed = 7;
    int silentHosts = 20;
    int unreachableHosts = 20;
    int cpus = 0;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--seed"))
            seed = args[i + 1].toUInt();
        else if (args[i] == QLatin1String("--silent"))
            silentHosts = std::max(0, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--unreachable"))
            unreachableHosts = std::max(0, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--cpus"))
            cpus = std::max(0, args[i + 1].toInt());

    }

    std::vector<std::unique_ptr<velmor::test::ServiceProcess>> services;
    std::vector<std::unique_ptr<velmor::test::BlackholeListener>> unreachable;
    QStringList candidates;
    std::map<QString, int> latencyOf;
    if (silentHosts > 0) {
        QStringList arguments{QStringLiteral("--fault"), QStringLiteral("hang")};
        for (int i = 0; i < silentHosts; ++i)
            arguments << QStringLiteral("--listen") << QStringLiteral("0");
        services.push_back(std::make_unique<velmor::test::ServiceProcess>(arguments));
        candidates.append(services.back()->urls());
    }
    for (int i = 0; i < unreachableHosts; ++i) {
        unreachable.push_back(std::make_unique<velmor::test::BlackholeListener>());
        candidates.append(QStringLiteral("https://127.0.0.1:%1").arg(unreachable.back()->port()));
    }
    QString fastest;
    for (int i = 1; i <= kAnsweringHosts; ++i) {
        services.push_back(std::make_unique<velmor::test::ServiceProcess>(
            QStringList{QStringLiteral("--latency-ms"), QString::number(20 * i), QStringLiteral("--listen"),
                        QStringLiteral("0")}));
        const QString host = services.back()->urls().value(0);
        latencyOf[host] = 20 * i;
        if (i == 1)
            fastest = host;
        candidates.append(host);
    }
    // The hosts are running by now, on every processor; only the client is held to a few.
    if (cpus > 0) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            cpu_set_t kept;
            CPU_ZERO(&kept);
            int taken = 0;
            for (int cpu = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
                if (CPU_ISSET(cpu, &allowed)) {
                    CPU_SET(cpu, &kept);
                    ++taken;
                }
            }
            if (sched_setaffinity(0, sizeof kept, &kept) != 0)
                std::fprintf(stderr, "host_race: cannot keep the client on %d processors\n", cpus);
        }
    }
    std::mt19937 random(seed);
    std::shuffle(candidates.begin(), candidates.end(), random);

    auto client = std::make_shared<velmor::app::ApiClient>();
    client->context().identity = [] {
        return velmor::app::ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.2.3"),
                                                QStringLiteral("device-1"), QStringLiteral("seo")};
    };
    velmor::app::hostSeams().apiClient = [client] { return client; };

    std::vector<Round> results;
    QTimer::singleShot(0, &app, [&] { runRounds(candidates, rounds, fastest, &results, &app); });
    const int rc = app.exec();
    if (rc != 0)
        return rc;

    std::printf("host_race: %d candidates (%d never answer, %d unreachable, %d answer after 20..200 ms), "
                "fastest at position %lld, client on %s processors\n",
                static_cast<int>(candidates.size()), silentHosts, unreachableHosts, kAnsweringHosts,
                static_cast<long long>(candidates.indexOf(fastest)),
                cpus > 0 ? QByteArray::number(cpus).constData() : "all");
    int onTarget = 0;
    std::vector<double> times;
    for (std::size_t k = 0; k < results.size(); ++k) {
        const Round& r = results[k];
        const int latency = latencyOf.contains(r.winner) ? latencyOf[r.winner] : -1;
        const bool target = r.winner == fastest && r.toWinnerMs >= 0 && r.toWinnerMs <= 20 + 25;
        onTarget += target ? 1 : 0;
        if (r.toWinnerMs >= 0)
            times.push_back(r.toWinnerMs);
        std::printf("  round %zu: winner %s (latency %d ms), time to winner %.1f ms, fastest host's latency 20 ms "
                    "(probe in the race %.1f ms, alone %.1f ms); client CPU to the winner %.1f ms, probes started in %.1f ms%s\n",
                    k + 1, r.winner.isEmpty() ? "none" : r.winner.toUtf8().constData(), latency, r.toWinnerMs,
                    r.fastestProbeMs, r.aloneMs, r.cpuToWinnerMs, r.startedMs, target ? "" : "  [off target]");
    }
    if (!times.empty()) {
        std::vector<double> overAlone;
        std::vector<double> cpu;
        for (const Round& r : results) {
            if (r.toWinnerMs >= 0 && r.aloneMs >= 0)
                overAlone.push_back(r.toWinnerMs - r.aloneMs);
            if (r.cpuToWinnerMs >= 0)
                cpu.push_back(r.cpuToWinnerMs);
        }
        const auto middle = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values.empty() ? -1.0 : values[values.size() / 2];
        };
        std::printf("  median time to winner %.1f ms; on target (fastest wins within 20 + 25 ms) in %d of %zu rounds\n",
                    middle(times), onTarget, results.size());
        std::printf("host_race: winner - fastest alone, median %+.1f ms (target <= +25 ms); client CPU to the winner, "
                    "median %.1f ms\n",
                    middle(overAlone), middle(cpu));
        const Round& first = results.front();
        if (first.toWinnerMs >= 0 && first.aloneMs >= 0)
            std::printf("host_race: first round, hosts not met before: winner - fastest alone %+.1f ms; client CPU to "
                        "the winner %.1f ms\n",
                        first.toWinnerMs - first.aloneMs, first.cpuToWinnerMs);
    }
    return 0;
}
