// Cost of the request routine over a bare HTTPS POST.
//
// Sends N signed POSTs through ApiClient to the stand-in service on loopback, and N
// plain QNetworkAccessManager POSTs of the same body as the floor. Both go as the client
// sends: a new TCP connection for each request, the TLS session of the one before resumed
// (ApiClient keeps one session cache for the process; the floor keeps one manager for the
// whole run and closes each connection after its reply). The two kinds alternate so that
// both see the same machine load. Prints median and p99 latency of each and their ratio;
// the target is ApiClient within 1.3 times the floor. Numbers are for people to read:
// nothing here asserts them.
//
//   request_overhead_bench [--count N]      (default 200)
#include "app/foundation/text/json_writer.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_hosts.h"
#include "tests/support/service/standin_harness.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

using velmor::app::ApiClient;
using velmor::app::Json;

QCoro::Task<double> timedPlainPost(QNetworkAccessManager& manager, QUrl url, QByteArray body)
{
    QElapsedTimer timer;
    timer.start();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A connection for each request, as the client makes; the manager's TLS sessions are
    // kept from one to the next, as the client's are.
    request.setRawHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
    QNetworkReply* reply = manager.post(request, body);
    co_await reply;
    const QByteArray answer = reply->readAll();
    const bool ok = reply->error() == QNetworkReply::NoError && answer.contains("\"mark\"");
    reply->deleteLater();
    if (!ok)
        throw std::runtime_error("the plain POST failed: " + reply->errorString().toStdString());
    co_return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

QCoro::Task<double> timedApiPost(ApiClient& client, Json body)
{
    QElapsedTimer timer;
    timer.start();
    velmor::app::RequestOptions options;
    options.body = std::move(body);
    const Json envelope = co_await client.request(QStringLiteral("/api/v3/ping"), std::move(options));
    if (!envelope.contains("data") || !envelope["data"].contains("mark"))
        throw std::runtime_error("the ApiClient POST failed: " + envelope.dump());
    co_return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

struct Sample {
    std::vector<double> plain;
    std::vector<double> api;
};

QCoro::Task<void> measure(ApiClient& client, QNetworkAccessManager& manager, QUrl url, QByteArray plainBody, Json apiBody, int count, Sample& sample,
                          QCoreApplication& app)
{
    try {
        // Warm up both paths (TLS session set-up, first allocations).
        for (int i = 0; i < 3; ++i) {
            (void)co_await timedPlainPost(manager, url, plainBody);
            (void)co_await timedApiPost(client, apiBody);
        }
        for (int i = 0; i < count; ++i) {
            sample.plain.push_back(co_await timedPlainPost(manager, url, plainBody));
            sample.api.push_back(co_await timedApiPost(client, apiBody));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "request_overhead: %s\n", error.what());
        app.exit(1);
        co_return;
    }
    app.exit(0);
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int count = 200;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--count"))
            count = std::max(1, args[i + 1].toInt());
    }

    velmor::test::StandinHarness harness;
    const int port = harness.listen();
    const QString host = harness.baseUrl(port);
    velmor::app::ApiHosts::setWorkingHosts({host});
    velmor::app::ApiHosts::setCurrent(host);

    ApiClient client;
    client.context().identity = [] {
        return ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.2.3"), QStringLiteral("device-1"),
                                   QStringLiteral("official")};
    };
    const Json body{{"node", "hk-01"}, {"note", "benchmark"}};
    // The floor sends what the routine sends: the same fields, signed once.
    Json fields = body;
    const Json common{{"app", "brello"},  {"version", "1.2.3"},     {"lang", "en"},
                      {"platform", "macos"}, {"device", "device-1"}, {"channel", "official"}};
    for (const auto& [key, value] : common.items())
        fields[key] = value;
    fields["sign"] = velmor::app::toUtf8String(client.signer().signRequest(fields));
    const QByteArray plainBody = QByteArray::fromStdString(velmor::app::writeCompactJson(fields));
    const QUrl url(host + QStringLiteral("/api/v3/ping"));

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    Sample sample;
    QTimer::singleShot(0, &app, [&] { measure(client, manager, url, plainBody, body, count, sample, app); });
    const int rc = app.exec();
    if (rc != 0)
        return rc;

    const double plainMedian = percentile(sample.plain, 0.5);
    const double apiMedian = percentile(sample.api, 0.5);
    const double plainP99 = percentile(sample.plain, 0.99);
    const double apiP99 = percentile(sample.api, 0.99);
    std::printf("request_overhead: %d signed POSTs each, HTTPS on loopback, a new connection per request with "
                "its TLS session resumed, on both sides\n", count);
    std::printf("  %-32s median %8.3f ms   p99 %8.3f ms\n", "plain QNetworkAccessManager POST", plainMedian, plainP99);
    std::printf("  %-32s median %8.3f ms   p99 %8.3f ms\n", "ApiClient::request (POST)", apiMedian, apiP99);
    std::printf("  ratio ApiClient / floor:         median %8.2f      p99 %8.2f   (target <= 1.30)\n",
                apiMedian / plainMedian, apiP99 / plainP99);
    return 0;
}
