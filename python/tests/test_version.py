"""The library is checked at load: another minor version (below 1.0) or a
file that is no strbank library is refused with a clear message."""

from __future__ import annotations

import os
import shutil
import subprocess
from pathlib import Path

import pytest

import strbank
from strbank import _library


def build_library(tmp_path: Path, source: str) -> Path:
    cc = shutil.which("cc") or shutil.which("gcc")
    if cc is None:
        pytest.skip("no C compiler to build a fake library")
    c = tmp_path / "fake.c"
    c.write_text(source)
    lib = tmp_path / "libfake.so"
    subprocess.run([cc, "-shared", "-fPIC", "-o", str(lib), str(c)], check=True)
    return lib


def import_with(lib: str) -> subprocess.CompletedProcess:
    return subprocess.run(
        ["/usr/bin/python3", "-c", "import strbank"],
        capture_output=True,
        text=True,
        env=dict(os.environ, STRBANK_LIBRARY=lib),
    )


def fake_version(major: int, minor: int, patch: int) -> str:
    return (
        "int strbank_version(int* a, int* b, int* c) {"
        f" if (a) *a = {major}; if (b) *b = {minor}; if (c) *c = {patch};"
        f" return {major * 1000000 + minor * 1000 + patch}; }}\n"
    )


def test_another_minor_version_is_refused(tmp_path: Path) -> None:
    major, minor, _ = _library.wanted_version()
    lib = build_library(tmp_path, fake_version(major, minor + 1, 0))
    done = import_with(str(lib))
    assert done.returncode != 0
    assert "ImportError" in done.stderr
    assert f"needs the strbank library {major}.{minor}" in done.stderr
    assert f"is version {major}.{minor + 1}.0" in done.stderr
    assert str(lib) in done.stderr


def test_a_library_without_a_version_is_refused(tmp_path: Path) -> None:
    lib = build_library(tmp_path, "int something_else(void) { return 0; }\n")
    done = import_with(str(lib))
    assert done.returncode != 0
    assert "is not the strbank library" in done.stderr


def test_a_missing_library_is_named(tmp_path: Path) -> None:
    done = import_with(str(tmp_path / "libstrbank.so.9.9"))
    assert done.returncode != 0
    assert "cannot load the strbank library" in done.stderr and "libstrbank.so.9.9" in done.stderr


def test_the_library_found_is_refused_for_a_package_of_another_release() -> None:
    path = os.environ.get(_library.LIBRARY_ENV) or _library.SONAME
    major, minor, patch = _library.wanted_version()
    with pytest.raises(ImportError, match="needs the strbank library"):
        _library.load(path, wanted=(major, minor + 1, patch))
    assert _library.load(path, wanted=(major, minor, patch + 5)) is not None


@pytest.mark.parametrize(
    "found,wanted,ok",
    [
        ((0, 1, 0), (0, 1, 0), True),
        ((0, 1, 7), (0, 1, 0), True),
        ((0, 2, 0), (0, 1, 0), False),
        ((0, 1, 0), (0, 2, 0), False),
        ((1, 0, 0), (0, 1, 0), False),
        ((1, 3, 0), (1, 2, 0), True),
        ((1, 1, 0), (1, 2, 0), False),
        ((2, 2, 0), (1, 2, 0), False),
    ],
)
def test_which_versions_serve(found, wanted, ok) -> None:
    assert _library.compatible(found, wanted) is ok


def test_the_package_names_the_projects_version(text_exe: str) -> None:
    # The programs built beside it say the project's version.
    said = subprocess.run([text_exe, "--version"], capture_output=True, text=True, check=True)
    assert said.stdout.splitlines()[0].split()[-1] == strbank.__version__
    assert strbank.__version__ == "%d.%d.%d" % _library.wanted_version()
    assert _library.SONAME == "libstrbank.so.%d.%d" % _library.wanted_version()[:2]
