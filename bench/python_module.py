"""Times the Python module against the batch runner and against itself.

    PYTHONPATH=build /usr/bin/python3 bench/python_module.py [--rounds R] [--only NAME]...

run      a complete chainsim.run("chainsim71") against `chainsim run chainsim71
         --quiet`, alternating, R pairs: the medians and the median of the
         ratios module / batch runner of each pair (target: at most 1.03)
step     100 000 calls of Chain.step(1) against one call of step(100000) on
         chainsim71, alternating, R pairs, in each arithmetic: the median cost
         of a call above the step itself (target: at most 0.5 us)
byhand   Chain.step(200000) against chainsim.run(steps=200000) on chainsim71,
         alternating, R pairs, in each arithmetic: the median of the ratios
         by hand / run (target: at most 1.05)
threads  two complete chainsim71 runs in two threads against the same two
         one after the other, alternating, R pairs: the median of the ratios
         side by side / one after the other (target: at most 0.6), and how
         many processors the process kept busy side by side (its processor
         time over the wall time)

Wall times from time.perf_counter, and for run and step the processor time
(user + system, of the batch runner as a child) beside them, which a busy
machine disturbs less than the wall time. With --cpu N, run and step are pinned to
processor N (the batch runner too), so that the drift of a shared machine
hits both sides of a pair alike; threads always runs on every processor.
The machine's load average is printed with the figures: on a shared
machine every figure moves with it.
"""

import argparse
import os
import resource
import statistics
import subprocess
import threading
import time

import chainsim

PROGRAM = "chainsim71"
CALLS = 100_000


def seconds(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def processor_seconds(work):
    """Processor time of this process and its children (user + system)."""

    def now():
        children = resource.getrusage(resource.RUSAGE_CHILDREN)
        return time.process_time() + children.ru_utime + children.ru_stime

    start = now()
    work()
    return now() - start


def timed(work):
    """(wall seconds, processor seconds) of one call."""
    times = {}
    times["cpu"] = processor_seconds(lambda: times.__setitem__("wall", seconds(work)))
    return times["wall"], times["cpu"]


def median_line(name, values, unit=""):
    unit = f" {unit}" if unit else ""
    low, high = min(values), max(values)
    return f"{name} median {statistics.median(values):.3f}{unit} ({low:.3f} to {high:.3f})"


def bench_run(rounds, chainsim_bin):
    wall, cpu = [], []
    command = [chainsim_bin, "run", PROGRAM, "--quiet"]
    for _ in range(rounds):
        a = timed(lambda: chainsim.run(PROGRAM))
        b = timed(lambda: subprocess.run(command, check=True, stdout=subprocess.DEVNULL))
        wall.append(a[0] / b[0])
        cpu.append(a[1] / b[1])
        print(
            f"  run: module {a[0]:.3f} s (processor {a[1]:.3f} s), batch runner {b[0]:.3f} s "
            f"(processor {b[1]:.3f} s), ratios {wall[-1]:.3f} wall, {cpu[-1]:.3f} processor",
            flush=True,
        )
    print(
        f"run      module / batch runner: {median_line('wall', wall)}, "
        f"{median_line('processor', cpu)}"
    )


def bench_step(rounds, precision):
    wall, cpu = [], []
    for _ in range(rounds):
        chain = chainsim.Chain(PROGRAM, precision=precision)
        whole = timed(lambda: chain.step(CALLS))
        chain = chainsim.Chain(PROGRAM, precision=precision)
        step = chain.step

        def calls():
            for _ in range(CALLS):
                step(1)

        single = timed(calls)
        wall.append((single[0] - whole[0]) / CALLS * 1e6)
        cpu.append((single[1] - whole[1]) / CALLS * 1e6)
        print(
            f"  step {precision}: step({CALLS}) {whole[0]:.3f} s (processor {whole[1]:.3f} s), "
            f"{CALLS} x step(1) {single[0]:.3f} s (processor {single[1]:.3f} s): "
            f"{wall[-1]:.3f} us a call wall, {cpu[-1]:.3f} us processor",
            flush=True,
        )
    print(
        f"step     {precision}, a call above the step: {median_line('wall', wall, 'us')}, "
        f"{median_line('processor', cpu, 'us')}"
    )


BY_HAND_STEPS = 200_000


def bench_by_hand(rounds, precision):
    wall, cpu = [], []
    for _ in range(rounds):
        chain = chainsim.Chain(PROGRAM, precision=precision)
        by_hand = timed(lambda: chain.step(BY_HAND_STEPS))
        whole = timed(lambda: chainsim.run(PROGRAM, precision=precision, steps=BY_HAND_STEPS))
        wall.append(by_hand[0] / whole[0])
        cpu.append(by_hand[1] / whole[1])
        print(
            f"  byhand {precision}: step({BY_HAND_STEPS}) {by_hand[0]:.3f} s, "
            f"run(steps={BY_HAND_STEPS}) {whole[0]:.3f} s, ratios {wall[-1]:.3f} wall, "
            f"{cpu[-1]:.3f} processor",
            flush=True,
        )
    print(
        f"byhand   {precision}, by hand / run: {median_line('wall', wall)}, "
        f"{median_line('processor', cpu)}"
    )


def bench_threads(rounds):
    ratios, apart, together, busy = [], [], [], []
    for _ in range(rounds):
        sequential = seconds(lambda: (chainsim.run(PROGRAM), chainsim.run(PROGRAM)))

        def side_by_side():
            threads = [threading.Thread(target=chainsim.run, args=(PROGRAM,)) for _ in range(2)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()

        cpu = time.process_time()
        parallel = seconds(side_by_side)
        # Processor time over wall time: above 1 only if both threads ran at once.
        busy.append((time.process_time() - cpu) / parallel)
        apart.append(sequential)
        together.append(parallel)
        ratios.append(parallel / sequential)
        print(
            f"  threads: one after the other {sequential:.3f} s, side by side {parallel:.3f} s "
            f"({busy[-1]:.2f} processors busy), ratio {parallel / sequential:.3f}",
            flush=True,
        )
    print(
        f"threads  one after the other median {statistics.median(apart):.3f} s, side by side "
        f"median {statistics.median(together):.3f} s ({statistics.median(busy):.2f} processors "
        f"busy), median ratio {statistics.median(ratios):.3f} "
        f"(ratios {min(ratios):.3f} to {max(ratios):.3f})"
    )


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--only", action="append", choices=("run", "step", "byhand", "threads"))
    parser.add_argument("--cpu", type=int, help="pin run and step to this processor")
    build = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build")
    parser.add_argument("--chainsim", default=os.path.join(build, "chainsim"))
    arguments = parser.parse_args()
    chosen = arguments.only or ["run", "step", "byhand", "threads"]
    print(f"load average before: {os.getloadavg()[0]:.2f}, processors: {os.cpu_count()}")
    every_processor = os.sched_getaffinity(0)
    if arguments.cpu is not None:
        os.sched_setaffinity(0, {arguments.cpu})
        print(f"run and step pinned to processor {arguments.cpu}")
    if "run" in chosen:
        bench_run(arguments.rounds, arguments.chainsim)
    for precision in ("exact", "double"):
        if "step" in chosen:
            bench_step(arguments.rounds, precision)
        if "byhand" in chosen:
            bench_by_hand(arguments.rounds, precision)
    os.sched_setaffinity(0, every_processor)
    if "threads" in chosen:
        bench_threads(arguments.rounds)
    print(f"load average after: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
