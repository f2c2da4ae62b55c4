"""Sub-interpreters of one process share the library, its sharing layer and
its handles, as threads do: the package's calls from two interpreters at
once must be serialised by a lock that both see. Two interpreters in two
threads, each writing and reading its own table, as the fault was found
("Illegal seek", then a table left held until the process ended)."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

interpreters = None
for name in ("_interpreters", "_xxsubinterpreters"):
    try:
        interpreters = __import__(name)
        break
    except ImportError:
        pass

pytestmark = pytest.mark.skipif(
    interpreters is None, reason=f"Python {sys.version.split()[0]} has no sub-interpreters module"
)

# Runs in each sub-interpreter: its own import of the package, its own table.
WORKER = """
import strbank
path = {path!r}
failures = []
try:
    for n in range({calls}):
        number = 1 + n % 4
        try:
            strbank.set(path, number, b"x%d" % n, wait=0)
            got = strbank.get(path, number, wait=0)
            if got != b"x%d" % n:
                failures.append("record %d read back %r" % (number, got))
        except Exception as error:
            failures.append(repr(error))
    report = "%d %r" % (len(failures), failures[:3])
except BaseException as error:
    report = "import: " + repr(error)
with open(path + ".report", "w") as out:
    out.write(report)
"""

# The parent process: two interpreters, two threads, then the tables checked
# free for any other program.
PARENT = """
import sys, threading
import {module} as interpreters
paths, calls = sys.argv[1:3], int(sys.argv[3])
worker = sys.argv[4]

def new_interpreter():
    # The legacy configuration, which lets an extension module such as
    # ctypes load; newer Pythons make isolated ones by default.
    for args, kwargs in (((), {{"isolated": False}}), (("legacy",), {{}}), ((), {{}})):
        try:
            return interpreters.create(*args, **kwargs)
        except (TypeError, ValueError):
            continue
    raise RuntimeError("no sub-interpreter")

run = getattr(interpreters, "run_string", None) or getattr(interpreters, "exec")

def work(path):
    interpreter = new_interpreter()
    try:
        run(interpreter, worker.format(path=path, calls=calls))
    finally:
        interpreters.destroy(interpreter)

threads = [threading.Thread(target=work, args=(path,)) for path in paths]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
"""


def test_two_interpreters_in_two_threads_share_the_library_safely(tmp_path: Path) -> None:
    from conftest import headed

    paths = [tmp_path / "first.tbl", tmp_path / "second.tbl"]
    for path in paths:
        path.write_bytes(headed(16, [b""] * 4))
    assert interpreters is not None
    done = subprocess.run(
        [sys.executable, "-c", PARENT.format(module=interpreters.__name__)]
        + [str(p) for p in paths]
        + ["1000", WORKER],
        capture_output=True,
        text=True,
        timeout=120,
        env=os.environ,
    )
    assert done.returncode == 0, done.stderr
    for path in paths:
        report = Path(str(path) + ".report").read_text()
        if report.startswith("import: ") and "subinterpreter" in report:
            pytest.skip(f"the package cannot be imported in a sub-interpreter here: {report}")
        assert report == "0 []", f"{path.name}: {report}"
    import strbank

    # Nothing is left holding either table.
    for path in paths:
        with strbank.Table.open(path, write=True, wait=0) as table:
            assert table.records == [b"x%d" % n for n in range(996, 1000)]
