"""What the package's tests share: the built programs, found through the
environment CTest gives them, and small helpers around them.

  STRBANK_LIBRARY       the build tree's libstrbank.so.X.Y (read by the package)
  STRBANK_EXE           strbank
  STRBANK_TEXT_EXE      strbank-text
  STRBANK_SHARE_HOLDER  the sharing tests' holder program
  STRBANK_README        README.md, whose "From Python" example is run
"""

from __future__ import annotations

import os
import subprocess
from pathlib import Path
from typing import List

import pytest


def _program(variable: str) -> str:
    path = os.environ.get(variable)
    if not path or not os.path.exists(path):
        pytest.skip(f"${variable} names no built program")
    return path


@pytest.fixture
def strbank_exe() -> str:
    return _program("STRBANK_EXE")


@pytest.fixture
def text_exe() -> str:
    return _program("STRBANK_TEXT_EXE")


@pytest.fixture
def holder_exe() -> str:
    return _program("STRBANK_SHARE_HOLDER")


def export(text_exe: str, path: Path) -> bytes:
    """What strbank-text export prints for the table: every record, the bytes
    after terminators and a partial record included."""
    done = subprocess.run([text_exe, "export", str(path)], capture_output=True, check=True)
    return done.stdout


def header(record_length: int) -> bytes:
    return bytes([0xFF, 0xFF, record_length])


def headed(record_length: int, texts: List[bytes]) -> bytes:
    return header(record_length) + b"".join(t.ljust(record_length, b"\0") for t in texts)
