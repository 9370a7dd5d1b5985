// Runs the registered benchmarks and prints, for each pair (ours, peer),
// the ratio of their times per iteration measured in the same run.
#ifndef ZEL_BENCH_MEM_RATIO_H
#define ZEL_BENCH_MEM_RATIO_H

#include <benchmark/benchmark.h>
#include <stdio.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

class Zel_Ratio_Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        // With repetitions the median stands for the benchmark.
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && median_.count(r.run_name.str()) == 0)
                ns_[r.run_name.str()] = r.GetAdjustedRealTime();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                ns_[r.run_name.str()] = r.GetAdjustedRealTime();
                median_[r.run_name.str()] = true;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Prints ours / peer for every pair whose both halves ran.
    void print_ratios(const std::vector<std::pair<std::string, std::string>> &pairs) const {
        printf("\nratios (time of ours / time of peer; below 1 is faster):\n");
        for (const auto &p : pairs) {
            auto a = ns_.find(p.first), b = ns_.find(p.second);
            if (a == ns_.end() || b == ns_.end() || b->second <= 0) continue;
            printf("  %-48s / %-44s = %.3f\n", p.first.c_str(), p.second.c_str(), a->second / b->second);
        }
    }

private:
    std::map<std::string, double> ns_;
    std::map<std::string, bool> median_;
};

// main() of a benchmark program that prints the ratios of the given pairs.
inline int zel_bench_main(int argc, char **argv, const std::vector<std::pair<std::string, std::string>> &pairs) {
    benchmark::Initialize(&argc, argv);
    Zel_Ratio_Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios(pairs);
    benchmark::Shutdown();
    return 0;
}

#endif
