#!/usr/bin/env bash
# Runs `make test` as a new user would: in a minimal Debian 12 root made with debootstrap
# (minbase) from this machine's apt sources, with only git and make installed by hand. The
# project is cloned there from this repository's HEAD (committed work only), `make test`
# installs everything else itself (scripts/install-deps.sh). Prints the packages make test
# installed, the exit status and the time taken. Needs root; not part of make test.
#   sudo bash scripts/fresh-check.sh [--keep] [DIR]    DIR: where the root is made
#                                                      (default: a new one below /var/tmp)
# JOBS=N is passed to make test (default 4). The root is removed at the end unless --keep.
# shellcheck disable=SC2016  # dpkg-query and apt take their own ${FIELD} and $(FIELD) names
set -euo pipefail

keep=0
if [ "${1:-}" = --keep ]; then
    keep=1
    shift
fi
[ "$(id -u)" -eq 0 ] || { echo "fresh-check: needs root (debootstrap, chroot)" >&2; exit 1; }
src=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
commit=$(git -C "$src" rev-parse HEAD)
jobs=${JOBS:-4}
root=${1:-$(mktemp -d /var/tmp/quon-fresh.XXXXXX)}
mkdir -p "$root"
root=$(realpath "$root")
# The root directory of the new system: users other than root (apt's, the tests' own) must
# reach its files.
chmod 755 "$root"
[ -z "$(ls -A "$root")" ] || { echo "fresh-check: $root is not empty" >&2; exit 1; }
say() { printf 'fresh-check: %s\n' "$*" >&2; }

bash "$src/scripts/install-deps.sh" fresh

# The suite and mirror this machine's apt uses for its main archive.
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' |
    awk -v s="$suite" '$2 == s { print $1; exit }')
[ -n "$mirror" ] || { echo "fresh-check: no apt source for $suite on this machine" >&2; exit 1; }

mounts=()
# shellcheck disable=SC2317  # run by the trap
cleanup() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" || true; done
    if [ "$keep" -eq 0 ]; then
        # Only with nothing mounted below it: never through a bind mount of /dev.
        if grep -qF " $root/" /proc/mounts; then
            say "left $root: something is still mounted below it"
        else
            rm -rf "$root"
        fi
    else
        say "kept $root"
    fi
}
trap cleanup EXIT
mount_in() { # SOURCE TARGET ARGS...
    local target="$root/$2" source=$1
    shift 2
    mkdir -p "$target"
    mount "$@" "$source" "$target"
    mounts+=("$target")
}

say "debootstrap --variant=minbase $suite $root $mirror"
debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -20 "$root.debootstrap.log" >&2; exit 1; }
rm -f "$root.debootstrap.log"
# The machine's own sources (updates and security too) and name resolution.
rm -f "$root/etc/apt/sources.list"
cp -a /etc/apt/sources.list "$root/etc/apt/" 2>/dev/null || true
mkdir -p "$root/etc/apt/sources.list.d"
cp -a /etc/apt/sources.list.d/. "$root/etc/apt/sources.list.d/"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

mount_in proc proc -t proc
mount_in sysfs sys -t sysfs
mount_in /dev dev --bind
mount_in devpts dev/pts -t devpts -o newinstance,ptmxmode=0666
mount_in tmpfs dev/shm -t tmpfs

in_root() { chroot "$root" env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"; }

say "apt-get install git make"
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    git make >/dev/null
in_root dpkg-query -W -f '${Package}\n' | sort >"$root/packages-before"

git -C "$src" bundle create "$root/root/quon.bundle" HEAD 2>/dev/null
in_root git clone -q /root/quon.bundle /root/quon
say "make test JOBS=$jobs in $root/root/quon (commit $commit)"
test_started=$SECONDS
rc=0
in_root bash -c "cd /root/quon && make test JOBS=$jobs" || rc=$?
test_time=$((SECONDS - test_started))

in_root dpkg-query -W -f '${Package}\n' | sort >"$root/packages-after"
installed=$(comm -13 "$root/packages-before" "$root/packages-after")
say "make test installed $(echo "$installed" | grep -c . || true) packages:"
echo "$installed" | fmt -w 100 | sed 's/^/    /' >&2
say "commit $commit: make test exited $rc after ${test_time}s (${SECONDS}s with the root made)"
if [ "$rc" -eq 0 ]; then say PASS; else say FAIL; fi
exit "$rc"
