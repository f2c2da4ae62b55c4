"""Errors: which class each failure raises, with its errno and filename, and
a busy table given up after the wait asked for."""

from __future__ import annotations

import errno
import os
import subprocess
import time
from pathlib import Path

import pytest

import strbank
from conftest import header, headed


def test_a_missing_table_is_a_file_not_found_error(tmp_path: Path) -> None:
    path = tmp_path / "missing.tbl"
    with pytest.raises(FileNotFoundError) as caught:
        strbank.Table.open(path)
    e = caught.value
    assert isinstance(e, strbank.Error) and isinstance(e, OSError)
    assert isinstance(e, strbank.TableNotFoundError)
    assert e.errno == errno.ENOENT
    assert e.filename == str(path)
    assert e.strerror == os.strerror(errno.ENOENT)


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


def test_wait_must_not_be_negative(tmp_path: Path) -> None:
    with pytest.raises(ValueError):
        strbank.Table.open(tmp_path / "t.tbl", wait=-1)
