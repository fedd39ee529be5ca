// Encoding and decoding a 64 KiB map with the standard codec: the size of the largest
// messages the channels carry (node lists, configuration). Two shapes: a mixed map using
// every kind, and the string-to-string map that channel arguments are.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "velmor/engine/standard_codec.h"

namespace {

using namespace velmor::engine;

// Times StandardMessageCodec in both directions over the same two cached maps. The benchmark
// argument picks the map through mapFor; the encode run times encode itself, while the decode run
// encodes once before its loop and times decode alone. Both report throughput in encoded bytes, so
// their rates compare directly.
constexpr qsizetype kTargetSize = 64 * 1024;

// The index picks the kind, so eight consecutive entries cover each case once: 12 % 8 = 4 gives a
// boolean, true because 12 % 3 is 0.
EncodableValue mixedValue(std::int32_t i)
{
    switch (i % 8) {
    case 0:
        return EncodableValue(std::string("value text number ") + std::to_string(i) + " of the map");
    case 1:
        return EncodableValue(i * 7919);
    case 2:
        // Widened before the shift, since 36 exceeds the width of a 32-bit integer.
        return EncodableValue(std::int64_t{i} << 36);
    case 3:
        return EncodableValue(i * 0.25);
    case 4:
        return EncodableValue(i % 3 == 0);
    case 5:
        return EncodableValue(std::vector<std::uint8_t>(32, static_cast<std::uint8_t>(i)));
    case 6:
        return EncodableValue(EncodableList{i, "x", 1.5});
    default:
        return EncodableValue(EncodableMap{{"id", i}, {"name", "node-" + std::to_string(i)}});
    }
}

// Adds entries until the encoded map reaches 64 KiB (overshooting by a few entries).
EncodableValue buildMap(bool stringsOnly)
{
    EncodableMap map;
    char key[32];
    std::int32_t i = 0;
    while (StandardMessageCodec::encode(EncodableValue(map)).size() < kTargetSize) {
        // Sixteen entries are two full rounds of mixedValue's cases, so the mixed map holds each
        // equally often; the size check encodes the whole map, hence once a batch.
        for (int batch = 0; batch < 16; ++batch, ++i) {
            std::snprintf(key, sizeof key, "key_%05d", i);
            map.append(key, stringsOnly ? EncodableValue("a string value of the arguments " + std::to_string(i))
                                        : mixedValue(i));
        }
    }
    return EncodableValue(std::move(map));
}

const EncodableValue& mapFor(const benchmark::State& state)
{
    // Both maps are built on the first call, which each benchmark makes before its timed loop.
    static const EncodableValue mixed = buildMap(false);
    static const EncodableValue strings = buildMap(true);
    return state.range(0) == 0 ? mixed : strings;
}

void labelFor(benchmark::State& state, qsizetype size)
{
    state.SetLabel((state.range(0) == 0 ? "mixed map, " : "string map, ") + std::to_string(size) + " bytes");
}

void BM_EncodeMap64K(benchmark::State& state)
{
    const EncodableValue& map = mapFor(state);
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = StandardMessageCodec::encode(map);
        benchmark::DoNotOptimize(bytes.constData());
        size = bytes.size();
    }
    state.SetBytesProcessed(state.iterations() * size);
    labelFor(state, size);
}

void BM_DecodeMap64K(benchmark::State& state)
{
    const QByteArray bytes = StandardMessageCodec::encode(mapFor(state));
    for (auto _ : state) {
        auto decoded = StandardMessageCodec::decode(bytes);
        if (!decoded) {
            state.SkipWithError(decoded.error.c_str());
            // SkipWithError does not leave the loop by itself.
            break;
        }
        benchmark::DoNotOptimize(decoded.value);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    labelFor(state, bytes.size());
}

// Argument 0 runs the mixed map, 1 the string map.
BENCHMARK(BM_EncodeMap64K)->Arg(0)->Arg(1);
BENCHMARK(BM_DecodeMap64K)->Arg(0)->Arg(1);

} // namespace
