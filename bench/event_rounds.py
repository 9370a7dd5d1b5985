#!/usr/bin/env python3
"""Rounds of the cross-thread event rows of bench_event, with ratios.

    bench/event_rounds.py ROUNDS BINARY [BINARY ...]

Each round runs every binary once, one after the other; each run measures
the library, libuv and GAsyncQueue with 1, 4 and 16 producers in the same
process (each row the mean of its 5 iterations).  Printed: every round with
the load average at its end, then per binary and producer count the median
time of each queue over the rounds and the median of the per-round ratios
ours/libuv and ours/GAsyncQueue.  Threads are not pinned: the producers and
the loop go wherever the scheduler puts them.  Passing the binary of an
older tree as well interleaves before and after under the same load.
"""
import json
import os
import statistics
import subprocess
import sys

PRODUCERS = (1, 4, 16)
QUEUES = ('Zel', 'Libuv', 'GAsyncQueue')


def run(binary):
    out = subprocess.run([binary, '--benchmark_filter=Throughput_(Zel|Libuv|GAsyncQueue)/', '--benchmark_format=json'],
                         capture_output=True, text=True, check=True).stdout
    times = {}
    for b in json.loads(out)['benchmarks']:
        name, producers = b['name'].split('/')[:2]
        times[(name.replace('BM_Throughput_', ''), int(producers))] = b['real_time']
    return times


def main():
    rounds, binaries = int(sys.argv[1]), sys.argv[2:]
    results = {b: [] for b in binaries}
    for r in range(rounds):
        for b in binaries:
            t = run(b)
            results[b].append(t)
            load = ' '.join(open('/proc/loadavg').read().split()[:3])
            cells = ' '.join('%d: %s' % (p, '/'.join('%.0f' % t.get((q, p), 0) for q in QUEUES)) for p in PRODUCERS)
            print('round %d %s load %s ms ours/libuv/gasync %s' % (r, os.path.basename(b), load, cells), flush=True)
    for b in binaries:
        print(b)
        for p in PRODUCERS:
            med = {q: statistics.median(t[(q, p)] for t in results[b]) for q in QUEUES}
            vs_uv = [t[('Zel', p)] / t[('Libuv', p)] for t in results[b]]
            vs_g = [t[('Zel', p)] / t[('GAsyncQueue', p)] for t in results[b]]
            print('  %2d producers: ms %.1f / %.1f / %.1f; ours/libuv median %.2f (%s); ours/GAsyncQueue median %.2f (%s)' %
                  (p, med['Zel'], med['Libuv'], med['GAsyncQueue'], statistics.median(vs_uv),
                   ' '.join('%.2f' % x for x in vs_uv), statistics.median(vs_g), ' '.join('%.2f' % x for x in vs_g)))


if __name__ == '__main__':
    main()
