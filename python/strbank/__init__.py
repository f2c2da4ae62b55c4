"""String tables from Python: files of fixed-length records, one text per
record, read and written in the DOS file-sharing modes of strbank and the
programs that keep such tables.

Whole tables::

    with strbank.Table.open("game.tbl", write=True) as table:
        texts = table.records               # each record's text, as bytes
        texts[0] = b"New game"
        table.replace(texts)                # atomic and durable

One record, in place, beside other programs (as ``strbank -M`` writes)::

    strbank.set("game.tbl", 1, b"New game", expect=b"Start")
    strbank.get("game.tbl", 1)              # b"New game"

Texts are bytes in the table's own code page. Every failure raises
:class:`Error` (an :class:`OSError`) whose message is the library's reason
in the words strbank-text prints; its subclasses are also the built-in
exception a Python user would catch: a missing table a
:class:`FileNotFoundError`, a refused permission a :class:`PermissionError`,
a wrong argument a :class:`ValueError` or :class:`TypeError`, a record past
the end an :class:`IndexError`, a closed table a :class:`ValueError`, a
replacement of a table read only an :class:`io.UnsupportedOperation`.

``from strbank import *`` gives the classes, the errors and the constants;
:func:`get` and :func:`set` are called as ``strbank.get`` and
``strbank.set``, so that the built-in ``set`` stays as it is.

The package calls the shared library libstrbank through ctypes; it finds
the library by ``$STRBANK_LIBRARY``, then in the prefix it was installed
into, then by its SONAME on the system's search path, and refuses one of
another version. Calls into the library hold the library's own lock, one
for the process, so the package may be used from several threads and
several interpreters.
"""

from __future__ import annotations

import ctypes
import errno as _errno
import io
import math
import numbers
import operator
import os
import random
import re
import time
import warnings
from dataclasses import dataclass
from types import TracebackType
from typing import Any, Callable, Iterable, List, Optional, Tuple, Type, TypeVar, Union

from . import _library
from ._version import __version__

__all__ = [
    "__version__",
    "library_version",
    "Table",
    "Replaced",
    "Error",
    "BusyError",
    "NotATableError",
    "TableNotFoundError",
    "TablePermissionError",
    "InvalidArgumentError",
    "ArgumentTypeError",
    "NoRecordError",
    "TableClosedError",
    "UnsupportedOperation",
    "NetworkLocksWarning",
    "BUSY",
    "NOT_REGULAR_FILE",
    "PATH_TOO_LONG",
    "NOT_A_TABLE",
    "TOO_MANY_RECORDS",
    "NO_RECORD",
    "TEXT_TOO_LONG",
    "READS_AS_HEADED",
    "LOCKS_REFUSED",
    "LOCAL_LOCKS",
    "PLAIN_RECORD_LENGTH",
    "NEW_RECORD_LENGTH",
    "MAX_RECORDS",
]

_lib = _library.load()
_library.lock.use(_lib)

#: A path as the functions take it.
PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
#: Bytes as the functions take them: any object of the buffer protocol.
BytesLike = Union[bytes, bytearray, memoryview]

# The library's own errors (share/error.h): Error.errno holds one of these
# or an errno value.
BUSY: int = -30901
NOT_REGULAR_FILE: int = -30902
PATH_TOO_LONG: int = -30903
NOT_A_TABLE: int = -30904
TOO_MANY_RECORDS: int = -30905
NO_RECORD: int = -30906
TEXT_TOO_LONG: int = -30907
READS_AS_HEADED: int = -30908
LOCKS_REFUSED: int = -30909
LOCAL_LOCKS: int = -30910

#: Records of a plain table (no header) have this many bytes.
PLAIN_RECORD_LENGTH: int = 161
#: Records of a table that is created have this many bytes.
NEW_RECORD_LENGTH: int = 100
#: Record numbers run from 1 to this.
MAX_RECORDS: int = 32768
#: The longest wait, in seconds, as strbank-text's --wait takes it.
MAX_WAIT: int = 86400

