"""Every number the package copies from the C headers is the header's: the
headers are read as a C program includes them (the build tree's or an
installed tree's include directory, $STRBANK_INCLUDE), and a new constant
of the package fails here until it names its C counterpart."""

from __future__ import annotations

import os
import re
from pathlib import Path
from typing import Dict

import pytest

import strbank

# The package's name, the C name.
COUNTERPARTS = {
    "BUSY": "STRBANK_BUSY",
    "NOT_REGULAR_FILE": "STRBANK_NOT_REGULAR_FILE",
    "PATH_TOO_LONG": "STRBANK_PATH_TOO_LONG",
    "NOT_A_TABLE": "STRBANK_NOT_A_TABLE",
    "TOO_MANY_RECORDS": "STRBANK_TOO_MANY_RECORDS",
    "READS_AS_HEADED": "STRBANK_READS_AS_HEADED",
    "LOCKS_REFUSED": "STRBANK_LOCKS_REFUSED",
    "LOCAL_LOCKS": "STRBANK_LOCAL_LOCKS",
    "NO_RECORD": "STRBANK_NO_RECORD",
    "TEXT_TOO_LONG": "STRBANK_TEXT_TOO_LONG",
    "PLAIN_RECORD_LENGTH": "table_plain_record_length",
    "NEW_RECORD_LENGTH": "table_new_record_length",
    "MAX_RECORDS": "table_records_max",
    "_TABLE_WRITE": "STRBANK_TABLE_WRITE",
    "_TABLE_CREATE": "STRBANK_TABLE_CREATE",
    "_LAYOUT_PLAIN": "STRBANK_LAYOUT_PLAIN",
    "_REPLACED_NOT_DURABLE": "STRBANK_REPLACED_NOT_DURABLE",
    "_SET_TRUNCATE": "STRBANK_SET_TRUNCATE",
    "_SET_NO_APPEND": "STRBANK_SET_NO_APPEND",
    "_SET_CREATE": "STRBANK_SET_CREATE",
    "_SET_CHANGED": "STRBANK_SET_CHANGED",
    "_SHARING_THIS_MACHINE": "STRBANK_SHARING_THIS_MACHINE",
    "_NETWORK_LOCKS_WARN": "STRBANK_NETWORK_LOCKS_WARN",
}
# The package's own, with no C counterpart: the longest wait, as
# strbank-text's --wait takes it (held to it in test_errors.py).
OWN = {"MAX_WAIT"}

HEADERS = [
    "share/error.h",
    "share/share.h",
    "store/table.h",
    "store/record_file.h",
    "table/whole_table.h",
]


def header_text(include: Path, name: str) -> str:
    text = (include / "strbank" / name).read_text()
    # The build tree forwards each header to its source.
    forward = re.fullmatch(r'\s*#include "([^"]+)"\s*', text)
    return Path(forward.group(1)).read_text() if forward else text


def c_constants() -> Dict[str, int]:
    include = os.environ.get("STRBANK_INCLUDE")
    if not include or not (Path(include) / "strbank" / "share" / "error.h").exists():
        pytest.skip("$STRBANK_INCLUDE names no include directory with strbank's headers")
    found: Dict[str, int] = {}
    for name in HEADERS:
        text = re.sub(r"/\*.*?\*/", "", header_text(Path(include), name), flags=re.S)
        for c_name, value in re.findall(r"\b([A-Za-z_][A-Za-z0-9_]*)\s*=\s*\(?(-?\d+)\)?\s*[,}\n]", text):
            found[c_name] = int(value)
        for c_name, value in re.findall(r"#define\s+([A-Z_][A-Z0-9_]*)\s+\(?(-?\d+)\)?\s*$", text, re.M):
            found[c_name] = int(value)
    return found


def package_constants() -> Dict[str, int]:
    return {
        name: value
        for name, value in vars(strbank).items()
        if re.fullmatch(r"_?[A-Z][A-Z0-9_]*", name) and type(value) is int
    }


def test_every_constant_of_the_package_is_the_headers() -> None:
    c = c_constants()
    mine = package_constants()
    unknown = set(mine) - set(COUNTERPARTS) - OWN
    assert not unknown, f"constants with no C counterpart named here: {sorted(unknown)}"
    for name, c_name in COUNTERPARTS.items():
        assert c_name in c, f"{c_name} is in no header"
        assert mine[name] == c[c_name], f"strbank.{name} is {mine[name]}, {c_name} is {c[c_name]}"


def test_the_library_is_the_version_of_the_headers() -> None:
    c = c_constants()
    header = (c["STRBANK_VERSION_MAJOR"], c["STRBANK_VERSION_MINOR"], c["STRBANK_VERSION_PATCH"])
    assert strbank.library_version() == header
    assert strbank.__version__ == "%d.%d.%d" % header
