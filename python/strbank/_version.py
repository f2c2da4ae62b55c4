"""The release this package belongs to, and the library it needs.

The build checks these against the project's version, so a release cannot
ship a package that names another library.
"""

__version__ = "0.1.0"

# While the major version is 0 every minor release may change the library's
# interface: the file name carries major and minor, as its SONAME does.
SONAME = "libstrbank.so.0.1"
