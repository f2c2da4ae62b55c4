"""The Python side of the package's figure: strbank.Table.open and records
of one table, timed inside the interpreter over many rounds (its start not
counted). Prints the median of the rounds in milliseconds, the number of
records, and the median of the floor beside it: one bytes.split of the same
texts, held in one bytes object, into the same list of bytes (what no binding
can go below, since the list of bytes must be made).

With a third operand, "floor", it times the floor alone and prints its
median: run under PYTHONMALLOC=malloc, it shows the floor without the page
faults of the interpreter's own allocator, which hands its arenas back to the
system as soon as they are empty.

    python3 bench/python_table_read.py TABLE ROUNDS [floor]
"""

import statistics
import sys
import time

import strbank


def main() -> None:
    path, rounds = sys.argv[1], max(1, int(sys.argv[2]))
    with strbank.Table.open(path) as table:
        joined = b"\0".join(table.records)
    if sys.argv[3:] == ["floor"]:
        floor = []
        for _ in range(rounds):
            began = time.perf_counter()
            records = joined.split(b"\0")
            floor.append((time.perf_counter() - began) * 1000)
            del records
        print("%.4f" % statistics.median_low(floor))
        return
    times, floor = [], []
    count = 0
    for _ in range(rounds):
        began = time.perf_counter()
        with strbank.Table.open(path) as table:
            records = table.records
        times.append((time.perf_counter() - began) * 1000)
        count = len(records)
        # Let go of the round's result before the next, as the C++ side does.
        del records, table
        began = time.perf_counter()
        records = joined.split(b"\0")
        floor.append((time.perf_counter() - began) * 1000)
        del records
    print("%.4f %d %.4f" % (statistics.median_low(times), count, statistics.median_low(floor)))


main()
