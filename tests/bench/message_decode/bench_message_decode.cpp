// What the message transport adds on top of plain JSON parsing for a 1 MB answer: the
// unscrambling and the strict UTF-8 check. Both runs parse into the same ordered map type.
#include "app/foundation/transport/message_connection.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using velmor::app::Json;

// A node-list answer of about `bytes`: nested objects, numbers, non-ASCII names.
std::string nodeListAnswer(std::size_t bytes)
{
    Json nodes = Json::array();
    std::size_t size = 0;
    for (int i = 0; size < bytes; ++i) {
        Json node{{"id", i},
                  {"name", "Nœud " + std::to_string(i) + " — Zürich"},
                  {"host", "node-" + std::to_string(i) + ".example.test"},
                  {"port", 443 + i % 7},
                  {"load", 0.25 + (i % 50) / 100.0},
                  {"tags", {"fast", "p2p", i % 2 == 0 ? "even" : "odd"}},
                  {"online", i % 3 != 0}};
        size += node.dump().size() + 1;
        nodes.push_back(std::move(node));
    }
    return Json{{"status", "ok"}, {"data", {{"nodes", std::move(nodes)}}}}.dump();
}

const std::string& plainAnswer()
{
    static const std::string text = nodeListAnswer(1u << 20);
    return text;
}

const QByteArray& scrambledAnswer()
{
    static const QByteArray bytes = velmor::app::scrambleAnswer(
        QByteArray(plainAnswer().data(), static_cast<qsizetype>(plainAnswer().size())));
    return bytes;
}

void DecodeMessageAnswer(benchmark::State& state)
{
    const QByteArray& received = scrambledAnswer();
    for (auto _ : state) {
        velmor::app::MessageResult result = velmor::app::decodeMessageAnswer(received);
        if (result.isError())
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * received.size());
}
BENCHMARK(DecodeMessageAnswer)->Unit(benchmark::kMillisecond);

void ParsePlainJson(benchmark::State& state)
{
    const std::string& text = plainAnswer();
    for (auto _ : state) {
        Json value = Json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParsePlainJson)->Unit(benchmark::kMillisecond);

} // namespace
