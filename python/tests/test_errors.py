"""Errors: which class each failure raises, with its errno, filename and the
library's reason in the words strbank-text prints, and a busy table given
up after the wait asked for."""

from __future__ import annotations

import errno
import io
import math
import os
import subprocess
import sys
import time
from pathlib import Path

import pytest

import strbank
from conftest import export, header, headed


def test_a_missing_table_is_a_file_not_found_error(tmp_path: Path) -> None:
    path = tmp_path / "missing.tbl"
    with pytest.raises(FileNotFoundError) as caught:
        strbank.Table.open(path)
    e = caught.value
    assert isinstance(e, strbank.Error) and isinstance(e, OSError)
    assert isinstance(e, strbank.TableNotFoundError)
    assert e.errno == errno.ENOENT
    assert e.filename == str(path)
    assert os.strerror(errno.ENOENT) in e.strerror


def said_by_strbank_text(text_exe: str, path: Path, *command: str) -> str:
    """What strbank-text says after the table's name when COMMAND refuses it."""
    done = subprocess.run([text_exe, *command], capture_output=True, text=True)
    assert done.returncode != 0, done.stdout
    prefix = f"strbank-text: {path}: "
    assert done.stderr.startswith(prefix), done.stderr
    return done.stderr[len(prefix) :].rstrip("\n")


def test_the_reason_is_in_the_words_strbank_text_prints(tmp_path: Path, text_exe: str) -> None:
    # A missing table, a directory, and a table with two hard links, which
    # Python told as "[Errno 31] Too many links" alone.
    missing = tmp_path / "missing.tbl"
    with pytest.raises(strbank.Error) as caught:
        strbank.Table.open(str(missing))
    assert caught.value.strerror == said_by_strbank_text(text_exe, missing, "export", str(missing))

    folder = tmp_path / "folder.tbl"
    folder.mkdir()
    with pytest.raises(strbank.Error) as caught:
        strbank.Table.open(str(folder))
    assert caught.value.strerror == said_by_strbank_text(text_exe, folder, "export", str(folder))

    linked = tmp_path / "menu.tbl"
    linked.write_bytes(headed(8, [b"File", b"Edit"]))
    os.link(linked, tmp_path / "other.tbl")
    text = tmp_path / "menu.txt"
    text.write_bytes(export(text_exe, linked))
    with pytest.raises(strbank.Error) as caught:
        strbank.Table.open(str(linked), write=True)
    said = said_by_strbank_text(text_exe, linked, "import", str(linked), str(text))
    assert said.startswith("the table has 2 hard links; replacing it would split them")
    assert caught.value.strerror == said
    assert caught.value.errno == errno.EMLINK
    assert said in str(caught.value)


TABLE = headed(8, [b"one", b"two"])


@pytest.mark.parametrize(
    "call, kinds, code",
    [
        (lambda p: strbank.get(p, 0), (strbank.InvalidArgumentError, ValueError), errno.EINVAL),
        (lambda p: strbank.set(p, 32769, b"x"), (strbank.InvalidArgumentError, ValueError), errno.EINVAL),
        (lambda p: strbank.get(p, 3), (strbank.NoRecordError, IndexError), strbank.NO_RECORD),
        (
            lambda p: strbank.set(p, 3, b"x", append=False),
            (strbank.NoRecordError, IndexError),
            strbank.NO_RECORD,
        ),
        (
            lambda p: strbank.set(p, 1, b"x" * 8),
            (strbank.InvalidArgumentError, ValueError),
            strbank.TEXT_TOO_LONG,
        ),
        (lambda p: strbank.get(p, "1"), (strbank.ArgumentTypeError, TypeError), errno.EINVAL),
        (lambda p: strbank.get(p, 1.0), (strbank.ArgumentTypeError, TypeError), errno.EINVAL),
        (lambda p: strbank.set(p, 1, "text"), (strbank.ArgumentTypeError, TypeError), errno.EINVAL),
        (lambda p: strbank.get(42, 1), (strbank.ArgumentTypeError, TypeError), errno.EINVAL),
        (lambda p: strbank.get(p, 1, wait=10**400), (strbank.InvalidArgumentError, ValueError), errno.EINVAL),
        (
            lambda p: strbank.Table.open(p).replace([b"x"]),
            (strbank.UnsupportedOperation, io.UnsupportedOperation),
            errno.EBADF,
        ),
        (
            lambda p: strbank.Table.open(p, write=True).replace([b"x"] * 3, layout="sideways"),
            (strbank.InvalidArgumentError, ValueError),
            errno.EINVAL,
        ),
    ],
    ids=[
        "record 0",
        "record 32769",
        "record past the end",
        "no append past the end",
        "text too long",
        "number as str",
        "number as float",
        "text as str",
        "path as int",
        "wait beyond any float",
        "replace read only",
        "unknown layout",
    ],
)
def test_each_failure_is_the_builtin_a_python_user_catches_and_a_strbank_error(
    tmp_path: Path, call, kinds, code
) -> None:
    path = tmp_path / "t.tbl"
    path.write_bytes(TABLE)
    with pytest.raises(strbank.Error) as caught:
        call(path)
    e = caught.value
    assert isinstance(e, kinds), type(e).__mro__
    assert e.errno == code
    assert e.strerror, "a failure without words"
    assert path.read_bytes() == TABLE


