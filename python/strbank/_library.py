"""Loading the shared library: by its exact SONAME, its version checked.

The library is found as the system's loader finds it, by the file name that
carries its ABI version (libstrbank.so.0.1), never by the development link
libstrbank.so, which may belong to another release. The environment variable
STRBANK_LIBRARY names another file to load instead: a build tree's library,
for the tests.
"""

from __future__ import annotations

import ctypes
import os
import threading
from typing import Optional, Tuple

from ._version import SONAME, __version__

#: The environment variable that names the library file to load instead of
#: the one the system finds by its SONAME.
LIBRARY_ENV = "STRBANK_LIBRARY"

#: Held around every call of the library: ctypes lets go of the interpreter
#: lock during a call, and the library's sharing layer and record store are
#: process-wide (one seam to the system, one table of slots), so two threads
#: must not be inside it at once. Also held while the error of a call is
#: read, which the library keeps per thread.
lock = threading.RLock()

Version = Tuple[int, int, int]


def wanted_version() -> Version:
    """The library version this package was made for, from __version__."""
    major, minor, patch = (int(part) for part in __version__.split(".")[:3])
    return major, minor, patch


def compatible(found: Version, wanted: Version) -> bool:
    """Whether a library of version found serves a package made for wanted.

    Below 1.0 every minor release may change the interface, so major and
    minor must be the same; from 1.0 on the same major and at least the
    minor.
    """
    if found[0] != wanted[0]:
        return False
    if wanted[0] == 0:
        return found[1] == wanted[1]
    return found[1] >= wanted[1]


def _declare(lib: ctypes.CDLL) -> None:
    """Gives every function the package calls its C signature."""
    c_int, c_size_t, c_int64, c_uint = ctypes.c_int, ctypes.c_size_t, ctypes.c_int64, ctypes.c_uint
    pointer, ubytes = ctypes.c_void_p, ctypes.c_char_p
    signatures = {
        "strbank_last_error": (c_int, []),
        "strbank_last_error_step": (c_int, []),
        "strbank_strerror": (ctypes.c_char_p, [c_int]),
        "strbank_table_open": (pointer, [ctypes.c_char_p, c_uint, c_int]),
        "strbank_table_exists": (c_int, [pointer]),
        "strbank_table_layout": (c_int, [pointer]),
        "strbank_table_record_length": (c_int, [pointer]),
        "strbank_table_record_count": (c_int64, [pointer]),
        "strbank_table_partial_bytes": (c_int64, [pointer]),
        "strbank_table_read": (c_int, [pointer, pointer, c_size_t, pointer, c_size_t]),
        "strbank_table_read_texts": (
            c_int64,
            [pointer, pointer, c_size_t, ctypes.POINTER(c_size_t), pointer, c_size_t],
        ),
        "strbank_table_replace": (
            c_int,
            [pointer, c_int, c_int, ubytes, c_size_t, ubytes, c_size_t, ctypes.POINTER(c_int)],
        ),
        "strbank_table_replace_texts": (
            c_int,
            [
                pointer,
                c_int,
                c_int,
                ubytes,
                c_size_t,
                c_int64,
                ubytes,
                c_size_t,
                ctypes.POINTER(c_int),
            ],
        ),
        "strbank_table_close": (None, [pointer]),
        "strbank_get_record": (
            c_int,
            [ctypes.c_char_p, ctypes.c_int32, c_int, pointer, ctypes.POINTER(c_size_t)],
        ),
        "strbank_set_record": (
            c_int,
            [ctypes.c_char_p, ctypes.c_int32, ubytes, c_size_t, ubytes, c_size_t, c_uint, c_int],
        ),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments


def load(path: Optional[str] = None, wanted: Optional[Version] = None) -> ctypes.CDLL:
    """Loads the library and checks its version; raises ImportError if it
    cannot be loaded or is of a version this package cannot use.

    path defaults to $STRBANK_LIBRARY, else the SONAME; wanted to the
    version of this package.
    """
    name = path or os.environ.get(LIBRARY_ENV) or SONAME
    wanted = wanted or wanted_version()
    try:
        lib = ctypes.CDLL(name)
    except OSError as error:
        raise ImportError(
            f"strbank {__version__}: cannot load the strbank library {name}: {error}"
        ) from error
    try:
        version = lib.strbank_version
    except AttributeError:
        raise ImportError(
            f"strbank {__version__}: {name} is not the strbank library (it has no strbank_version)"
        ) from None
    version.restype = ctypes.c_int
    version.argtypes = [ctypes.POINTER(ctypes.c_int)] * 3
    major, minor, patch = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
    version(ctypes.byref(major), ctypes.byref(minor), ctypes.byref(patch))
    found = (major.value, minor.value, patch.value)
    if not compatible(found, wanted):
        need = f"{wanted[0]}.{wanted[1]}" if wanted[0] == 0 else f"{wanted[0]}.{wanted[1]} or later {wanted[0]}.x"
        raise ImportError(
            f"strbank {__version__} needs the strbank library {need}, "
            f"but {name} is version {found[0]}.{found[1]}.{found[2]}: "
            "install the Python package and the library of the same release"
        )
    try:
        _declare(lib)
    except AttributeError as error:
        raise ImportError(f"strbank {__version__}: {name} lacks a function: {error}") from None
    return lib
