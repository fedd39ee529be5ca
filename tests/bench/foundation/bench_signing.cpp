// Signing sits on every service call: a typical body of 20 fields, signed in map form, and
// a typical GET signed in URL form.
#include "app/foundation/settings/deployment_settings.h"
#include "app/foundation/transport/request_signing.h"

#include <benchmark/benchmark.h>

namespace {

using velmor::app::DeploymentSettings;
using velmor::app::Json;
using velmor::app::RequestSigner;

Json typicalBody()
{
    // 19 fields before signing adds "timestamp": a feature's own fields, the six common
    // fields and install-parameter fields, with the value types a body carries.
    Json body = Json::object();
    body["token"] = "8f14e45fceea167a5a36dedd4bea2543c9f0f895fb98ab9159f51fd0297e236d";
    body["uid"] = "10452331";
    body["node_id"] = 3187;
    body["region"] = "hk";
    body["mode"] = "split";
    body["rules"] = Json::array({"domain:example.com", "ip:10.0.0.0/8", "domain:\u4e2d\u6587.cn"});
    body["speed"] = 41.25;
    body["active"] = true;
    body["coupon"] = nullptr;
    body["extra"] = Json::object({{"theme", "dark"}, {"retry", 2}, {"note", "line\nbreak \"quoted\""}});
    body["page"] = 1;
    body["size"] = 20;
    body["app"] = "velmor";
    body["version"] = "1.8.3";
    body["lang"] = "zh_hans";
    body["platform"] = "macos";
    body["device"] = "5d41402abc4b2a76b9719d911017c592";
    body["channel"] = "official";
    body["sc"] = "partner_42";
    return body;
}

void BM_SignMapBody(benchmark::State& state)
{
    const RequestSigner signer(DeploymentSettings::compiledDefault(), [] { return qint64{1714550400000}; });
    const Json body = typicalBody();
    for (auto _ : state) {
        Json copy = body;
        QString signature = signer.signRequest(copy);
        benchmark::DoNotOptimize(signature);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignMapBody);

void BM_SignMapBodyInPlace(benchmark::State& state)
{
    // Without the copy: the cost of signing alone, as the request routine signs its own copy.
    const RequestSigner signer(DeploymentSettings::compiledDefault(), [] { return qint64{1714550400000}; });
    Json body = typicalBody();
    for (auto _ : state) {
        QString signature = signer.signRequest(body);
        benchmark::DoNotOptimize(signature);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignMapBodyInPlace);

void BM_SignUrl(benchmark::State& state)
{
    const RequestSigner signer(DeploymentSettings::compiledDefault(), [] { return qint64{1714550400000}; });
    const QString path = QStringLiteral(
        "/api/v3/node/get?app=velmor&version=1.8.3&lang=zh_hans&platform=macos&device=5d41402abc4b2a76b9719d911017c592"
        "&channel=official&sc=partner_42");
    for (auto _ : state) {
        QString suffix = signer.signRequest(path);
        benchmark::DoNotOptimize(suffix);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignUrl);

} // namespace