@pytest.mark.parametrize(
    "make,code,also",
    [
        (lambda p: p.write_bytes(header(0) + b"abc"), strbank.NOT_A_TABLE, None),
        (lambda p: os.mkfifo(p), strbank.NOT_REGULAR_FILE, None),
        (lambda p: p.mkdir(), errno.EISDIR, IsADirectoryError),
    ],
    ids=["records of length 0", "fifo", "directory"],
)
def test_what_is_no_table(tmp_path: Path, make, code, also) -> None:
    path = tmp_path / "t.tbl"
    make(path)
    with pytest.raises(strbank.NotATableError) as caught:
        strbank.Table.open(path)
    assert caught.value.errno == code
    assert caught.value.filename == str(path)
    if also is not None:
        assert isinstance(caught.value, also)


def test_errors_say_what_and_where(tmp_path: Path) -> None:
    path = tmp_path / "t.tbl"
    path.write_bytes(header(0))
    with pytest.raises(strbank.Error) as caught:
        strbank.Table.open(path)
    assert "length 0" in str(caught.value) and str(path) in str(caught.value)


def test_a_busy_table_is_given_up_after_the_wait(tmp_path: Path, holder_exe: str) -> None:
    path = tmp_path / "held.tbl"
    path.write_bytes(headed(4, [b"a"]))
    # Held deny-all (read/write) until a line reaches the holder.
    holder = subprocess.Popen(
        [holder_exe, "sh", str(path), "0x8004", "0x180"],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        text=True,
    )
    try:
        assert holder.stdout is not None and holder.stdout.readline().startswith("held")
        for wait in (0, 0.4, 1.2):
            began = time.monotonic()
            with pytest.raises(strbank.BusyError) as caught:
                strbank.Table.open(path, wait=wait)
            waited = time.monotonic() - began
            assert caught.value.errno == strbank.BUSY
            assert caught.value.filename == str(path)
            assert waited >= wait
        with pytest.raises(strbank.BusyError):
            strbank.get(path, 1, wait=0.2)
        with pytest.raises(strbank.BusyError):
            strbank.set(path, 1, b"b", wait=0.2)
    finally:
        holder.communicate("\n", timeout=10)
    # Let go, the same calls succeed.
    assert strbank.get(path, 1, wait=0) == b"a"


def test_a_table_that_is_let_go_during_the_wait_is_opened(tmp_path: Path, holder_exe: str) -> None:
    path = tmp_path / "held.tbl"
    path.write_bytes(headed(4, [b"a"]))
    holder = subprocess.Popen(
        ["/bin/sh", "-c", f'(sleep 1; echo) | "{holder_exe}" sh "{path}" 0x8004 0x180'],
        stdout=subprocess.PIPE,
        text=True,
    )
    try:
        assert holder.stdout is not None and holder.stdout.readline().startswith("held")
        with strbank.Table.open(path, wait=20) as table:
            assert table.records == [b"a"]
    finally:
        holder.wait(timeout=20)


# NaN passed "wait < 0" and then "now >= deadline" never came: a busy
# table was retried for ever. Every wait that --wait refuses is refused.
WAITS = [0, 0.5, 86400, 86400.0, math.nan, math.inf, -math.inf, -1, -0.001, 86400.001, 1e300]


@pytest.mark.parametrize("wait", WAITS, ids=[repr(w) for w in WAITS])
def test_a_wait_is_taken_as_strbank_text_takes_it(tmp_path: Path, holder_exe: str, text_exe: str, wait) -> None:
    path = tmp_path / "held.tbl"
    path.write_bytes(headed(4, [b"a"]))
    # strbank-text refuses a wait before it looks for the table (exit 2).
    said = subprocess.run(
        [text_exe, "get", "--wait", repr(wait), str(tmp_path / "missing.tbl"), "1"], capture_output=True
    )
    taken = said.returncode != 2
    if taken:
        strbank.get(path, 1, wait=wait)
        return
    # Refused before any attempt, even on a table held the whole time; a
    # child process, so that a wait retried for ever fails the test.
    holder = subprocess.Popen(
        [holder_exe, "sh", str(path), "0x8004", "0x180"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True
    )
    try:
        assert holder.stdout is not None and holder.stdout.readline().startswith("held")
        probe = """
import strbank, sys
path, wait = sys.argv[1], float(sys.argv[2])
for call in (lambda: strbank.get(path, 1, wait=wait),
             lambda: strbank.set(path, 1, b"b", wait=wait),
             lambda: strbank.Table.open(path, wait=wait)):
    try:
        call()
    except strbank.InvalidArgumentError as e:
        assert isinstance(e, ValueError) and "0 to 86400" in e.strerror, e
    else:
        sys.exit("taken")
"""
        done = subprocess.run(
            [sys.executable, "-c", probe, str(path), repr(wait)], capture_output=True, text=True, timeout=60
        )
        assert done.returncode == 0, done.stderr
    finally:
        holder.communicate("\n", timeout=10)
    assert path.read_bytes() == headed(4, [b"a"])


@pytest.mark.parametrize("wait", ["1", b"1", [1]])
def test_a_wait_that_is_no_number_is_a_type_error(tmp_path: Path, wait) -> None:
    path = tmp_path / "t.tbl"
    path.write_bytes(TABLE)
    with pytest.raises(strbank.ArgumentTypeError):
        strbank.get(path, 1, wait=wait)
    with pytest.raises(TypeError):
        strbank.Table.open(path, wait=wait)
