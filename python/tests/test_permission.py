"""A permission the system refuses is a PermissionError, tried as a real
second user (nobody). Needs root; CTest runs it alone."""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
from pathlib import Path
from typing import Iterator

import pytest

import strbank
from conftest import headed

NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]

PROBE = """
import sys, strbank
try:
    strbank.Table.open(sys.argv[1], write=sys.argv[2] == "write")
except strbank.Error as e:
    print(type(e).__name__, isinstance(e, PermissionError), e.errno, e.filename)
else:
    print("opened")
"""


@pytest.fixture
def shared_dir() -> Iterator[Path]:
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        pytest.skip("needs root and setpriv to act as a second user")
    # pytest's own scratch directory is private to root.
    path = Path(tempfile.mkdtemp(prefix="strbank-perm-"))
    try:
        path.chmod(0o755)
        yield path
    finally:
        shutil.rmtree(path)


def as_nobody(*args: str) -> str:
    done = subprocess.run(
        NOBODY + ["/usr/bin/python3", "-c", PROBE, *args],
        capture_output=True,
        text=True,
        env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"),
    )
    if "No module named" in done.stderr or "cannot load" in done.stderr:
        pytest.skip("nobody cannot read the package or the library here: " + done.stderr.strip())
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


@pytest.mark.parametrize("mode,access", [(0o600, "read"), (0o644, "write")])
def test_a_refused_permission_is_a_permission_error(shared_dir: Path, mode: int, access: str) -> None:
    path = shared_dir / "t.tbl"
    path.write_bytes(headed(4, [b"a"]))
    path.chmod(mode)
    assert as_nobody(str(path), access) == f"TablePermissionError True 13 {path}"
    # Root's own access is not refused.
    with strbank.Table.open(path, write=True) as table:
        assert table.records == [b"a"]
