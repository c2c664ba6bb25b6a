// The traffic chart and the report over every record of a page-cached log of 1,000,000 and
// of 10,000,000 records, on all cores and on one: the chart key's work (the pass, the bucket
// counts that choose its size, the buckets and the busy hours), the busy hours alone, and
// the report's text of a log; and the report of the copy of each log whose sessions are with a
// thousand peers only, where search_bench has written it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench_logs.h"
#include "log/chart.h"
#include "log/logindex.h"
#include "log/openlog.h"
#include "log/report.h"
#include "log/workers.h"

namespace {

// The log indexed with all records shown, as the viewer has it after F2.
bool openIndexed(OpenLog& log, const std::string& path) {
    log.logStream = std::fopen(path.c_str(), "rb");
    if (log.logStream == nullptr) return false;
    log.showAll = true;
    buildRecordIndex(log, log.logStream);
    return log.recordCount > 0;
}

enum class What { Chart, BusyHours, Report };

size_t asItIs(const char* name, size_t length, char* out) {
    for (size_t i = 0; i < length; ++i) out[i] = name[i];
    return length;
}
void appendText(const char* cp866, size_t length, std::string& out) {
    out.append(cp866, length);
}

void run(benchmark::State& state, const BenchLog& bench, What what, int workers) {
    OpenLog log;
    if (!openIndexed(log, bench.path)) return state.SkipWithError("log not readable");
    setWorkerThreads(workers);
    for (auto _ : state) {
        if (what == What::Report) {
            std::string text;
            bool noMemory = false;
            if (!writeLogReport(log, bench.path.c_str(), ReportOutput{true, asItIs, appendText},
                                text, noMemory)) {
                return state.SkipWithError("no report");
            }
            benchmark::DoNotOptimize(text.data());
            continue;
        }
        TrafficChart chart;
        if (chartLog(log, chart, {}) != ChartEnd::Complete) return state.SkipWithError("no chart");
        BusyHours busy = chartBusyHours(chart);
        benchmark::DoNotOptimize(busy.cells[0][0].incoming);
        if (what == What::Chart) {
            auto counts = chartBucketCounts(chart);
            size_t size = 0;
            while (size + 1 < counts.size() && counts[size] > 190) ++size;
            ChartBuckets buckets;
            chartBuckets(chart, static_cast<BucketSize>(size), buckets);
            benchmark::DoNotOptimize(buckets.count);
            releaseChartBuckets(buckets);
        }
        releaseTrafficChart(chart);
    }
    state.SetItemsProcessed(state.iterations() * log.recordCount);
    setWorkerThreads(0);
    releaseOpenLog(log);
}

}  // namespace

int main(int argc, char** argv) {
    for (const BenchLog& log : benchLogs()) {
        if (log.label != "1000000" && log.label != "10000000") continue;
        const std::pair<const char*, What> kinds[] = {
            {"Chart", What::Chart}, {"BusyHours", What::BusyHours}, {"Report", What::Report}};
        const std::string peers = peersLogOf(log.path);
        if (!peers.empty()) {
            BenchLog copy{peers, log.label, log.bytes};
            std::string label = "Report/" + log.label + "/peers";
            benchmark::RegisterBenchmark(label.c_str(), run, copy, What::Report, 0)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0)
                ->UseRealTime();
        }
        for (const auto& [name, what] : kinds) {
            for (int workers : {0, 1}) {
                std::string label =
                    std::string(name) + "/" + log.label + (workers == 1 ? "/1" : "");
                benchmark::RegisterBenchmark(label.c_str(), run, log, what, workers)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(1.0)
                    ->UseRealTime();
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
