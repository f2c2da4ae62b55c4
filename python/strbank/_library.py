"""Finding and loading the shared library, its version checked, and the
lock that serialises calls into it.

The library is looked for in this order, and the first one found is used:

1. the file that $STRBANK_LIBRARY names, when it is set (then nothing else:
   a build tree's library, for the tests, or one the user chose);
2. the library of the prefix the package was installed into: cmake's
   install writes its place relative to the package into ``_installed.py``,
   so a whole prefix moved elsewhere still works, and a private prefix
   ($HOME/.local) needs only PYTHONPATH. A package installed by pip has no
   prefix beside it and no such file;
3. the SONAME (libstrbank.so.0.1) on the system loader's search path
   (LD_LIBRARY_PATH, the directories of ld.so.conf), never the development
   link libstrbank.so, which may belong to another release.
"""

from __future__ import annotations

import ctypes
import os
from types import TracebackType
from typing import List, Optional, Tuple, Type

from ._version import SONAME, __version__

try:
    from . import _installed  # type: ignore[attr-defined]
except ImportError:  # a source tree, or a package installed by pip
    _installed = None

#: The environment variable that names the library file to load instead of
#: the one the package finds itself.
LIBRARY_ENV = "STRBANK_LIBRARY"

Version = Tuple[int, int, int]

#: The file or name the package loaded its library by (set at import).
loaded: Optional[str] = None


class LibraryLock:
    """Held around every call of the library: ctypes lets go of the
    interpreter lock during a call, and the record calls by path share the
    library's one slot store for the process, so no two threads may be
    inside them at once. The whole-table calls would not need it on tables
    of their own, but the package holds it around every call alike, so
    that none can forget it. The lock is the library's own
    (strbank_lock()), which every interpreter of the process shares: a
    threading lock would be one per interpreter, since each imports its own
    copy of this module. It is recursive, as a table collected in the
    middle of a call closes itself on the same thread."""

    def __init__(self) -> None:
        self._lib: Optional[ctypes.CDLL] = None

    def use(self, lib: ctypes.CDLL) -> None:
        if self._lib is None:
            self._lib = lib
            # A child forked while another thread was inside the library
            # would inherit the lock held by a thread it does not have.
            if hasattr(os, "register_at_fork"):
                os.register_at_fork(
                    before=self.acquire,
                    after_in_parent=self.release,
                    after_in_child=self.release,
                )

    def acquire(self) -> None:
        assert self._lib is not None
        self._lib.strbank_lock()

    def release(self) -> None:
        assert self._lib is not None
        self._lib.strbank_unlock()

    def __enter__(self) -> None:
        self.acquire()

    def __exit__(
        self,
        kind: Optional[Type[BaseException]],
        value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        self.release()


lock = LibraryLock()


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
        "strbank_last_error_message": (ctypes.c_char_p, []),
        "strbank_strerror": (ctypes.c_char_p, [c_int]),
        "strbank_lock": (None, []),
        "strbank_unlock": (None, []),
        "strbank_table_open": (pointer, [ctypes.c_char_p, c_uint, c_int]),
        "strbank_table_exists": (c_int, [pointer]),
        "strbank_table_sharing": (c_int, [pointer, ctypes.c_char_p, c_size_t]),
        "strbank_network_locks": (c_int, []),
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


def installed_library() -> Optional[str]:
    """The library of the prefix this package was installed into, where an
    install recorded its place; None otherwise."""
    place = getattr(_installed, "LIBRARY", None)
    if not place:
        return None
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), place))


def candidates() -> List[Tuple[str, str]]:
    """Where the library is looked for, in order: (the file or name given to
    the loader, where it comes from)."""
    chosen = os.environ.get(LIBRARY_ENV)
    if chosen:
        return [(chosen, f"${LIBRARY_ENV}")]
    found = []
    beside = installed_library()
    if beside is not None:
        found.append((beside, "the prefix the package was installed into"))
    found.append((SONAME, "the system's library search path"))
    return found


def _not_found(tried: List[Tuple[str, str, str]]) -> ImportError:
    lines = [f"strbank {__version__}: cannot load the strbank library {SONAME}; tried:"]
    lines += [f"  {name} ({source}): {why}" for name, source, why in tried]
    lines.append(
        "Install the strbank library of the same release, set "
        f"{LIBRARY_ENV} to the library file, or add the folder that holds "
        f"{SONAME} to LD_LIBRARY_PATH."
    )
    return ImportError("\n".join(lines))


def load(path: Optional[str] = None, wanted: Optional[Version] = None) -> ctypes.CDLL:
    """Loads the library and checks its version; raises ImportError if it
    cannot be loaded or is of a version this package cannot use.

    path: the one file or name to load; by default the places of
    :func:`candidates`, in order. wanted defaults to the version of this
    package.
    """
    global loaded
    wanted = wanted or wanted_version()
    places = [(path, "given")] if path else candidates()
    tried: List[Tuple[str, str, str]] = []
    for name, source in places:
        try:
            lib = ctypes.CDLL(name)
        except OSError as error:
            tried.append((name, source, str(error)))
            continue
        _check(lib, name, wanted)
        if loaded is None:
            loaded = name
        return lib
    raise _not_found(tried)


def _check(lib: ctypes.CDLL, name: str, wanted: Version) -> None:
    """Refuses a library that is not strbank's or of a version this package
    cannot use, and declares the functions of one it can."""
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


def version_of(lib: ctypes.CDLL) -> Version:
    """The version of a loaded library."""
    major, minor, patch = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
    lib.strbank_version(ctypes.byref(major), ctypes.byref(minor), ctypes.byref(patch))
    return major.value, minor.value, patch.value
