"""Whole tables: every odd table read and written back byte for byte, the
two forms replace() takes, and what it refuses."""

from __future__ import annotations

import array
import errno
import io
from pathlib import Path

import pytest

import strbank
from conftest import export, header, headed

PLAIN = strbank.PLAIN_RECORD_LENGTH


def plain(texts: list) -> bytes:
    return b"".join(t.ljust(PLAIN, b"\0") for t in texts)


# name, file bytes, layout, record length, texts, partial
ODD_TABLES = [
    ("empty headed", header(100), "headed", 100, [], b""),
    ("empty file", b"", "plain", PLAIN, [], b""),
    ("partial last record", headed(4, [b"abc", b"de"]) + b"xy", "headed", 4, [b"abc", b"de"], b"xy"),
    (
        "bytes after terminators",
        header(6) + b"ab\0cd\0" + b"\0\xff\x01\0zz",
        "headed",
        6,
        [b"ab", b""],
        b"",
    ),
    ("unterminated records", header(3) + b"abcdef", "headed", 3, [b"abc", b"def"], b""),
    ("records of one byte", header(1) + b"\0a\0", "headed", 1, [b"", b"a", b""], b""),
    ("longest records", headed(255, [b"x" * 254, b"y" * 255]), "headed", 255, [b"x" * 254, b"y" * 255], b""),
    ("plain", plain([b"one", b"two"]) + b"tail", "plain", PLAIN, [b"one", b"two"], b"tail"),
    (
        "full and empty records mixed",
        header(4) + b"abcd" + b"\0" * 4 + b"abcdabcd" + b"ab\0z" + b"abcd" + b"a\0\0\0" + b"xyz",
        "headed",
        4,
        [b"abcd", b"", b"abcd", b"abcd", b"ab", b"abcd", b"a"],
        b"xyz",
    ),
    (
        "plain with bytes after a terminator",
        plain([b"one"]) + b"two\0junk".ljust(PLAIN, b"\0") + plain([b""]),
        "plain",
        PLAIN,
        [b"one", b"two", b""],
        b"",
    ),
    ("high bytes", headed(8, [b"\x80\xfe\xff", b"\x1b[0m"]), "headed", 8, [b"\x80\xfe\xff", b"\x1b[0m"], b""),
]


@pytest.mark.parametrize("name,data,layout,length,texts,partial", ODD_TABLES, ids=[c[0] for c in ODD_TABLES])
def test_any_table_reads_and_writes_back_byte_for_byte(
    tmp_path: Path, text_exe: str, name, data, layout, length, texts, partial
) -> None:
    path = tmp_path / "t.tbl"
    path.write_bytes(data)
    before = export(text_exe, path)
    with strbank.Table.open(path, write=True) as table:
        assert (table.layout, table.record_length) == (layout, length)
        assert table.records == texts
        assert table.record_count == len(texts)
        assert table.partial == partial
        assert all(len(r) == length for r in table.full_records)
        assert b"".join(table.full_records) == table.data
        replaced = table.replace(table.full_records, partial=table.partial)
    assert replaced.durable
    assert path.read_bytes() == data
    assert export(text_exe, path) == before


@pytest.mark.parametrize("name,data,layout,length,texts,partial", ODD_TABLES, ids=[c[0] for c in ODD_TABLES])
def test_texts_first_and_records_first_read_the_same(
    tmp_path: Path, name, data, layout, length, texts, partial
) -> None:
    # The texts read first come from the library's texts call (the whole
    # records read with them only where bytes follow a terminator, else made
    # from the texts); the whole records read first come from its plain read
    # and give the texts. Both must show the file as it is, also once the
    # table is let go.
    path = tmp_path / "t.tbl"
    path.write_bytes(data)
    body = data[3:] if layout == "headed" else data
    whole = body[: len(body) - len(partial)]
    with strbank.Table.open(path) as texts_first:
        assert texts_first.records == texts
    with strbank.Table.open(path) as records_first:
        assert records_first.data == whole
    for table in (texts_first, records_first):
        assert table.closed
        assert table.records == texts
        assert table.data == whole
        assert table.full_records == [whole[i : i + length] for i in range(0, len(whole), length)]
        assert table.partial == partial
    with strbank.Table.open(path) as partial_first:
        assert partial_first.partial == partial
    assert partial_first.records == texts and partial_first.data == whole


def test_each_access_gives_a_list_of_its_own(tmp_path: Path) -> None:
    path = tmp_path / "t.tbl"
    path.write_bytes(headed(4, [b"a", b"b"]))
    with strbank.Table.open(path) as table:
        first = table.records
        first[0] = b"changed"
        first.append(b"more")
        assert table.records == [b"a", b"b"]
        full = table.full_records
        full.clear()
        assert table.full_records == [b"a\0\0\0", b"b\0\0\0"]


