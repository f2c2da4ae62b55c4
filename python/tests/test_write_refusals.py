"""Writes the package refuses where the library's C calls refuse them: a table
another user planted in a sticky folder, a record that would turn a plain
table headed, more records than record numbers address, and a table removed
while Table.open(write=True) was asking about it."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Iterator

import pytest

import strbank
from conftest import headed

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def plain(texts: list[bytes]) -> bytes:
    return b"".join(t.ljust(strbank.PLAIN_RECORD_LENGTH, b"\0") for t in texts)


# ---- FF FF at the start of a plain table


def test_set_refuses_a_record_that_would_turn_a_plain_table_headed(tmp_path: Path) -> None:
    path = tmp_path / "menu.tbl"
    data = plain([b"First entry", b"Second entry"])
    path.write_bytes(data)
    for options in ({}, {"truncate": True}, {"expect": b"First entry"}):
        with pytest.raises(strbank.Error) as caught:
            strbank.set(path, 1, b"\xff\xffFile", **options)
        assert caught.value.errno == strbank.READS_AS_HEADED, options
        assert "FF FF" in caught.value.strerror
        assert path.read_bytes() == data
    # Elsewhere the bytes are a text's own.
    assert strbank.set(path, 2, b"\xff\xffSave")
    assert strbank.get(path, 2) == b"\xff\xffSave"


def test_replace_refuses_a_plain_table_that_begins_ff_ff(tmp_path: Path) -> None:
    path = tmp_path / "t.tbl"
    data = headed(4, [b"old"])
    path.write_bytes(data)
    with strbank.Table.open(path, write=True) as table:
        with pytest.raises(strbank.Error) as caught:
            table.replace([b"\xff\xffFile"], layout="plain")
    assert caught.value.errno == strbank.READS_AS_HEADED
    assert path.read_bytes() == data


# ---- More records than record numbers address


def test_replace_refuses_more_records_than_a_table_holds(tmp_path: Path) -> None:
    path = tmp_path / "t.tbl"
    data = headed(4, [b"old"])
    path.write_bytes(data)
    with strbank.Table.open(path, write=True) as table:
        with pytest.raises(strbank.Error) as caught:
            table.replace([b"x"] * (strbank.MAX_RECORDS + 1), record_length=1)
    assert caught.value.errno == strbank.TOO_MANY_RECORDS
    assert path.read_bytes() == data
    # A full table is still a table.
    with strbank.Table.open(path, write=True) as table:
        table.replace([b"x"] * strbank.MAX_RECORDS, record_length=1)
    assert path.read_bytes() == bytes([0xFF, 0xFF, 1]) + b"x" * strbank.MAX_RECORDS


# ---- A table removed while the open asks about it


OPEN_FOR_WRITING = """
import sys, strbank
print("ready", flush=True)
try:
    table = strbank.Table.open(sys.argv[1], write=True, wait=0)
except FileNotFoundError as e:
    print("missing", e.errno)
else:
    print("opened", table.record_count)
