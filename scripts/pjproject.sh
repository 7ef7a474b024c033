#!/usr/bin/env bash
# Builds pjproject once into a cache folder outside the repository and prints
# the installed prefix on its last line of standard output.
#
# The source is the extra pjproject tarball of Debian's asterisk source
# package, fetched with apt-get source through a deb-src entry derived from
# this machine's own apt sources. The cache is keyed by our build
# configuration (this script and the config_site.h beside it), then by the
# pjproject version and the tarball's checksum. A second run finds a finished
# prefix for the same configuration and does no network or build work.
#
# Our own mends of pjproject are in pjproject-patches/, applied in name order
# (each says in its header what it mends) and part of the configuration key.
# Runs at the same time (several checkouts on one machine) build one after
# the other: the later one then finds the earlier one's prefix.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cache_root=${PARLEVOX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/parlevox}
# The folder may hold no patch at all (once the source carries our mends):
# the pattern then matches nothing and the list is empty (bash 4.4 and later
# take an empty list under set -u).
shopt -s nullglob
patches=("$here"/pjproject-patches/*.patch)
shopt -u nullglob
# The pjproject release that the patches, the stack worker's wraps of pjlib
# and this build were written for; the build stops on any other.
expected_version=2.17
config_key=$(cat "$here/pjproject.sh" "$here/pjproject_config_site.h" "${patches[@]}" | sha256sum | cut -c1-12)
config_dir="$cache_root/pjproject/cfg-$config_key"

log() { echo "pjproject: $*" >&2; }

# A finished prefix of the expected version carries the stamp file; take the
# newest one.
find_cached() {
    local d
    for d in $(ls -1dt "$config_dir"/"$expected_version"-*/ 2>/dev/null); do
        if [ -f "$d/.parlevox-complete" ]; then
            echo "${d%/}"
            return 0
        fi
    done
    return 1
}

use_cached() {
    if prefix=$(find_cached); then
        log "using cached build $prefix"
        echo "$prefix"
        exit 0
    fi
}
use_cached

# One build at a time in this cache; the lock goes with the process.
mkdir -p "$cache_root"
exec 9>"$cache_root/pjproject.lock"
if ! flock -n 9; then
    log "another run is building pjproject in $cache_root; waiting for it"
    flock 9
fi
use_cached

scratch=$(mktemp -d /tmp/parlevox-pjproject.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# deb-src entry from the first stanza of the machine's own sources, for sid.
src_file=/etc/apt/sources.list.d/debian.sources
if [ ! -r "$src_file" ]; then
    log "cannot read $src_file: no apt source to derive a deb-src entry from"
    exit 1
fi
mkdir -p "$scratch/apt/lists/partial" "$scratch/apt/cache/archives/partial" "$scratch/src"
awk 'BEGIN{RS=""; ORS="\n\n"} NR==1{print; exit}' "$src_file" \
    | sed -e 's/^Types:.*/Types: deb-src/' -e 's/^Suites:.*/Suites: sid/' >"$scratch/apt/sid.sources"
apt_opts=(-o Dir::Etc::SourceList="$scratch/apt/sid.sources" -o Dir::Etc::SourceParts=/dev/null
          -o Dir::State::Lists="$scratch/apt/lists" -o Dir::Cache="$scratch/apt/cache"
          -o APT::Sandbox::User=root -q)
log "fetching the asterisk source package index"
if ! apt-get "${apt_opts[@]}" update >"$scratch/apt-update.log" 2>&1; then
    cat "$scratch/apt-update.log" >&2
    log "apt-get update of the deb-src entry failed"
    exit 1
fi
(cd "$scratch/src" && apt-get "${apt_opts[@]}" source --download-only asterisk) >"$scratch/apt-source.log" 2>&1 || true
tarball=$(ls -1 "$scratch"/src/asterisk_*.orig-Xpjproject.tar.* 2>/dev/null | head -n 1 || true)
if [ -z "$tarball" ]; then
    cat "$scratch/apt-source.log" >&2
    log "the asterisk source package, or its pjproject tarball (asterisk_*.orig-Xpjproject.tar.*), is not available from this machine's apt sources; pjproject cannot be built"
    exit 1
fi
sha=$(sha256sum "$tarball" | cut -c1-16)
log "found $(basename "$tarball") (sha256 $sha...)"

mkdir -p "$scratch/build"
tar -xf "$tarball" -C "$scratch/build"
tree=$(find "$scratch/build" -mindepth 1 -maxdepth 1 -type d | head -n 1)
version=$(sed -n 's/^export PJ_VERSION_MAJOR *:= *//p;s/^export PJ_VERSION_MINOR *:= *//p;s/^export PJ_VERSION_REV *:= *//p' "$tree/version.mak" | paste -sd. | sed 's/\.$//')
[ -n "$version" ] || version=unknown
if [ "$version" != "$expected_version" ]; then
    log "$(basename "$tarball") holds pjproject $version, but the patches in pjproject-patches/," \
        "the stack worker's linker wraps of pjlib (app/stack/StackWorker.cpp, app/CMakeLists.txt) and this" \
        "build were written for pjproject $expected_version: check each of them against $version, then change" \
        "expected_version in $(basename "$0")"
    exit 1
fi
prefix="$config_dir/$version-$sha"
rm -rf "$prefix"

cp "$here/pjproject_config_site.h" "$tree/pjlib/include/pj/config_site.h"
# Debian strips the bundled third-party sound device source but the makefile still lists it.
sed -i 's/ bdimad_dev\.o / /' "$tree/pjmedia/build/Makefile"
# Our mends (001: pjsip_endpt_send_request kept a transaction that a failed
# send may already have handed to another thread for destruction; 002: a
# public call that leaves the STUN servers out).
for patch_file in "${patches[@]}"; do
    if ! patch --forward --batch --fuzz=0 --no-backup-if-mismatch -p1 -d "$tree" \
            <"$patch_file" >"$scratch/patch.log" 2>&1; then
        cat "$scratch/patch.log" >&2
        log "$(basename "$patch_file") does not apply to pjproject $version from $(basename "$tarball"):" \
            "the source moved on; see whether it still needs the mend and redo the patch for it"
        exit 1
    fi
    log "applied $(basename "$patch_file")"
done

log "building pjproject $version into $prefix"
(
    cd "$tree"
    ./configure --prefix="$prefix" \
        --disable-video --disable-v4l2 --disable-sdl --disable-ffmpeg --disable-openh264 --disable-vpx --disable-libyuv \
        --disable-libwebrtc --disable-opus --disable-bcg729 --disable-silk --disable-lyra \
        --disable-ilbc-codec --disable-g7221-codec --disable-upnp \
        --with-external-srtp --with-external-gsm --with-external-speex --enable-speex-resample \
        --with-ssl CFLAGS="-O2 -g -fPIC" CXXFLAGS="-O2 -g -fPIC"
    make dep
    make -j"$(nproc)" lib
    make install
) >"$scratch/build.log" 2>&1 || { tail -n 60 "$scratch/build.log" >&2; log "build failed"; exit 1; }

printf 'version=%s\ntarball=%s\nsha256=%s\n' "$version" "$(basename "$tarball")" "$(sha256sum "$tarball" | cut -d' ' -f1)" >"$prefix/.parlevox-complete"
log "done"
echo "$prefix"
