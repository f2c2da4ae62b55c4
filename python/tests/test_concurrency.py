"""Several writers on one table: two Python processes (one writing records
in place, one replacing the whole table under its deny-all hold), strbank -M
beside them, and threads of one process. No record may be lost."""

from __future__ import annotations

import os
import subprocess
import sys
import threading
from pathlib import Path
from typing import List

import pytest

import strbank
from conftest import headed

# Each worker writes its own records; the whole-table one reads, changes one
# record and replaces the table while it holds it, so a write in place that
# came in between would be lost if the hold let anyone in.
IN_PLACE = """
import sys, strbank
path, first, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for n in range(first, last + 1):
    assert strbank.set(path, n, b"set %d" % n, wait=30)
"""
WHOLE = """
import sys, strbank
path, first, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for n in range(first, last + 1):
    with strbank.Table.open(path, write=True, wait=30) as table:
        records = table.full_records
        records[n - 1] = b"whole %d" % n
        table.replace(records)
"""


def start(script: str, path: Path, first: int, last: int) -> subprocess.Popen:
    return subprocess.Popen([sys.executable, "-c", script, str(path), str(first), str(last)], env=os.environ)


def test_two_python_processes_and_strbank_lose_no_record(tmp_path: Path, strbank_exe: str) -> None:
    path = tmp_path / "shared.tbl"
    path.write_bytes(headed(32, [b""] * 90))
    workers = [start(IN_PLACE, path, 1, 30), start(WHOLE, path, 31, 60)]
    for n in range(61, 71):
        done = subprocess.run(
            [strbank_exe, str(path), "-M%d" % n, "-L%d" % n],
            input=b"strbank %d\ny\n" % n,
            capture_output=True,
            cwd=tmp_path,
        )
        assert b'String #%d: "strbank %d"' % (n, n) in done.stdout, done.stdout
    for worker in workers:
        assert worker.wait(timeout=120) == 0
    expected = (
        [b"set %d" % n for n in range(1, 31)]
        + [b"whole %d" % n for n in range(31, 61)]
        + [b"strbank %d" % n for n in range(61, 71)]
        + [b""] * 20
    )
    with strbank.Table.open(path) as table:
        assert table.records == expected


def test_threads_of_one_process_lose_no_record(tmp_path: Path) -> None:
    path = tmp_path / "threads.tbl"
    path.write_bytes(headed(16, [b""] * 80))
    errors: list = []

    def writer(first: int) -> None:
        try:
            for n in range(first, first + 10):
                assert strbank.set(path, n, b"t%d" % n, wait=30)
                assert strbank.get(path, n, wait=30) == b"t%d" % n
                with strbank.Table.open(path, wait=30) as table:
                    assert table.records[n - 1] == b"t%d" % n
        except BaseException as error:  # reported by the main thread
            errors.append(error)

    threads = [threading.Thread(target=writer, args=(1 + 10 * i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []
    with strbank.Table.open(path) as table:
        assert table.records == [b"t%d" % n for n in range(1, 81)]


def test_a_thread_waiting_for_a_table_lets_the_thread_holding_it_go_on(tmp_path: Path) -> None:
    path = tmp_path / "t.tbl"
    path.write_bytes(headed(8, [b"old"]))
    held = threading.Event()
    # What the thread read, or what it raised: a failed assert inside a
    # thread never reaches pytest, so the checks are made here.
    seen: List[object] = []

    def reader() -> None:
        try:
            with strbank.Table.open(path):
                held.set()
                threading.Event().wait(0.3)
                # Needs the library again before it lets go.
                with strbank.Table.open(path, wait=0) as again:
                    seen.append(again.records)
        except BaseException as error:  # handed to the test's thread
            seen.append(error)
            held.set()

    thread = threading.Thread(target=reader)
    thread.start()
    assert held.wait(10)
    assert strbank.set(path, 1, b"new", wait=20)
    thread.join()
    assert seen == [[b"old"]]
    assert strbank.get(path, 1) == b"new"


def test_a_busy_table_is_retried_in_pauses_that_back_off_to_10_ms(
    tmp_path: Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    path = tmp_path / "t.tbl"
    path.write_bytes(headed(8, [b"old"]))
    pauses: List[float] = []
    sleep = strbank.time.sleep

    def recorded(seconds: float) -> None:
        pauses.append(seconds)
        sleep(seconds)

    monkeypatch.setattr(strbank.time, "sleep", recorded)
    with strbank.Table.open(path, write=True):
        with pytest.raises(strbank.BusyError):
            strbank.get(path, 1, wait=1)
    # Each pause between half and the whole of a ceiling doubling from 50 us
    # to 10 ms; the last cut to the end of the wait.
    assert len(pauses) > 20
    ceiling = 50e-6
    for pause in pauses[:-1]:
        assert ceiling / 2 <= pause <= ceiling
        ceiling = min(ceiling * 2, 0.01)
    assert pauses[-1] <= 0.01
    assert sum(pauses) <= 1
    capped = pauses[12:-1]
    assert min(capped) < 0.006 and max(capped) > 0.009, "the pauses are drawn, not all alike"
