#!/usr/bin/env bash
# Peers for end-to-end call tests on 127.0.0.1, to be sourced by a test:
# a second phone (baresip) that plays a tone file as its microphone and
# records what it hears, driven over its TCP control socket; tone files made
# with sox; the dominant frequency and level of a recording. Every helper is
# bounded in time and every process it starts is stopped by stop_peers.
#
#   source peers.sh; peers_init            # work folder in $PEERS_WORK
#   make_tone 440 6 "$PEERS_WORK/a.wav"    # Hz, seconds, file (8 kHz mono S16)
#   start_baresip bob "$PEERS_WORK/a.wav" auto   # name, microphone file, answer mode
#   baresip_command bob dial "sip:alice@127.0.0.1:5062"
#   dominant_frequency "$(baresip_received bob)"
#   stop_peers
set -u
# shellcheck source-path=SCRIPTDIR source=../../support/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/common.sh"

PEERS_WORK=
declare -A BARESIP_PID BARESIP_SIP_PORT BARESIP_CTRL_PORT BARESIP_DIR

peers_init() {
    PEERS_WORK=$(mktemp -d /tmp/parlevox-e2e-calls.XXXXXX)
    trap stop_peers EXIT
}

make_tone() {
    sox -n -r 8000 -c 1 -b 16 -e signed-integer "$3" synth "$2" sine "$1" vol 0.5
}

# start_baresip NAME MIC_FILE ANSWERMODE(auto|manual) [CODEC]
start_baresip() {
    local name=$1 mic=$2 mode=$3 codec=${4:-pcma}
    local dir="$PEERS_WORK/baresip-$name" sip ctrl
    mkdir -p "$dir/sound"
    sip=$(free_port) || return 1
    ctrl=$(free_port) || return 1
    cat >"$dir/config" <<CONFIG
poll_method		poll
sip_listen		127.0.0.1:$sip
net_interface		127.0.0.1
dns_server		127.0.0.1:53
rtp_ports		$((sip + 100))-$((sip + 160))
audio_source		aufile,$mic
audio_player		aufile,$dir/sound/played.wav
ausrc_srate		8000
auplay_srate		8000
module_path		/usr/lib/baresip/modules
module			aufile.so
module			g711.so
module			sndfile.so
module			ctrl_tcp.so
module_app		account.so
module_app		menu.so
snd_path		$dir/sound
ctrl_tcp_listen		127.0.0.1:$ctrl
CONFIG
    echo "<sip:$name@127.0.0.1:$sip>;regint=0;answermode=$mode;audio_codecs=$codec" >"$dir/accounts"
    : >"$dir/contacts"
    baresip -f "$dir" -t 120 </dev/null >"$dir/out.log" 2>&1 &
    BARESIP_PID[$name]=$!
    BARESIP_SIP_PORT[$name]=$sip
    BARESIP_CTRL_PORT[$name]=$ctrl
    BARESIP_DIR[$name]=$dir
    wait_while_alive "${BARESIP_PID[$name]}" 5 listening tcp "$ctrl" && return 0
    echo "baresip $name did not start:" >&2
    cat "$dir/out.log" >&2
    return 1
}

baresip_address() { echo "sip:$1@127.0.0.1:${BARESIP_SIP_PORT[$1]}"; }

# baresip_command NAME COMMAND [PARAMS]: one netstring JSON command; prints the reply.
baresip_command() {
    local name=$1 command=$2 params=${3:-}
    local json="{\"command\":\"$command\",\"params\":\"$params\",\"token\":\"t$RANDOM\"}"
    exec {fd}<>"/dev/tcp/127.0.0.1/${BARESIP_CTRL_PORT[$name]}" || return 1
    printf '%d:%s,' "${#json}" "$json" >&"$fd"
    timeout 2 head -c 4096 <&"$fd" 2>/dev/null
    exec {fd}>&-
}

# The file of what baresip heard on its last call (decoded audio), if any.
baresip_received() { ls -1t "${BARESIP_DIR[$1]}"/sound/dump-*-dec.wav 2>/dev/null | head -n 1; }

# The dominant frequency (Hz, rounded) and the RMS level (dB) of a WAV file.
dominant_frequency() { sox "$1" -n stat -freq 2>&1 | awk '/^[0-9.]+ +[0-9.]+$/ { if ($2 > m) { m = $2; f = $1 } } END { printf "%d\n", f + 0.5 }'; }
rms_level() { sox "$1" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'; }

stop_peers() {
    local name
    for name in "${!BARESIP_PID[@]}"; do stop_pid "${BARESIP_PID[$name]}"; done
    BARESIP_PID=()
    [ -n "$PEERS_WORK" ] && rm -rf "$PEERS_WORK"
    PEERS_WORK=
}
