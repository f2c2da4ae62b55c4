"""The Python side of the package's figure: strbank.Table.open and records
of one table, timed inside the interpreter over many rounds (its start not
counted). Prints the median of the rounds in milliseconds.

    python3 bench/python_table_read.py TABLE ROUNDS
"""

import statistics
import sys
import time

import strbank


def main() -> None:
    path, rounds = sys.argv[1], max(1, int(sys.argv[2]))
    times = []
    count = 0
    for _ in range(rounds):
        began = time.perf_counter()
        with strbank.Table.open(path) as table:
            records = table.records
        times.append((time.perf_counter() - began) * 1000)
        count = len(records)
        # Let go of the round's result before the next, as the C++ side does.
        del records, table
    print("%.4f %d" % (statistics.median_low(times), count))


main()
