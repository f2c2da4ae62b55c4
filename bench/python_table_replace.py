"""The Python side of replacing a full table: strbank.Table.open with write
and replace of the table's texts, against what a user would write by hand
without the package (the texts padded to the record length, written to a
new file, flushed and renamed over the table), timed inside the interpreter
over many rounds, the two alternating, each on a copy of TABLE of its own
beside it. Prints the two medians in milliseconds.

    python3 bench/python_table_replace.py TABLE ROUNDS
"""

import os
import shutil
import statistics
import sys
import time

import strbank


def replace_by_hand(path: str, texts: list, length: int) -> None:
    data = b"\xff\xff" + bytes([length]) + b"".join(t.ljust(length, b"\0") for t in texts)
    new = path + ".new"
    with open(new, "wb") as out:
        out.write(data)
        out.flush()
        os.fsync(out.fileno())
    os.replace(new, path)


def main() -> None:
    path, rounds = sys.argv[1], max(1, int(sys.argv[2]))
    with strbank.Table.open(path) as table:
        texts, length = table.records, table.record_length
    ours, theirs = path + ".package", path + ".by-hand"
    shutil.copyfile(path, ours)
    shutil.copyfile(path, theirs)
    package, by_hand = [], []
    for round in range(rounds):
        for side in (round % 2, 1 - round % 2):
            began = time.perf_counter()
            if side:
                with strbank.Table.open(ours, write=True) as table:
                    table.replace(texts)
                package.append((time.perf_counter() - began) * 1000)
            else:
                replace_by_hand(theirs, texts, length)
                by_hand.append((time.perf_counter() - began) * 1000)
    with open(ours, "rb") as a, open(theirs, "rb") as b:
        if a.read() != b.read():
            print("the two replacements differ", file=sys.stderr)
            sys.exit(1)
    os.remove(ours)
    os.remove(theirs)
    print("%.4f %.4f" % (statistics.median_low(package), statistics.median_low(by_hand)))


main()
