#!/bin/sh
# Runs a test command with a temporary folder of its own: a new folder under
# $TMPDIR (or /tmp) becomes its TMPDIR and holds pytest's folders, and it is
# removed afterwards, so the command leaves nothing in the system's
# temporary folder. Its mode is 0755, for tests that act as a second user;
# its name is short, as strbank takes no path longer than 80 characters.
#   in_scratch.sh COMMAND [ARGUMENT...]
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sbXXXXXX") || exit 1
chmod 0755 "$scratch"
TMPDIR=$scratch
PYTEST_ADDOPTS="${PYTEST_ADDOPTS:+$PYTEST_ADDOPTS }--basetemp=$scratch/p"
export TMPDIR PYTEST_ADDOPTS
"$@"
status=$?
rm -rf "$scratch"
exit "$status"