_TABLE_WRITE = 1
_TABLE_CREATE = 2
_LAYOUT_PLAIN = 1
_REPLACED_NOT_DURABLE = 1
_SET_TRUNCATE = 1
_SET_NO_APPEND = 2
_SET_CREATE = 4
_SET_CHANGED = 1
_SHARING_THIS_MACHINE = 1
_NETWORK_LOCKS_WARN = 0


class Error(OSError):
    """A call of the library failed.

    ``errno`` is the library's error: an errno value (``errno.ENOENT``, ...)
    or one of the library's own, below 0 (:data:`BUSY`, :data:`NOT_A_TABLE`,
    ...); ``strerror`` its text; ``filename`` the table's path as given.
    """


class BusyError(Error):
    """Another program held the table in a conflicting sharing mode for as
    long as the call waited."""


class NetworkLocksWarning(UserWarning):
    """The table's file system keeps the sharing locks on this machine
    (sshfs, NFS mounted nolock, ...): writers on other machines are not kept
    out. Given once per file system in an interpreter (each imports the
    package anew), unless the library is set to allow or refuse such
    tables."""


# The file systems warned about, once each per interpreter: the library's
# own once-per-process warning goes to its report sink, which the package
# leaves alone.
_warned_sharing: "set[str]" = set()


class NotATableError(Error):
    """The path names something that is no table: a FIFO, a device, a
    directory, or a file whose header gives records of length 0."""


class TableNotFoundError(Error, FileNotFoundError):
    """No table at the path (and it was not to be created)."""


class TablePermissionError(Error, PermissionError):
    """The system refused access to the table or its directory."""


class InvalidArgumentError(Error, ValueError):
    """An argument of a value the call does not take: a record number
    outside 1 to 32768, a wait outside 0 to 86400 seconds, a text longer
    than the record (:data:`TEXT_TOO_LONG`), contents that are no table."""


class ArgumentTypeError(Error, TypeError):
    """An argument of a type the call does not take (a number for a text,
    a text for a number)."""


class NoRecordError(Error, IndexError):
    """The table holds no record of that number (:data:`NO_RECORD`)."""


class TableClosedError(Error, ValueError):
    """The table was let go (closed or replaced) before what is asked was
    read, as io's files raise ValueError once closed."""


class UnsupportedOperation(Error, io.UnsupportedOperation):
    """The table was not opened for what is asked: :meth:`Table.replace` of
    a table opened without ``write=True``."""


class _DirectoryError(NotATableError, IsADirectoryError):
    """A directory where a table was expected."""


def _error_class(code: int) -> Type[Error]:
    if code == BUSY:
        return BusyError
    if code in (NOT_A_TABLE, NOT_REGULAR_FILE):
        return NotATableError
    if code == _errno.EISDIR:
        return _DirectoryError
    if code == _errno.ENOENT:
        return TableNotFoundError
    if code in (_errno.EACCES, _errno.EPERM):
        return TablePermissionError
    if code in (_errno.EINVAL, TEXT_TOO_LONG, TOO_MANY_RECORDS, READS_AS_HEADED):
        return InvalidArgumentError
    if code == NO_RECORD:
        return NoRecordError
    return Error


def _failed(path: PathArg) -> Error:
    """The error of the call that just failed on this thread (the lock held),
    with the library's reason in words."""
    code = _lib.strbank_last_error()
    text = _lib.strbank_last_error_message() or _lib.strbank_strerror(code)
    message = text.decode("utf-8", "replace") if text else "unknown error"
    return _error_class(code)(code, message, os.fspath(path))


def _name(path: Any) -> Any:
    """path as an error's filename: as given, made a str or bytes where it
    is a path object."""
    try:
        return os.fspath(path)
    except TypeError:
        return repr(path)


