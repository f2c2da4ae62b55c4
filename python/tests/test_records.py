"""One record by path: strbank.get and strbank.set through the store."""

from __future__ import annotations

import errno
import os
from pathlib import Path

import pytest

import strbank
from conftest import export, header, headed


def test_set_then_get(tmp_path: Path, text_exe: str) -> None:
    path = tmp_path / "t.tbl"
    path.write_bytes(headed(8, [b"one", b"two"]))
    assert strbank.set(path, 2, b"2\t\xff")
    assert strbank.get(path, 2) == b"2\t\xff"
    assert path.read_bytes() == headed(8, [b"one", b"2\t\xff"])
    assert b'2 "2\\t\\xff"' in export(text_exe, path)


def test_set_with_expect_writes_only_over_the_text_expected(tmp_path: Path) -> None:
    path = tmp_path / "t.tbl"
    path.write_bytes(headed(8, [b"old"]))
    assert strbank.set(path, 1, b"other", expect=b"not it") is False
    assert strbank.get(path, 1) == b"old"
    assert strbank.set(path, 1, b"new", expect=b"old") is True
    assert strbank.get(path, 1) == b"new"


def test_a_text_too_long_is_refused_unless_cut(tmp_path: Path) -> None:
    path = tmp_path / "t.tbl"
    path.write_bytes(headed(4, [b"a"]))
    with pytest.raises(strbank.Error) as caught:
        strbank.set(path, 1, b"abcd")
    assert caught.value.errno == strbank.TEXT_TOO_LONG
    assert strbank.get(path, 1) == b"a"
    assert strbank.set(path, 1, b"abcd", truncate=True)
    assert strbank.get(path, 1) == b"abc"


def test_a_number_beyond_the_count_appends_unless_refused(tmp_path: Path) -> None:
    path = tmp_path / "t.tbl"
    path.write_bytes(headed(4, [b"a"]))
    with pytest.raises(strbank.NoRecordError) as caught:
        strbank.set(path, 3, b"c", append=False)
    assert caught.value.errno == strbank.NO_RECORD
    assert strbank.set(path, 3, b"c")
    assert path.read_bytes() == headed(4, [b"a", b"", b"c"])
    with pytest.raises(IndexError) as caught:
        strbank.get(path, 4)
    assert caught.value.errno == strbank.NO_RECORD


def test_a_missing_table_is_created_only_when_asked(tmp_path: Path) -> None:
    path = tmp_path / "new.tbl"
    with pytest.raises(strbank.TableNotFoundError):
        strbank.set(path, 1, b"x")
    with pytest.raises(FileNotFoundError):
        strbank.get(path, 1)
    assert strbank.set(path, 1, b"x", create=True)
    assert path.read_bytes() == header(100) + b"x".ljust(100, b"\0")


@pytest.mark.parametrize(
    "number", [0, -1, strbank.MAX_RECORDS + 1, 2**31, 2**32 + 1, -(2**32) + 1, 2**64 + 2]
)
def test_a_number_outside_the_records_is_refused_and_nothing_written(
    tmp_path: Path, number: int
) -> None:
    # Not wrapped into another record's number on its way into the library.
    path = tmp_path / "t.tbl"
    data = headed(8, [b"one", b"two"])
    path.write_bytes(data)
    with pytest.raises(strbank.InvalidArgumentError) as caught:
        strbank.set(path, number, b"x")
    assert caught.value.errno == errno.EINVAL
    with pytest.raises(ValueError) as caught:
        strbank.get(path, number)
    assert caught.value.errno == errno.EINVAL
    assert path.read_bytes() == data


@pytest.mark.parametrize(
    "call",
    [
        lambda path: strbank.Table.open(path, write=True).close(),
        lambda path: strbank.get(path, 1),
        lambda path: strbank.set(path, 1, b"x"),
        lambda path: strbank.set(path, 1, b"x", create=True),
    ],
)
def test_a_path_with_a_nul_byte_is_refused_as_python_refuses_it(tmp_path: Path, call) -> None:
    # Cut at the NUL, the path would name another file.
    path = tmp_path / "t.tbl"
    data = headed(8, [b"one"])
    path.write_bytes(data)
    for given in (str(path) + "\0.new", os.fsencode(path) + b"\0.new"):
        with pytest.raises(strbank.InvalidArgumentError):
            call(given)
    assert path.read_bytes() == data
    assert sorted(p.name for p in tmp_path.iterdir()) == ["t.tbl"]


@pytest.mark.parametrize(
    "text,options",
    [(42, {}), (b"x", {"expect": 0}), (b"x", {"expect": 3})],
)
def test_a_number_given_for_a_text_is_refused_and_nothing_written(
    tmp_path: Path, text, options
) -> None:
    # bytes(42) would be 42 NUL bytes: the record blanked, or a blank one
    # expected.
    path = tmp_path / "t.tbl"
    data = headed(8, [b"one", b""])
    path.write_bytes(data)
    for number in (1, 2):
        with pytest.raises(strbank.ArgumentTypeError):
            strbank.set(path, number, text, **options)
    assert path.read_bytes() == data


def test_import_star_replaces_no_built_in() -> None:
    # It replaced the built-in set: set([1, 2]) then asked for a path.
    import builtins

    names: dict = {}
    exec("from strbank import *", names)
    assert not (set(names) - {"__builtins__"}) & set(dir(builtins))
    assert names["Table"] is strbank.Table
    exec("x = set([1, 2])", names)
    assert names["x"] == {1, 2}
