#!/usr/bin/env bash
# Prepares a Debian 12 machine for Parlevox: installs the Debian packages that
# are missing (scripts/packages.txt) and builds pjproject into its cache.
# Runs as root, or as a user who may use sudo (asked only when packages are
# missing). Prints the pjproject prefix on its last line.
# With --packages-only it installs the missing packages and stops.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
packages_only=
[ "${1:-}" = --packages-only ] && packages_only=1

as_root() {
    if [ "$(id -u)" = 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "bootstrap: missing packages need root: run this as root, or install sudo" >&2
        return 1
    fi
}

mapfile -t wanted < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$here/packages.txt")
missing=()
for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "bootstrap: installing ${missing[*]}" >&2
    echo "wireshark-common wireshark-common/install-setuid boolean false" | as_root debconf-set-selections
    as_root apt-get update -q >&2
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

[ -n "$packages_only" ] && exit 0
"$here/pjproject.sh"
