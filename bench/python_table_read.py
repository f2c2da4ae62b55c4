"""The Python side of the package's figure: strbank.Table.open and records
of one table, timed inside the interpreter over many rounds (its start not
counted). Prints the median of the rounds in milliseconds, the number of
records, the median of the floor beside it: one bytes.split of the same
texts, held in one bytes object, into the same list of bytes (what no binding
can go below, since the list of bytes must be made), and the median of the
same texts read by hand (the file read whole, each record cut at its first
NUL), as a user without the package would.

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
    times, floor, by_hand = [], [], []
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
        began = time.perf_counter()
        records = read_by_hand(path)
        by_hand.append((time.perf_counter() - began) * 1000)
        del records
    print(
        "%.4f %d %.4f %.4f"
        % (
            statistics.median_low(times),
            count,
            statistics.median_low(floor),
            statistics.median_low(by_hand),
        )
    )


def read_by_hand(path: str) -> list:
    """The texts of a headed table as a user would read them without the
    package: the whole file, then each record up to its first NUL (no
    sharing mode, no checks)."""
    with open(path, "rb") as table:
        data = table.read()
    length = data[2]
    return [data[i : i + length].split(b"\0", 1)[0] for i in range(3, len(data), length)]


main()