def _invalid(message: str, path: Any) -> InvalidArgumentError:
    return InvalidArgumentError(_errno.EINVAL, message, _name(path))


def _wrong_type(message: str, path: Any) -> ArgumentTypeError:
    return ArgumentTypeError(_errno.EINVAL, message, _name(path))


def _path_bytes(path: PathArg) -> bytes:
    try:
        encoded = os.fsencode(path)
    except TypeError:
        raise _wrong_type(
            f"a path must be str, bytes or os.PathLike, not {type(path).__name__}", path
        ) from None
    # The library would take the path up to the NUL: another file.
    if b"\0" in encoded:
        raise _invalid("embedded null byte", path)
    return encoded


def _bytes(value: Any, what: str, path: Any) -> bytes:
    """value, any bytes-like object, as bytes. A number is refused, which
    bytes() would take for a count of NUL bytes (a blank text)."""
    if type(value) is bytes:
        return value
    try:
        return memoryview(value).tobytes()
    except TypeError:
        raise _wrong_type(
            f"{what} must be a bytes-like object, not {type(value).__name__}", path
        ) from None


def _number(value: Any, path: Any) -> int:
    """value as a record number, 1 to MAX_RECORDS."""
    try:
        number = operator.index(value)
    except TypeError:
        raise _wrong_type(
            f"a record number must be an int, not {type(value).__name__}", path
        ) from None
    if not 1 <= number <= MAX_RECORDS:
        raise _invalid(f"record numbers run from 1 to {MAX_RECORDS}, not {number}", path)
    return number


def library_version() -> Tuple[int, int, int]:
    """The version of the library the package loaded: (major, minor,
    patch). The package refuses at import a library it cannot use."""
    return _library.version_of(_lib)


def _c_int(value: int) -> int:
    """value as a C int argument: ctypes would silently wrap one out of its
    range into another number (another record, another length), so such a
    value is given as 0, which the library refuses as every number outside
    the range it takes."""
    return value if -(2**31) <= value < 2**31 else 0


# The library's own default: about half a second of retries.
_DEFAULT_WAIT = 0.5
# The pauses between them back off as the library's chosen waits do: each is
# drawn between half and the whole of a ceiling that doubles from 50 us to
# 10 ms. A table is held for microseconds, so the first retries come soon;
# the drawing keeps threads from retrying in step, and the lower half keeps
# every pause long enough for a program that retries every 10 ms to get in.
_FIRST_PAUSE = 50e-6
_LAST_PAUSE = 0.01

_Result = TypeVar("_Result")


def _check_wait(wait: Optional[float], path: Any) -> float:
    """wait in seconds: None (the library's default) or 0 to MAX_WAIT. NaN
    and infinity are refused, which would retry for ever."""
    if wait is None:
        return _DEFAULT_WAIT
    if not isinstance(wait, numbers.Real):
        raise _wrong_type(f"wait must be None or a number, not {type(wait).__name__}", path)
    try:
        seconds = float(wait)
    except OverflowError:  # an int beyond any float
        seconds = math.inf
    if math.isnan(seconds) or not 0 <= seconds <= MAX_WAIT:
        raise _invalid(f"wait is a number of seconds from 0 to {MAX_WAIT}, not {wait!r}", path)
    return seconds


def _retrying(
    path: PathArg, wait: float, attempt: Callable[[], Optional[_Result]]
) -> _Result:
    """Runs attempt (one try of a call, made with wait_ms 0, which returns
    None when it failed) until it succeeds, fails otherwise than busy, or the
    wait is over. The waiting is done here, between calls, with the lock let
    go: a table that another thread of this process holds is then let go
    meanwhile, instead of being waited for by a thread that keeps every
    other one out of the library."""
    deadline = time.monotonic() + wait
    ceiling = _FIRST_PAUSE
    while True:
        with _library.lock:
            result = attempt()
            if result is not None:
                return result
            left = deadline - time.monotonic()
            if _lib.strbank_last_error() != BUSY or left <= 0:
                raise _failed(path)
        # The last pause is cut to what is left: the last attempt comes at
        # the end of the wait.
        time.sleep(min(random.uniform(ceiling / 2, ceiling), left))
        ceiling = min(ceiling * 2, _LAST_PAUSE)