"""


def test_a_table_removed_during_the_open_is_not_made_again(tmp_path: Path) -> None:
    strace = shutil.which("strace")
    if strace is None:
        pytest.skip("strace is not installed here")
    if subprocess.run([strace, "-o", os.devnull, "true"]).returncode != 0:
        pytest.skip("strace cannot trace here")
    path = tmp_path / "t.tbl"
    path.write_bytes(headed(10, [b"hello"]))
    # access() on the table is held back after it answered, and the table
    # removed meanwhile: what follows must find no table.
    child = subprocess.Popen(
        [strace, "-f", "-qq", "-o", os.devnull, "-P", str(path), "-e", "trace=access",
         "-e", "inject=access:delay_exit=1000000", sys.executable, "-c", OPEN_FOR_WRITING,
         str(path)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"),
    )
    assert child.stdout is not None
    assert child.stdout.readline() == "ready\n"
    time.sleep(0.3)
    path.unlink()
    out, errors = child.communicate(timeout=60)
    assert child.returncode == 0, errors
    assert out == "missing 2\n"
    assert not path.exists()


def test_a_table_removed_while_its_sticky_check_looks_is_not_made_again(
    tmp_path: Path,
) -> None:
    strace = shutil.which("strace")
    if strace is None:
        pytest.skip("strace is not installed here")
    if subprocess.run([strace, "-o", os.devnull, "true"]).returncode != 0:
        pytest.skip("strace cannot trace here")
    path = tmp_path / "t.tbl"
    command = [sys.executable, "-c", OPEN_FOR_WRITING, str(path)]
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
    # A first run finds the check's look at the table's name, the first one
    # made once the table is held; the second holds that look back after it
    # answered, and the table is removed meanwhile.
    path.write_bytes(headed(10, [b"hello"]))
    dry = tmp_path / "dry.trace"
    subprocess.run([strace, "-qq", "-o", str(dry), "-e", "trace=newfstatat,fcntl", *command],
                   env=env, check=True, capture_output=True)
    held = False
    looks = 0
    index = 0
    for line in dry.read_text().splitlines():
        held = held or "F_OFD_SETLK" in line or "F_SETLK" in line
        if line.startswith("newfstatat("):
            looks += 1
            named = '"t.tbl"' in line or f'"{path}"' in line
            if held and named and "AT_SYMLINK_NOFOLLOW" in line:
                index = looks
                break
    if index == 0:
        pytest.skip("the open looks at no name once the table is held")
    child = subprocess.Popen(
        [strace, "-qq", "-o", os.devnull, "-e", "trace=newfstatat",
         "-e", f"inject=newfstatat:delay_exit=1000000:when={index}", *command],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env=env,
    )
    assert child.stdout is not None
    assert child.stdout.readline() == "ready\n"
    time.sleep(0.5)
    path.unlink()
    out, errors = child.communicate(timeout=60)
    assert child.returncode == 0, errors
    # Removed once asked, the table may be held and written as it goes; but
    # nothing is made under its name.
    assert out in ("missing 2\n", "opened 1\n"), out
    assert not path.exists()


# ---- A table another user planted in a sticky folder


@pytest.fixture
def protected_regular() -> Iterator[None]:
    """fs.protected_regular at 1 for the test, put back however it ends."""
    setting = Path("/proc/sys/fs/protected_regular")
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        pytest.skip("needs root and setpriv to act as a second user")
    try:
        old = setting.read_text()
        setting.write_text("1\n")
    except OSError as e:
        pytest.skip(f"cannot set fs.protected_regular: {e}")
    try:
        yield
    finally:
        setting.write_text(old)


@pytest.fixture
def sticky_dir() -> Iterator[Path]:
    # pytest's own scratch directory is private to root.
    path = Path(tempfile.mkdtemp(prefix="strbank-sticky-"))
    try:
        path.chmod(0o1777)
        yield path
    finally:
        shutil.rmtree(path)


def test_set_is_refused_a_table_another_user_planted_in_a_sticky_folder(
    protected_regular: None, sticky_dir: Path
) -> None:
    planted = sticky_dir / "keys.tbl"
    subprocess.run(
        NOBODY + ["sh", "-c", 'printf "\\377\\377\\012planted" > "$1" && chmod 666 "$1"', "sh",
                  str(planted)],
        check=True,
    )
    try:
        with open(planted, "ab"):
            pass
    except PermissionError:
        pass
    else:
        pytest.skip("the kernel lets root write the planted file in spite of the setting")
    data = planted.read_bytes()
    for options in ({}, {"create": True}, {"expect": b"planted"}):
        with pytest.raises(PermissionError):
            strbank.set(planted, 1, b"SECRET", **options)
        assert planted.read_bytes() == data, options
    with pytest.raises(PermissionError):
        strbank.Table.open(planted, write=True)
    assert planted.read_bytes() == data
