#!/bin/sh
# Self-update hand-off. The launcher starts this script, detached, when an
# installed update carried a new launcher (launcherData/quillfastern.exe), and
# exits. The running launcher's executable cannot be replaced in place by the
# launcher itself, so this script waits for it to end, moves the new file over
# it and starts it again.
#
#   launcherData/launcherUpdate.sh <launcher executable name>
#
# The name is a plain file name in the installation folder (the folder above
# this script). Nothing is changed when there is no non-empty replacement;
# the launcher is started again in every case, so the player is never left
# without it.

set -u

# How long to wait for the old launcher to end before giving up untouched.
wait_limit=${LAUNCHER_UPDATE_WAIT_SECONDS:-60}

name=${1:-}
case "$name" in
    '' | */* | . | ..)
        echo "usage: $0 <launcher executable name>" >&2
        exit 2
        ;;
esac

installation=$(cd "$(dirname "$0")/.." && pwd -P) || exit 1
cd "$installation" || exit 1
launcher="$installation/$name"
replacement="launcherData/quillfastern.exe"

# True while a process runs the launcher's executable file.
launcher_running() {
    for exe in /proc/[0-9]*/exe; do
        [ "$(readlink "$exe" 2>/dev/null)" = "$launcher" ] && return 0
    done
    return 1
}

waited=0
while launcher_running; do
    if [ "$waited" -ge $((wait_limit * 5)) ]; then
        echo "$0: $name is still running; nothing replaced" >&2
        exit 1
    fi
    sleep 0.2
    waited=$((waited + 1))
done

if [ -s "$replacement" ]; then
    # Keep the old launcher's permission bits (the execute bit above all);
    # a first install without an old launcher still gets one that can run.
    if [ -e "$name" ]; then
        chmod --reference="$name" "$replacement" || exit 1
    else
        chmod 755 "$replacement" || exit 1
    fi
    # Same folder tree, so rename(2): a reader sees the old or the new file,
    # never half of one.
    mv -f "$replacement" "$name" || exit 1
fi

[ -x "$name" ] || exit 1
# Detached from this script, in the installation folder.
nohup "./$name" >/dev/null 2>&1 &
exit 0
