"""The package finds its library: $STRBANK_LIBRARY first; then the library
of the prefix it was installed into (a private $HOME-style prefix needs
only PYTHONPATH, and a prefix moved as a whole still works); then the
SONAME on the loader's path. A failure names every place tried and the ways
to fix it. A package installed by pip into a venv finds the library by
$STRBANK_LIBRARY or the SONAME. Each case is a fresh interpreter, in an
environment that names no library but as the case says."""

from __future__ import annotations

import os
import shutil
import subprocess
from pathlib import Path
from typing import Dict

import pytest

from strbank import _library

PROBE = """
import strbank, strbank._library as found
with strbank.Table.open("t.tbl", write=True, create=True) as table:
    table.replace([b"first"])
strbank.set("t.tbl", 2, b"second")
print(found.loaded)
print(strbank.__version__, strbank.get("t.tbl", 2), strbank.library_version())
"""


def build_dir() -> Path:
    build = os.environ.get("STRBANK_BUILD_DIR")
    cmake = os.environ.get("STRBANK_CMAKE")
    if not build or not cmake:
        pytest.skip("$STRBANK_BUILD_DIR and $STRBANK_CMAKE name no build tree to install")
    return Path(build)


def clean_env(**extra: str) -> Dict[str, str]:
    """The tests' environment without the ways a library is named (a
    sanitizer's LD_PRELOAD stays)."""
    env = {k: v for k, v in os.environ.items() if k not in ("STRBANK_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
    env.update(extra)
    return env


def run(python: str, cwd: Path, env: Dict[str, str]) -> subprocess.CompletedProcess:
    cwd.mkdir(parents=True, exist_ok=True)
    return subprocess.run([python, "-c", PROBE], cwd=cwd, env=env, capture_output=True, text=True)


def install(prefix: Path) -> Path:
    """The library and the package installed into prefix, as the README
    does; returns the package's directory on PYTHONPATH."""
    build = build_dir()
    for component in ("runtime", "python"):
        subprocess.run(
            [os.environ["STRBANK_CMAKE"], "--install", str(build), "--prefix", str(prefix), "--component", component],
            check=True,
            capture_output=True,
        )
    return prefix / "lib" / "python3" / "dist-packages"


def system_has_the_library() -> bool:
    done = subprocess.run(["/sbin/ldconfig", "-p"], capture_output=True, text=True)
    return _library.SONAME + " " in done.stdout


def the_library_of(prefix: Path) -> Path:
    found = sorted(prefix.glob("lib/**/" + _library.SONAME))
    assert len(found) == 1, found
    return found[0]


def test_a_private_prefix_needs_only_pythonpath_and_may_be_moved(tmp_path: Path) -> None:
    home = tmp_path / "home"
    packages = install(home / ".local")
    done = run("/usr/bin/python3", tmp_path / "run", clean_env(HOME=str(home), PYTHONPATH=str(packages)))
    assert done.returncode == 0, done.stderr
    loaded, said = done.stdout.splitlines()
    assert Path(loaded) == the_library_of(home / ".local")
    assert said.startswith(f"{_library.__version__} b'second' ")

    moved = tmp_path / "elsewhere"
    home.rename(moved)
    done = run("/usr/bin/python3", tmp_path / "run-moved", clean_env(PYTHONPATH=str(moved / ".local" / packages.relative_to(home / ".local"))))
    assert done.returncode == 0, done.stderr
    assert Path(done.stdout.splitlines()[0]) == the_library_of(moved / ".local")


def test_strbank_library_comes_first_then_the_prefix_then_the_soname(tmp_path: Path) -> None:
    prefix = tmp_path / "prefix"
    packages = install(prefix)
    other = tmp_path / "other"
    other.mkdir()
    chosen = other / _library.SONAME
    shutil.copy(the_library_of(prefix), chosen)
    done = run("/usr/bin/python3", tmp_path / "run", clean_env(PYTHONPATH=str(packages), STRBANK_LIBRARY=str(chosen)))
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[0] == str(chosen)

    # The prefix's library gone, the SONAME on the loader's path serves.
    the_library_of(prefix).unlink()
    done = run("/usr/bin/python3", tmp_path / "run-soname", clean_env(PYTHONPATH=str(packages), LD_LIBRARY_PATH=str(other)))
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[0] == _library.SONAME


def test_a_library_found_nowhere_names_every_place_and_the_ways_to_fix_it(tmp_path: Path) -> None:
    if system_has_the_library():
        pytest.skip(f"the system's loader finds {_library.SONAME}")
    prefix = tmp_path / "prefix"
    packages = install(prefix)
    library = the_library_of(prefix)
    library.unlink()
    done = run("/usr/bin/python3", tmp_path / "run", clean_env(PYTHONPATH=str(packages)))
    assert done.returncode != 0
    assert "ImportError" in done.stderr
    for needed in (str(library), "the prefix the package was installed into", f"  {_library.SONAME} (the system's library search path)", "STRBANK_LIBRARY", "LD_LIBRARY_PATH"):
        assert needed in done.stderr, needed


def venv_python(tmp_path: Path) -> str:
    """A venv over Debian's Python that sees Debian's setuptools and wheel,
    with the package installed by pip from a copy of python/ (pip builds in
    the tree it is given)."""
    source = os.environ.get("STRBANK_SOURCE")
    if not source:
        pytest.skip("$STRBANK_SOURCE names no python/ folder")
    venv = tmp_path / "venv"
    made = subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)], capture_output=True, text=True)
    if made.returncode != 0:
        pytest.skip(f"no venv here (apt-get install python3-venv): {made.stderr.strip()}")
    copy = tmp_path / "python"
    shutil.copytree(source, copy, ignore=shutil.ignore_patterns("tests", "__pycache__", "build", "*.egg-info"))
    python = str(venv / "bin" / "python")
    subprocess.run(
        [python, "-m", "pip", "install", "-q", "--no-build-isolation", "--no-index", str(copy)],
        check=True,
        capture_output=True,
        env=clean_env(PIP_NO_INPUT="1"),
    )
    return python


def test_pip_installs_a_package_that_finds_the_library_by_strbank_library_or_the_soname(tmp_path: Path) -> None:
    python = venv_python(tmp_path)
    prefix = tmp_path / "prefix"
    install(prefix)
    library = the_library_of(prefix)
    done = subprocess.run(
        [python, "-c", "import importlib.metadata as m, strbank; print(m.version('strbank'), strbank.__file__)"],
        capture_output=True,
        text=True,
        env=clean_env(STRBANK_LIBRARY=str(library)),
    )
    assert done.returncode == 0, done.stderr
    version, where = done.stdout.split()
    assert version == _library.__version__
    assert where.startswith(str(tmp_path / "venv"))

    done = run(python, tmp_path / "run", clean_env(STRBANK_LIBRARY=str(library)))
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[0] == str(library)
    done = run(python, tmp_path / "run-soname", clean_env(LD_LIBRARY_PATH=str(library.parent)))
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[0] == _library.SONAME
    if not system_has_the_library():
        done = run(python, tmp_path / "run-none", clean_env())
        assert done.returncode != 0
        assert "STRBANK_LIBRARY" in done.stderr and "LD_LIBRARY_PATH" in done.stderr
        assert "installed into" not in done.stderr, "a pip-installed package has no prefix beside it"
