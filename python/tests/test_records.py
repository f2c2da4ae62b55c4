"""One record by path: strbank.get and strbank.set through the store."""

from __future__ import annotations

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
    with pytest.raises(strbank.Error) as caught:
        strbank.set(path, 3, b"c", append=False)
    assert caught.value.errno == strbank.NO_RECORD
    assert strbank.set(path, 3, b"c")
    assert path.read_bytes() == headed(4, [b"a", b"", b"c"])
    with pytest.raises(strbank.Error) as caught:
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