def test_texts_are_padded_and_full_records_kept(tmp_path: Path, text_exe: str) -> None:
    path = tmp_path / "t.tbl"
    path.write_bytes(header(6) + b"ab\0cd\0")
    with strbank.Table.open(path, write=True) as table:
        full = table.full_records[0]
        # A text shorter than a record, one that fills it, and a record's bytes.
        table.replace([b"x", b"abcdef", full])
    assert path.read_bytes() == header(6) + b"x\0\0\0\0\0" + b"abcdef" + b"ab\0cd\0"
    assert b'3 "ab" "cd"' in export(text_exe, path)


def test_the_texts_alone_give_the_same_table_where_nothing_follows_a_terminator(tmp_path: Path) -> None:
    path = tmp_path / "t.tbl"
    data = headed(10, [b"one", b"", b"three"])
    path.write_bytes(data)
    with strbank.Table.open(path, write=True) as table:
        table.replace(table.records)
    assert path.read_bytes() == data


def test_layout_and_record_length_change(tmp_path: Path) -> None:
    path = tmp_path / "t.tbl"
    path.write_bytes(headed(4, [b"abc"]))
    with strbank.Table.open(path, write=True) as table:
        table.replace([b"one"], layout="plain")
        # The object shows the table as written.
        assert (table.layout, table.record_length, table.records) == ("plain", PLAIN, [b"one"])
    assert path.read_bytes() == plain([b"one"])
    with strbank.Table.open(path, write=True) as table:
        table.replace(table.records, layout="headed", record_length=20)
    assert path.read_bytes() == headed(20, [b"one"])


def test_a_missing_table_is_created_only_when_asked(tmp_path: Path) -> None:
    path = tmp_path / "new.tbl"
    with pytest.raises(strbank.TableNotFoundError):
        strbank.Table.open(path, write=True)
    with strbank.Table.open(path, write=True, create=True) as table:
        assert not table.exists
        assert (table.layout, table.record_length, table.records) == ("headed", strbank.NEW_RECORD_LENGTH, [])
        table.replace([b"first"])
    assert path.read_bytes() == headed(100, [b"first"])


@pytest.mark.parametrize(
    "records,options",
    [
        ([b"x" * 5], {}),
        ([], {"layout": "plain", "record_length": 100}),
        ([], {"record_length": 0}),
        ([], {"record_length": 256}),
        ([], {"partial": b"abcd"}),
        ([], {"layout": "sideways"}),
        # Not wrapped into the length 4 on its way into the library.
        ([], {"record_length": 2**32 + 4}),
        ([], {"record_length": -(2**32) + 4}),
    ],
)
def test_contents_that_are_no_table_are_refused_and_the_table_kept(tmp_path: Path, records, options) -> None:
    path = tmp_path / "t.tbl"
    data = headed(4, [b"old"])
    path.write_bytes(data)
    table = strbank.Table.open(path, write=True)
    try:
        with pytest.raises(strbank.InvalidArgumentError) as caught:
            table.replace(records, **options)
        assert isinstance(caught.value, ValueError)
        assert caught.value.errno == errno.EINVAL
    finally:
        table.close()
    assert path.read_bytes() == data
    # Nothing is left holding it.
    strbank.Table.open(path, write=True, wait=0).close()


def test_the_hold_lasts_the_with_block(tmp_path: Path) -> None:
    path = tmp_path / "t.tbl"
    path.write_bytes(header(4))
    with strbank.Table.open(path, write=True) as table:
        with pytest.raises(strbank.BusyError):
            strbank.Table.open(path, wait=0)
        assert not table.closed
    assert table.closed
    strbank.Table.open(path, write=True, wait=0).close()


def test_replacing_a_table_read_only_is_an_unsupported_operation(tmp_path: Path) -> None:
    # As io's files refuse a write to a file opened for reading; the table
    # stays held for reading.
    path = tmp_path / "t.tbl"
    path.write_bytes(header(4))
    with strbank.Table.open(path) as table:
        with pytest.raises(io.UnsupportedOperation) as caught:
            table.replace([b"x"])
        assert isinstance(caught.value, strbank.UnsupportedOperation)
        assert "write=True" in caught.value.strerror
        assert not table.closed
        with pytest.raises(strbank.BusyError):
            strbank.Table.open(path, write=True, wait=0)
        assert table.records == []
    assert path.read_bytes() == header(4)


