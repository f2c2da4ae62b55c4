#!/usr/bin/env bash
# Two sshfs mounts of one folder over ssh to this machine's loopback
# address stand for two machines. Each of two scripts changes record 1 only
# if it still holds the text it saw (set --expect); the first is held still
# by strace inside its hold, between its check and its write. Through one
# mount the second is kept out, as the sharing mode promises; through the
# two mounts both report success and the first writes over the second: the
# lost update that the warning is about. Under STRBANK_NETWORK_LOCKS=refuse
# both are refused and nothing is lost.
#
# The sshd is our own: throwaway keys, a free loopback port, inside a private
# mount namespace with its own /run (Debian's sshd wants /run/sshd), so the
# system's sshd and its configuration are never touched.
#   sshfs_test.sh STRBANK STRBANK_TEXT
# Exit 77 (skipped, with the reason) where this cannot be made.
set -uo pipefail
strbank=$1 text=$2
skip() { echo "skipped: $*"; exit 77; }

if [ "${STRBANK_SSHFS_INSIDE:-}" != 1 ]; then
    for tool in sshd ssh ssh-keygen sshfs strace unshare; do
        command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || skip "$tool is not installed"
    done
    [ -c /dev/fuse ] || skip "there is no /dev/fuse"
    unshare -m true 2>/dev/null || skip "no private mount namespace can be made here"
    # Every mount made inside goes with the namespace when the script ends.
    STRBANK_SSHFS_INSIDE=1 exec unshare -m --propagation private bash "$0" "$@"
fi

dir=$(mktemp -d)
sshd_pid=
cleanup() {
    for m in "$dir/a" "$dir/b"; do
        mountpoint -q "$m" 2>/dev/null && { fusermount -u "$m" 2>/dev/null || umount -l "$m"; }
    done
    [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# A /run of this namespace alone.
mount -t tmpfs tmpfs /run || skip "no private /run can be mounted"
mkdir -p /run/sshd && chmod 755 /run/sshd
mkdir "$dir/share" "$dir/a" "$dir/b"
ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key" || skip "ssh-keygen failed"
ssh-keygen -q -t ed25519 -N '' -f "$dir/user_key" || skip "ssh-keygen failed"
cp "$dir/user_key.pub" "$dir/authorized_keys"
sshd=$(command -v sshd || echo /usr/sbin/sshd)
user=$(id -un)
started=
for port in $(shuf -i 20000-60000 -n 20); do
    cat >"$dir/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
AllowUsers $user
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
CONFIG
    "$sshd" -D -e -f "$dir/sshd_config" 2>"$dir/sshd.log" &
    sshd_pid=$!
    for _ in $(seq 50); do
        grep -q "Server listening" "$dir/sshd.log" && { started=$port; break; }
        kill -0 "$sshd_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$started" ] && break
    kill "$sshd_pid" 2>/dev/null; wait "$sshd_pid" 2>/dev/null; sshd_pid=
done
[ -n "$started" ] || skip "no private sshd could be started: $(tail -3 "$dir/sshd.log")"

for m in a b; do
    sshfs -F /dev/null -p "$started" \
        -o IdentityFile="$dir/user_key",IdentitiesOnly=yes,BatchMode=yes \
        -o StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,LogLevel=ERROR \
        -o ServerAliveInterval=5,ServerAliveCountMax=3 \
        -o cache=no,direct_io \
        "$user@127.0.0.1:$dir/share" "$dir/$m" 2>"$dir/sshfs.log" ||
        skip "sshfs could not mount over the private sshd: $(cat "$dir/sshfs.log")"
done

# LeakSanitizer cannot run under ptrace.
no_leak_check="ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
failed=0
fail() { echo "FAILED: $*"; failed=1; }
fresh() { printf '\377\377\012first\0\0\0\0\0' >"$dir/share/t.tbl"; }
record1() { "$text" get "$dir/share/t.tbl" 1; }

# A: set --expect first, held still for two seconds at its write, its hold
# taken. Then B, through MOUNT, expecting the same text.
race() {
    local mount=$1
    shift
    fresh
    env "$@" strace -f -o /dev/null -E "$no_leak_check" -e trace=pwrite64,write \
        -e inject=pwrite64:delay_enter=2000000 \
        "$text" set --expect first "$dir/a/t.tbl" 1 A >"$dir/a.out" 2>"$dir/a.err" &
    local a=$!
    sleep 0.7
    env "$@" "$text" set --expect first "$dir/$mount/t.tbl" 1 B >"$dir/b.out" 2>"$dir/b.err"
    b_rc=$?
    wait "$a"
    a_rc=$?
}

# One machine: B is kept out while A holds the table.
race a
[ $a_rc -eq 0 ] || fail "one mount: A exit $a_rc, $(cat "$dir/a.err")"
[ $b_rc -eq 1 ] || fail "one mount: B was not kept out (exit $b_rc)"
[ "$(record1)" = A ] || fail "one mount: record 1 is $(record1)"

# Two machines: both say they changed the record; B's change is gone.
race b
[ $a_rc -eq 0 ] && [ $b_rc -eq 0 ] || fail "two mounts: A exit $a_rc, B exit $b_rc (both should pass every check)"
[ "$(record1)" = A ] || fail "two mounts: record 1 is $(record1)"
grep -q "warning: the locks of fuse.sshfs at $dir/b ($user@127.0.0.1:$dir/share) stay on this machine" "$dir/b.err" ||
    fail "two mounts: B was not warned: $(cat "$dir/b.err")"
[ $failed -eq 0 ] && echo "two mounts: both updates reported success, record 1 holds $(record1): B's update was lost"

# The team's setting: neither opens, so nothing is lost.
race b STRBANK_NETWORK_LOCKS=refuse
[ $a_rc -eq 1 ] && [ $b_rc -eq 1 ] || fail "refuse: A exit $a_rc, B exit $b_rc"
[ "$(record1)" = first ] || fail "refuse: record 1 is $(record1)"
grep -q "the file system keeps its locks on this machine" "$dir/b.err" || fail "refuse: B said $(cat "$dir/b.err")"

[ $failed -eq 0 ] && echo "passed"
exit $failed
