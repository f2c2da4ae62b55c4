"""The README's "From Python" example, run as written, prints what the
README says it prints."""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest


def readme() -> str:
    path = os.environ.get("STRBANK_README") or str(Path(__file__).resolve().parents[2] / "README.md")
    if not os.path.exists(path):
        pytest.skip("no README.md")
    return Path(path).read_text(encoding="utf-8")


def test_the_readme_example_prints_what_it_says(tmp_path: Path) -> None:
    section = readme().split("\n## From Python\n", 1)
    assert len(section) == 2, "README.md has no section From Python"
    found = re.search(r"```python\n(.*?)```.*?```text\n(.*?)```", section[1], re.S)
    assert found, "the section has no python block followed by a text block"
    code, expected = found.group(1), found.group(2)
    done = subprocess.run(
        [sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True, env=os.environ
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout == expected