def test_a_closed_table_is_a_value_error_and_what_was_read_stays(tmp_path: Path) -> None:
    path = tmp_path / "t.tbl"
    path.write_bytes(headed(4, [b"a"]) + b"xy")
    with strbank.Table.open(path, write=True) as early:
        assert early.records == [b"a"]
    # What needs no file again: the texts, the whole records and the
    # partial one, which were read together.
    assert (early.records, early.data, early.partial) == ([b"a"], b"a\0\0\0", b"xy")
    assert (early.layout, early.record_length, early.record_count) == ("headed", 4, 1)
    late = strbank.Table.open(path, write=True)
    late.close()
    replaced = strbank.Table.open(path, write=True)
    replaced.replace([b"b"], partial=b"xy")
    for what in (lambda: late.records, lambda: late.partial, lambda: late.replace([b"c"]), lambda: replaced.replace([b"c"])):
        with pytest.raises(ValueError) as caught:
            what()
        assert isinstance(caught.value, strbank.TableClosedError)
        assert caught.value.errno == errno.EBADF
    assert path.read_bytes() == headed(4, [b"b"]) + b"xy"


def test_any_bytes_like_item_is_a_record(tmp_path: Path) -> None:
    path = tmp_path / "t.tbl"
    path.write_bytes(header(4))
    items = [b"one", bytearray(b"two"), memoryview(b"xthree")[1:4], array.array("B", b"abcd"), memoryview(b"ab")]
    with strbank.Table.open(path, write=True) as table:
        table.replace(items, partial=memoryview(b"z"))
    assert path.read_bytes() == headed(4, [b"one", b"two", b"thr", b"abcd", b"ab"]) + b"z"
    strbank.set(path, 1, bytearray(b"new"), expect=memoryview(b"one"))
    assert strbank.get(path, 1) == b"new"


def test_the_repr_names_path_layout_record_length_and_count(tmp_path: Path) -> None:
    path = tmp_path / "menu.tbl"
    path.write_bytes(headed(100, [b"File", b"Edit"]))
    table = strbank.Table.open(path, write=True)
    assert repr(table) == (
        f"<strbank.Table path={str(path)!r} layout='headed' record_length=100 record_count=2 held for writing>"
    )
    table.close()
    assert repr(table).endswith("record_count=2 closed>")
    with strbank.Table.open(path) as table:
        assert repr(table).endswith(" held for reading>")


def test_paths_of_any_length_and_kind(tmp_path: Path) -> None:
    deep = tmp_path / ("d" * 60) / ("e" * 60)
    deep.mkdir(parents=True)
    path = deep / "table.tbl"
    assert len(str(path)) > 80
    path.write_bytes(headed(4, [b"a"]))
    for given in (path, str(path), bytes(path)):
        with strbank.Table.open(given) as table:
            assert table.records == [b"a"]
            assert table.path == given


def test_a_full_table(tmp_path: Path) -> None:
    path = tmp_path / "t.tbl"
    texts = [b"%d" % i for i in range(strbank.MAX_RECORDS)]
    with strbank.Table.open(path, write=True, create=True) as table:
        table.replace(texts, record_length=255)
    with strbank.Table.open(path) as table:
        assert table.records == texts


def test_a_number_given_for_the_partial_record_is_refused_and_the_table_kept(
    tmp_path: Path,
) -> None:
    # bytes(3) would be a partial record of three NUL bytes.
    path = tmp_path / "t.tbl"
    data = headed(4, [b"old"])
    path.write_bytes(data)
    with strbank.Table.open(path, write=True) as table:
        with pytest.raises(TypeError):
            table.replace([b"new"], partial=3)  # type: ignore[arg-type]
    assert path.read_bytes() == data


@pytest.mark.parametrize(
    "records, options, refusal",
    [
        ([b"too long"], {}, ValueError),
        ([b"new"], {"layout": "sideways"}, ValueError),
        ([b"new"], {"partial": 3}, TypeError),
        (["new"], {}, TypeError),
        ([3], {}, TypeError),
        ([b"new"], {"record_length": "4"}, TypeError),
    ],
)
def test_arguments_refused_before_the_library_leave_the_table_held(
    tmp_path: Path, records, options, refusal
) -> None:
    path = tmp_path / "t.tbl"
    path.write_bytes(headed(4, [b"old"]))
    with strbank.Table.open(path, write=True) as table:
        with pytest.raises(refusal):
            table.replace(records, **options)
        with pytest.raises(strbank.BusyError):
            strbank.Table.open(path, wait=0)
        # So the caller may mend the call and replace after all.
        table.replace([b"new"])
    assert path.read_bytes() == headed(4, [b"new"])