@dataclass(frozen=True)
class Replaced:
    """What a replacement that succeeded may still warn of."""

    #: The errno of a directory that could not be flushed: the rename may
    #: not survive a crash. 0 when the replacement is durable.
    directory_error: int = 0

    @property
    def durable(self) -> bool:
        """Whether the directory was flushed too."""
        return self.directory_error == 0


# Each record's text: the bytes before its first NUL, or all of a record
# that holds none. A lookahead takes the text, then the match moves on by
# one whole record, so one pass of the regular expression engine does it.
def _text_pattern(record_length: int) -> "re.Pattern[bytes]":
    return re.compile(b"(?s)(?=([^\\x00]{0,%d})).{%d}" % (record_length, record_length))


class Table:
    """A table held open in its sharing mode until :meth:`close`,
    :meth:`replace` or the end of a ``with`` block.

    Made by :meth:`Table.open`. Opened for reading, other readers may read
    the table and no writer can change it; opened with ``write=True``
    nobody else may open it until it is let go.
    """

    def __init__(self, handle: int, path: PathArg, write: bool = False) -> None:
        """Use :meth:`Table.open`."""
        self._handle: Optional[int] = handle
        self._path = path
        self._write = write
        self._exists = bool(_lib.strbank_table_exists(handle))
        self._layout = "plain" if _lib.strbank_table_layout(handle) == _LAYOUT_PLAIN else "headed"
        self._record_length = int(_lib.strbank_table_record_length(handle))
        self._count = int(_lib.strbank_table_record_count(handle))
        self._partial_size = int(_lib.strbank_table_partial_bytes(handle))
        sharing = ctypes.create_string_buffer(1024)
        local = _lib.strbank_table_sharing(handle, sharing, len(sharing)) == _SHARING_THIS_MACHINE
        warn = local and _lib.strbank_network_locks() == _NETWORK_LOCKS_WARN
        self._sharing_warning = sharing.value.decode("utf-8", "replace") if warn else None
        # What was read, once: the texts (each followed by a NUL but the
        # last, as one bytes object, split on every access), the whole
        # records and the partial record. Reading the texts reads the whole
        # records too where they are not the texts padded with NUL bytes;
        # otherwise the whole records are made from the texts when asked.
        self._texts: Optional[bytes] = None
        self._data: Optional[bytes] = None
        self._partial: Optional[bytes] = None

    @classmethod
    def open(
        cls,
        path: PathArg,
        write: bool = False,
        create: bool = False,
        wait: Optional[float] = None,
    ) -> "Table":
        """Opens and holds the table at path (of any length).

        write: hold it deny-all, to :meth:`replace` it. create: a missing
        table is no error; it reads as an empty headed table and
        :meth:`replace` creates it. wait: how many seconds a busy table is
        retried (0: one attempt; None: the library's default, about half a
        second; at most 86400), in pauses growing to 10 ms. Raises :class:`Error`.
        """
        flags = (_TABLE_WRITE if write else 0) | (_TABLE_CREATE if create else 0)
        encoded = _path_bytes(path)
        seconds = _check_wait(wait, path)

        def attempt() -> Optional[Table]:
            handle = _lib.strbank_table_open(encoded, flags, 0)
            return cls(handle, path, bool(write)) if handle else None

        table = _retrying(path, seconds, attempt)
        # Outside the library's lock: a filter may make the warning an error.
        text = table._sharing_warning
        if text is not None and text not in _warned_sharing:
            _warned_sharing.add(text)
            try:
                warnings.warn(
                    f"{os.fsdecode(path)}: the locks stay on this machine, so writers on other "
                    f"machines are not kept out: {text}",
                    NetworkLocksWarning,
                    stacklevel=2,
                )
            except BaseException:
                table.close()
                raise
        return table

    def __repr__(self) -> str:
        state = "closed" if self._handle is None else ("held for writing" if self._write else "held for reading")
        return (
            f"<strbank.Table path={_name(self._path)!r} layout={self._layout!r} "
            f"record_length={self._record_length} record_count={self._count} {state}>"
        )

    def __enter__(self) -> "Table":
        return self

    def __exit__(
        self,
        kind: Optional[Type[BaseException]],
        value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:  # the interpreter may be going down
            pass

    @property
    def path(self) -> PathArg:
        """The path as given to :meth:`open`."""
        return self._path

    @property
    def exists(self) -> bool:
        """False for a table missing at open (opened with ``create=True``)."""
        return self._exists

    @property
    def layout(self) -> str:
        """``"headed"`` (the header 0xFF 0xFF and a record-length byte) or
        ``"plain"`` (no header, records of 161 bytes)."""
        return self._layout

    @property
    def record_length(self) -> int:
        """The bytes of one record."""
        return self._record_length

    @property
    def record_count(self) -> int:
        """The number of whole records."""
        return self._count

    @property
    def data(self) -> bytes:
        """Every whole record, as the file holds them, one after another."""
        if self._data is None:
            if self._texts is not None:
                # Read as texts and found to be the texts padded with NUL.
                length = self._record_length
                self._data = b"".join(text.ljust(length, b"\0") for text in self.records)
            else:
                self._read_data()
        assert self._data is not None
        return self._data

    @property
    def records(self) -> List[bytes]:
        """Each record's text: its bytes before the terminator (all of a
        record without one). A new list on every access."""
        if self._texts is None:
            if self._data is not None:
                pattern = _text_pattern(self._record_length)
                self._texts = b"\0".join(pattern.findall(self._data))
            else:
                self._read_texts()
        assert self._texts is not None
        # One split makes every bytes object at C speed; none is kept here,
        # so the first list costs no copy.
        return self._texts.split(b"\0") if self._count else []

    @property
    def full_records(self) -> List[bytes]:
        """Each record's bytes, record_length of them, the bytes after its
        terminator included. A new list on every access."""
        data, length = self.data, self._record_length
        return [data[i : i + length] for i in range(0, len(data), length)]

    @property
    def partial(self) -> bytes:
        """The bytes after the last whole record (a partial last record);
        usually empty."""
        if self._partial is None:
            self._read_texts()
        assert self._partial is not None
        return self._partial

    def _check_open(self) -> int:
        """The handle (the lock held); a table let go raises
        :class:`TableClosedError`."""
        if self._handle is None:
            raise TableClosedError(
                _errno.EBADF,
                "I/O operation on a closed table (what was read before close() stays readable)",
                _name(self._path),
            )
        return self._handle

    def _read_texts(self) -> None:
        """Reads every record's text in one call of the library, into one
        buffer that the library reads the file into as well (fresh memory is
        dear: each page touched the first time costs a fault), then into one
        bytes object. Where records hold bytes after their terminator, the
        whole records are read too, in the same hold."""
        count, length, partial_size = self._count, self._record_length, self._partial_size
        size = count * (length + 1) + partial_size
        buffer = ctypes.create_string_buffer(size) if size else None
        partial = ctypes.create_string_buffer(partial_size) if partial_size else None
        used = ctypes.c_size_t(0)
        with _library.lock:
            handle = self._check_open()
            with_bytes_after = _lib.strbank_table_read_texts(
                handle, buffer, size, ctypes.byref(used), partial, partial_size
            )
            if with_bytes_after < 0:
                raise _failed(self._path)
            if with_bytes_after > 0:
                self._read_data_locked(handle)
        # Without the last text's NUL, so that one split gives every text.
        self._texts = ctypes.string_at(buffer, used.value - 1) if used.value else b""
        self._partial = partial.raw if partial is not None else b""

    def _read_data(self) -> None:
        with _library.lock:
            self._read_data_locked(self._check_open())

    def _read_data_locked(self, handle: int) -> None:
        """Every whole record and the partial one, as the file holds them."""
        size, partial_size = self._count * self._record_length, self._partial_size
        buffer = ctypes.create_string_buffer(size) if size else None
        partial = ctypes.create_string_buffer(partial_size) if partial_size else None
        if _lib.strbank_table_read(handle, buffer, size, partial, partial_size):
            raise _failed(self._path)
        self._data = buffer.raw if buffer is not None else b""
        self._partial = partial.raw if partial is not None else b""

    def replace(
        self,
        records: Iterable[BytesLike],
        layout: Optional[str] = None,
        record_length: Optional[int] = None,
        partial: BytesLike = b"",
    ) -> Replaced:
        """Replaces the table, atomically and durably, by these records.

        Each item (bytes or any bytes-like object: bytearray, memoryview,
        ...) is a record's text, which is padded with NUL bytes to the
        record length, or a record's full bytes (exactly record_length of
        them, kept as they are): so both :attr:`records` and
        :attr:`full_records` may be given back. partial: bytes after the last
        whole record, fewer than one record (so that ``replace(
        t.full_records, partial=t.partial)`` writes any table back byte for
        byte). layout (``"headed"`` or ``"plain"``) and record_length default
        to the table's; a plain table has records of 161 bytes.

        Needs ``write=True``: a table opened for reading raises
        :class:`UnsupportedOperation`, a closed or replaced one
        :class:`TableClosedError`. Ends the hold, also when the library
        fails (the table is then unchanged). Raises :class:`Error`
        (:class:`InvalidArgumentError` for contents that are no table, more
        than 32768 records (:data:`TOO_MANY_RECORDS`) or a plain table whose
        record 1 starts with FF FF (:data:`READS_AS_HEADED`));
        arguments refused before the library is called
        (:class:`InvalidArgumentError` for a text longer than a record or an
        unknown layout, :class:`ArgumentTypeError` for an item that is not
        bytes-like), and the two refusals above, leave the table unchanged
        and still held.
        """
        with _library.lock:
            self._check_open()
        if not self._write:
            raise UnsupportedOperation(
                _errno.EBADF,
                "the table is open for reading; replace() needs Table.open(..., write=True)",
                _name(self._path),
            )
        layout = self._layout if layout is None else layout
        if layout not in ("headed", "plain"):
            raise _invalid(f"layout must be 'headed' or 'plain', not {layout!r}", self._path)
        if record_length is None:
            record_length = PLAIN_RECORD_LENGTH if layout == "plain" else self._record_length
        else:
            try:
                record_length = operator.index(record_length)
            except TypeError:
                raise _wrong_type(
                    f"record_length must be an int, not {type(record_length).__name__}",
                    self._path,
                ) from None
        items = [
            item if type(item) is bytes else _bytes(item, f"record {number}", self._path)
            for number, item in enumerate(records, 1)
        ]
        # The texts go to the library joined, which pads them at C speed;
        # where an item holds a NUL (a full record) or is too long, the
        # library refuses them and keeps the hold, and they are padded here.
        texts: Optional[bytes] = b"\0".join(items)
        partial = _bytes(partial, "partial", self._path)
        layout_code = _LAYOUT_PLAIN if layout == "plain" else 0
        directory_error = ctypes.c_int(0)
        with _library.lock:
            result = _lib.strbank_table_replace_texts(
                self._check_open(),
                layout_code,
                _c_int(record_length),
                texts,
                len(texts),
                len(items),
                partial,
                len(partial),
                ctypes.byref(directory_error),
            )
            if result < 0 and _lib.strbank_last_error() == _errno.ERANGE:
                texts = None
            elif result < 0:
                error = _failed(self._path)
                self._close_locked()
                raise error
            else:
                self._close_locked()
        data: Optional[bytes] = None
        if texts is None:
            for number, item in enumerate(items, 1):
                if len(item) > record_length:
                    raise _invalid(
                        f"record {number} has {len(item)} bytes; records have {record_length}",
                        self._path,
                    )
            data = b"".join(item.ljust(record_length, b"\0") for item in items)
            with _library.lock:
                result = _lib.strbank_table_replace(
                    self._check_open(),
                    layout_code,
                    _c_int(record_length),
                    data,
                    len(data),
                    partial,
                    len(partial),
                    ctypes.byref(directory_error),
                )
                if result < 0:
                    error = _failed(self._path)
                    self._close_locked()
                    raise error
                self._close_locked()
        # The object now shows the table as written.
        self._exists = True
        self._layout, self._record_length = layout, record_length
        self._count, self._partial_size = len(items), len(partial)
        self._data, self._partial, self._texts = data, partial, texts
        return Replaced(directory_error.value if result == _REPLACED_NOT_DURABLE else 0)

    def _close_locked(self) -> None:
        if self._handle is not None:
            _lib.strbank_table_close(self._handle)
            self._handle = None

    def close(self) -> None:
        """Lets go of the table; safe to call twice. What was read stays
        readable."""
        with _library.lock:
            self._close_locked()

    @property
    def closed(self) -> bool:
        """Whether the table is let go."""
        return self._handle is None


def get(path: PathArg, number: int, wait: Optional[float] = None) -> bytes:
    """The text of record number (1 to 32768) of the table at path: its
    bytes before the terminator. Opened as ``strbank -L`` opens it; wait as
    for :meth:`Table.open`. Raises :class:`Error`: :class:`NoRecordError`
    (an :class:`IndexError`) for a number beyond the count,
    :class:`InvalidArgumentError` for one outside 1 to 32768."""
    encoded = _path_bytes(path)
    number = _number(number, path)
    seconds = _check_wait(wait, path)
    buffer = ctypes.create_string_buffer(256)
    length = ctypes.c_size_t(0)

    def attempt() -> Optional[bytes]:
        if _lib.strbank_get_record(encoded, number, 0, buffer, ctypes.byref(length)):
            return None
        return buffer.raw[: length.value]

    return _retrying(path, seconds, attempt)


def set(
    path: PathArg,
    number: int,
    text: BytesLike,
    expect: Optional[BytesLike] = None,
    *,
    truncate: bool = False,
    append: bool = True,
    create: bool = False,
    wait: Optional[float] = None,
) -> bool:
    """Writes text as record number of the table at path, in place, in the
    sharing mode of ``strbank -M``; the file is never replaced.

    expect: write only if the record still holds this text; returns False
    (nothing written) if it holds another, True once written. truncate: cut
    a text longer than the record holds instead of refusing it
    (:class:`InvalidArgumentError`, :data:`TEXT_TOO_LONG`). append: a
    number beyond the count appends blank records up to it; False refuses it
    (:class:`NoRecordError`, :data:`NO_RECORD`). create: create a missing
    table. text and expect: bytes or any bytes-like object. wait as for
    :meth:`Table.open`. Raises :class:`Error`.
    """
    encoded = _path_bytes(path)
    number = _number(number, path)
    seconds = _check_wait(wait, path)
    text = _bytes(text, "text", path)
    old = None if expect is None else _bytes(expect, "expect", path)
    flags = (
        (_SET_TRUNCATE if truncate else 0)
        | (0 if append else _SET_NO_APPEND)
        | (_SET_CREATE if create else 0)
    )

    def attempt() -> Optional[bool]:
        result = _lib.strbank_set_record(
            encoded, number, text, len(text), old, 0 if old is None else len(old), flags, 0
        )
        return None if result < 0 else result != _SET_CHANGED

    return _retrying(path, seconds, attempt)
