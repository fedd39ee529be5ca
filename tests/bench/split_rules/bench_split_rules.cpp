// Building and matching a long split-rule list. "ratio_to_16ms": the build and load of
// 10,000 rules over one frame. "ratio_to_100_rule_pattern": a host name matched against
// the 10,000 rules' rule set in the core, over the same name matched by the one pattern of
// 100 rules, the two measured in turn in each iteration.
#include "tests/connection/split_rule_lists.h"

#include "app/connection/model/split_routing.h"
#include "standins/tunnel-core/core.h"

#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using velmor::app::Json;
using Clock = std::chrono::steady_clock;

// Goes from the JSON rules to patterns and from those to the UTF-8 text TunnelSetRules reads, so
// both benchmarks load the core through the same steps.
std::string ruleSetText(const Json& rules)
{
    const velmor::app::RulePatterns patterns = velmor::app::patternsOfRules(rules);
    return velmor::app::toUtf8String(velmor::app::domainRuleSet(patterns, false, QString()));
}

void BM_BuildAndLoadTenThousandRules(benchmark::State& state)
{
    // Made once ahead of the loop, so the timing holds only the patterns, the text and the load.
    const Json rules = velmor::test::mixedRuleList(10000).rules;
    double seconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const std::string text = ruleSetText(rules);
        const int taken = TunnelSetRules(text.c_str());
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        // Zero means the core took the rules. The check comes after the clock is read, so it adds
        // nothing to the sum.
        if (taken != 0)
            state.SkipWithError("the core refused the rule set");
        benchmark::DoNotOptimize(taken);
    }
    // A mean of 0.008 s gives 0.5, half a frame.
    state.counters["ratio_to_16ms"] = seconds / static_cast<double>(state.iterations()) / 0.016;
}
BENCHMARK(BM_BuildAndLoadTenThousandRules)->Unit(benchmark::kMillisecond);

void BM_MatchAgainstTenThousandRules(benchmark::State& state)
{
    const velmor::test::RuleListCase list = velmor::test::mixedRuleList(10000);
    // The core holds the rules from here on: TunnelMatchesHost below is given a host name and no
    // rules.
    if (TunnelSetRules(ruleSetText(list.rules).c_str()) != 0) {
        state.SkipWithError("the core refused the rule set");
        return;
    }
    const velmor::test::RuleListCase shortList = velmor::test::mixedRuleList(100);
    const velmor::app::RulePatterns shortPatterns = velmor::app::patternsOfRules(shortList.rules);
    QRegularExpression shortPattern(velmor::app::domainRulesRegex(false, shortPatterns.patterns, false, QString()));
    // Compiles the pattern now; otherwise that work would fall into the first timed match.
    shortPattern.optimize();

    std::vector<std::string> hosts = list.routed;
    // Routed and missed names both come from the long list, and both matchers get the same name in
    // each round.
    hosts.insert(hosts.end(), list.missed.begin(), list.missed.end());
    std::size_t next = 0;
    double longSeconds = 0;
    double shortSeconds = 0;
    for (auto _ : state) {
        const std::string& host = hosts[next];
        // Wraps to the first name after the last; the modulo needs at least one host.
        next = (next + 1) % hosts.size();
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(TunnelMatchesHost(host.c_str()));
        const Clock::time_point between = Clock::now();
        benchmark::DoNotOptimize(shortPattern.match(QString::fromStdString(host)).hasMatch());
        const Clock::time_point end = Clock::now();
        longSeconds += std::chrono::duration<double>(between - start).count();
        shortSeconds += std::chrono::duration<double>(end - between).count();
    }
    // Sums of 3 ms and 6 ms give 0.5. A zero sum on the short side yields 0 in place of a division
    // by zero.
    state.counters["ratio_to_100_rule_pattern"] = shortSeconds > 0 ? longSeconds / shortSeconds : 0;
}
BENCHMARK(BM_MatchAgainstTenThousandRules);

} // namespace
