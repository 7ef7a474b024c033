#!/usr/bin/env bash
# Calls with audio both ways through the real sound path, on 127.0.0.1.
#   audio_call_test.sh CASE PROGRAM
# The phone under test is a copy of PROGRAM with its parlevox.ini beside it,
# on its own X display, its sound device ALSA's default device backed by a
# paced virtual sound card (pulse_fixture.sh): what it plays is recorded from
# the card's speaker, what its microphone hears is played into the card.
# Cases:
#   pcma, g722, gsm   the program calls baresip on that codec; baresip answers
#                     and plays tone A, the program's microphone hears tone B;
#                     each side must hear the other's tone; then "/hangupall".
#   opus              the same on "opus/16000/1", with a capture of the call:
#                     "opus/48000/2" in the SDP both ways, our RTP timestamps
#                     stepping 960 per packet, each tone lasting as long as
#                     it was played, and within 3 dB of the level it was
#                     played at.
#   opus_rates        baresip calls the program on opus three times, from
#                     one program start: at 32 kbit/s in 20 ms packets, at
#                     256 kbit/s in 20 ms packets and at 64 kbit/s in 60 ms
#                     packets (a capture shows payloads of more than 480
#                     bytes in the last two); "/answer" takes each call. Our
#                     speaker plays baresip's tone each time at its frequency,
#                     the low-rate call within 3 dB of the level baresip
#                     played it at and the others within 3 dB of the low-rate
#                     call's, and the log holds no frame the jitter buffer
#                     cut.
#   g729              one program calls another on "G729/8000/1", each on a
#                     sound card of its own; the callee answers on "/answer".
#   silk8, silk12, silk16, silk24
#                     the same on "SILK/8000/1" ... "SILK/24000/1".
#   silk16_lossy      silk16 with one UDP packet in ten dropped by a packet
#                     filter in the test's own namespace while the tones
#                     play: the call goes on and each side still hears the
#                     other's tone.
#   pcma_srtp         two programs on "PCMA/8000/1" whose accounts ask for
#                     SRTP ("mandatory"): the offer and the answer carry
#                     RTP/SAVP with a key, and each side hears the other.
#   control_pcma      the pcma case with baresip in the program's place (on
#                     the same sound card), to tell a fault of the sound path
#                     or of the peers from one of the program (also
#                     control_g722, control_gsm, control_opus).
# Every process is started and stopped here, on free ports, within bounded
# times. Files are kept when a check fails.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../../support/common.sh
source "$here/../../support/common.sh"
# shellcheck source-path=SCRIPTDIR source=pulse_fixture.sh
source "$here/pulse_fixture.sh"

# The whole test runs in a network namespace of its own with only the loopback
# interface.
enter_loopback_netns "$@"

case_name=$1
program=${2:-}
codec_case=${case_name#control_}
control=
[ "$codec_case" != "$case_name" ] && control=1

TONE_SECONDS=3
TONE_LEAD=1.5        # silence before baresip's tone: the call's audio settles first
CALL_SECONDS=9       # from the answer to "/hangupall", at least
HEARD_WITHIN=30      # how long the tones may take to come through, at most
TONE_TAIL=60         # silence after baresip's tone: its call outlasts the waits

work=$(mktemp -d /tmp/parlevox-e2e-audio.XXXXXX)
failures=0
declare -A PHONE_PID PHONE_DIR PHONE_CARD PHONE_SIP CALLER_RTP
baresip_pid=
control_pid=
tshark_pid=
xvfb_pid=
cards=()

cleanup() {
    local status=$? name card
    for name in "${!PHONE_PID[@]}"; do stop_program "${PHONE_PID[$name]}" "$status"; done
    stop_pid "$control_pid"
    stop_pid "$baresip_pid"
    stop_pid "$tshark_pid" INT
    for card in "${cards[@]}"; do pulse_stop "$card"; done
    stop_pid "$xvfb_pid"
    if [ "$failures" = 0 ] && [ -z "${KEEP_WORK:-}" ]; then
        rm -rf "$work"
    else
        echo "files kept in $work" >&2
    fi
}
trap cleanup EXIT
# Told to end (by test_launcher, when the test runs out of time), it fails
# and stops what it started.
trap 'echo "FAIL the test was told to end"; failures=$((failures + 1)); exit 1' TERM INT

show_test_logs() { show_logs 40 "$work"/*.log "$work"/*/*.log; }

check() {
    local ok=$1 what=$2
    if [ "$ok" = 1 ]; then
        echo "ok   $what"
    else
        echo "FAIL $what"
        failures=$((failures + 1))
    fi
}

# Ends the test at once with what went wrong.
abort() {
    echo "FAIL $*"
    failures=$((failures + 1))
    show_test_logs
    exit 1
}

# tone RATE HZ SECONDS LEAD TAIL FILE: a tone with silence before and after.
tone() {
    sox -n -r "$1" -c 1 -b 16 -e signed-integer "$6" synth "$3" sine "$2" vol 0.5 pad "$4" "$5"
}

# heard FILE...: waits until each recording holds its tone, heard to its end
# (however late a busy machine lets the call's audio start), at most
# HEARD_WITHIN seconds; then the checks of check_tone say what came.
heard() {
    python3 "$here/tone_check.py" --wait "$HEARD_WITHIN" "$TONE_SECONDS" "$@" ||
        echo "     not every tone came through within $HEARD_WITHIN s"
}

# check_tone WHAT FILE HZ SECONDS [LEAST] [--level-of REFERENCE]: the file
# holds a tone of HZ sounding for SECONDS (tone_check.py).
heard_failures=0
check_tone() {
    python3 "$here/tone_check.py" "$@" || { failures=$((failures + 1)); heard_failures=$((heard_failures + 1)); }
}

# sound_reports: after a check of what was heard failed, what each sound
# card's own log says (the streams played into it, and when each ran dry:
# pulse_report) and what each phone's log says of its side: its sound device
# running dry or overflowing (its sound threads late), and the frames made up
# or dropped between the device and the call.
sound_reports() {
    local card name log
    [ "$heard_failures" != 0 ] || return 0
    for card in "${cards[@]}"; do pulse_report "$card" "$(basename "$card")"; done
    for name in "${!PHONE_DIR[@]}"; do
        log=${PHONE_DIR[$name]}/phone.log
        [ -f "$log" ] || continue
        echo "     $name: its log has $(grep -c 'pb_thread_func: underrun' "$log") playback underruns and" \
            "$(grep -c 'ca_thread_func: overrun' "$log") capture overruns of its sound device; the buffers" \
            "between the device and the call made up $(grep -c 'dbuf.*Underflow' "$log") frames and" \
            "dropped sound $(grep -c 'dbuf.*Buffer size adjusted' "$log") times"
    done
}

# start_display: an X server of its own for the phones, in $display.
start_display() {
    start_xvfb "$work" || abort "Xvfb did not start"
    display=$xvfb_display
}

# new_card NAME: a sound card of its own in $work/NAME.
new_card() {
    local card="$work/$1"
    mkdir -p "$card"
    pulse_start "$card" || abort "the sound card $1 did not start"
    cards+=("$card")
}

# baresip_config DIR SIP_PORT RTP_PORT RATE SOURCE PLAYER ["KEY VALUE"...]: a
# baresip configuration in DIR on loopback, listening on SIP_PORT, with the 40
# RTP ports from RTP_PORT and mono sound at RATE from SOURCE to PLAYER, and
# the lines given (its modules among them) before the account and menu apps.
baresip_config() {
    local dir=$1 sip=$2 rtp=$3 rate=$4 source=$5 player=$6 line
    shift 6
    {
        cat <<CONFIG
poll_method		epoll
sip_listen		127.0.0.1:$sip
net_interface		127.0.0.1
dns_server		127.0.0.1:53
rtp_ports		$rtp-$((rtp + 39))
audio_source		$source
audio_player		$player
ausrc_srate		$rate
auplay_srate		$rate
ausrc_channels		1
auplay_channels		1
module_path		/usr/lib/baresip/modules
CONFIG
        for line in "$@" "module_app account.so" "module_app menu.so"; do
            printf '%s\t\t%s\n' "${line%% *}" "${line#* }"
        done
    } >"$dir/config"
}

# start_baresip RATE CODEC_MODULE ACCOUNT_CODEC MIC_FILE: baresip "bob",
# answering by itself, playing MIC_FILE, recording what it receives. It has
# no player: what it receives is recorded as it is decoded (ALSA's null
# device as a player would spin a core, being unpaced).
start_baresip() {
    local rate=$1 module=$2 codec=$3 mic=$4 dir="$work/baresip"
    bob_sip=$(free_port) || abort "no free port"
    bob_rtp=$(free_ports 40) || abort "no free ports"
    mkdir -p "$dir/sound"
    baresip_config "$dir" "$bob_sip" "$bob_rtp" "$rate" "aufile,$mic" none,none "module aufile.so" \
        "module $module.so" "module sndfile.so" "snd_path $dir/sound"
    echo "<sip:bob@127.0.0.1:$bob_sip>;regint=0;answermode=auto;audio_codecs=$codec" >"$dir/accounts"
    : >"$dir/contacts"
    "${instrument[@]}" baresip -f "$dir" -t 290 </dev/null >"$work/baresip.log" 2>&1 &
    baresip_pid=$!
    wait_while_alive "$baresip_pid" 5 listening udp "$bob_sip" || abort "baresip did not start"
}

# What baresip received on its call (decoded), once it exists.
baresip_received() { ls -1t "$work"/baresip/sound/dump-*-dec.wav 2>/dev/null | head -n 1; }

baresip_in_call() { grep -q 'Call established' "$work/baresip.log"; }
baresip_call_closed() { grep -q 'Call with .* terminated' "$work/baresip.log"; }

# write_ini DIR CODEC SIP_PORT [KEY=VALUE...]: settings of a phone whose
# account has no server (it calls and answers without registering), its
# sound devices left to the default device.
write_ini() {
    local dir=$1 codec=$2 port=$3
    shift 3
    write_phone_ini "$dir/parlevox.ini" "audioCodecs=$codec" "sourcePort=$port" 'audioInputDevice=""' \
        'audioOutputDevice=""' 'audioRingDevice=""' "Account.label=Audio test" Account.proxy= \
        "Account.username=$(basename "$dir")" "$@"
}

# start_phone NAME CARD CODEC [ARGUMENT [KEY=VALUE...]]: a copy of the
# program in $work/NAME with private folders, on CARD and the display.
start_phone() {
    local name=$1 card=$2 codec=$3 dir="$work/$1" port argument=
    shift 3
    if [ $# -gt 0 ]; then
        argument=$1
        shift
    fi
    port=$(free_port) || abort "no free port"
    mkdir -p "$dir/home/.config" "$dir/run"
    chmod 700 "$dir/run"
    write_ini "$dir" "$codec" "$port" "$@"
    PHONE_DIR[$name]=$dir
    PHONE_CARD[$name]=$card
    PHONE_SIP[$name]=$port
    phone_environment "$name"
    if [ -n "$argument" ]; then
        launch_phone "$dir" "$dir" "$program" "$argument"
    else
        launch_phone "$dir" "$dir" "$program"
    fi
    PHONE_PID[$name]=$phone_pid
}

# phone_environment NAME: phone_env for the starts of the phone (its own
# home and runtime folder, the sound card's server, the display).
phone_environment() {
    local dir=${PHONE_DIR[$1]}
    mapfile -t phone_env < <(pulse_environment "${PHONE_CARD[$1]}")
    phone_env+=(HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_RUNTIME_DIR="$dir/run" DISPLAY="$display")
}

# phone_command NAME COMMAND: a second start of the phone with COMMAND.
phone_command() {
    phone_environment "$1"
    phone_second "${PHONE_DIR[$1]}" "${PHONE_DIR[$1]}" 10 "$2"
}

# stop_phone NAME: "/exit", then the program must end by itself with 0.
stop_phone() {
    local name=$1
    phone_environment "$name"
    if end_phone "${PHONE_DIR[$name]}" "${PHONE_DIR[$name]}" "${PHONE_PID[$name]}"; then
        unset "PHONE_PID[$name]"
        check 1 "$name: ends on /exit with 0"
    else
        check 0 "$name: $phone_end"
    fi
}

# offered_audio_codecs NAME: the audio codecs of the phone's first INVITE as
# its stack log shows it sent (telephone events left out), e.g. "PCMA/8000".
offered_audio_codecs() {
    awk '{ sub(/\r$/, "") } /TX .* Request msg INVITE/ { inv = 1 } inv && /^m=/ { audio = ($0 ~ /^m=audio/) }
         inv && audio && /^a=rtpmap:/ && !/telephone-event/ { sub(/^a=rtpmap:[0-9]+ /, ""); list = list sep $0; sep = " " }
         inv && /--end msg--/ { print list; exit }' "${PHONE_DIR[$1]}/phone.log"
}

# check_offer NAME CODEC: the phone offered CODEC alone, as "audioCodecs" asks.
check_offer() {
    local offered
    offered=$(offered_audio_codecs "$1")
    check "$([ "$offered" = "$2" ] && echo 1)" "$1 offers $2 alone (offered: $offered)"
    local others
    others=$(awk '{ sub(/\r$/, "") } /TX .* Request msg INVITE/ { inv = 1 }
                  inv && /^m=/ && !/^m=audio/ { print }
                  inv && /--end msg--/ { exit }' "${PHONE_DIR[$1]}/phone.log")
    check "$([ -z "$others" ] && echo 1)" "$1 offers no stream but audio (also: $others)"
}

start_capture() {
    local filter=$1
    tshark -i lo -f "$filter" -a duration:290 -w "$work/call.pcapng" </dev/null >"$work/tshark.log" 2>&1 &
    tshark_pid=$!
    wait_for 15 capture_started "$work/tshark.log" || abort "tshark did not start"
}

stop_capture() {
    sleep 0.5
    stop_pid "$tshark_pid" INT
    tshark_pid=
}

# The screenshot of a call in progress, for a person to look at.
screenshot() {
    [ -n "${PARLEVOX_E2E_SHOTS:-}" ] || return 0
    mkdir -p "$PARLEVOX_E2E_SHOTS"
    DISPLAY=$display import -window root "$PARLEVOX_E2E_SHOTS/$case_name.png" 2>/dev/null
}

# The program calls baresip on CODEC; tones both ways, then "/hangupall".
#   call_baresip RATE MODULE ACCOUNT_CODEC OUR_CODEC RTPMAP [capture]
# RTPMAP is how the program's offer must name OUR_CODEC on the wire.
call_baresip() {
    local rate=$1 module=$2 bob_codec=$3 codec=$4 offer=$5 capture=${6:-}
    local tone_a=600 tone_b=1000 card="$work/card"
    tone "$rate" "$tone_a" "$TONE_SECONDS" "$TONE_LEAD" "$TONE_TAIL" "$work/bob_mic.wav"
    tone 48000 "$tone_b" "$TONE_SECONDS" 0 0 "$work/our_mic.wav"
    new_card card
    start_display
    start_baresip "$rate" "$module" "$bob_codec" "$work/bob_mic.wav"
    [ -n "$capture" ] && start_capture "udp port $bob_sip or udp portrange $bob_rtp-$((bob_rtp + 39))"
    pulse_record_speaker "$card" "$work/speaker.wav" || abort "no speaker recording"

    local target="sip:bob@127.0.0.1:$bob_sip"
    if [ -n "$control" ]; then
        start_control_phone "$card" "$target" "$module" "$bob_codec"
    else
        start_phone alice "$card" "$codec" "$target"
    fi
    wait_for 20 baresip_in_call || abort "no call reached baresip"
    local answered=$SECONDS
    sleep 1
    pulse_play_mic "$card" "$work/our_mic.wav"
    sleep 2
    screenshot
    pulse_wait_mic "$card" 10
    heard "$work/speaker.wav" "$(baresip_received)"
    while [ $((SECONDS - answered)) -lt "$CALL_SECONDS" ]; do sleep 0.2; done

    local how="on /hangupall"
    if [ -n "$control" ]; then
        how="when the calling baresip stops"
        stop_pid "$control_pid"
        control_pid=
    else
        phone_command alice /hangupall
    fi
    check "$(wait_for 10 baresip_call_closed && echo 1)" "the call ends $how"
    pulse_stop_recording "$card"
    [ -n "$control" ] || stop_phone alice
    [ -n "$control" ] || check_offer alice "$offer"
    [ -n "$capture" ] && stop_capture
    stop_pid "$baresip_pid"
    baresip_pid=

    local ours=() theirs=()
    if [ "$codec_case" = opus ]; then
        ours=(--level-of "$work/bob_mic.wav")
        theirs=(--level-of "$work/our_mic.wav")
    fi
    check_tone "our speaker plays baresip's tone" "$work/speaker.wav" "$tone_a" "$TONE_SECONDS" "${ours[@]}"
    check_tone "baresip hears our microphone" "$(baresip_received)" "$tone_b" "$TONE_SECONDS" "${theirs[@]}"
}

# rang_more COUNT: the program has answered more than COUNT INVITEs with 180.
rang_more() { [ "$(grep -c 'TX .* Response msg 180/INVITE' "${PHONE_DIR[alice]}/phone.log")" -gt "$1" ]; }

# baresip_calls NAME BITRATE PTIME: a baresip of its own calls the program
# ("alice") on opus, sending at BITRATE bit/s in packets of PTIME ms and
# playing $work/bob_mic.wav; "/answer" takes the call and "/hangupall" ends it
# once the tone is heard, after CALL_SECONDS at least. What the program plays
# meanwhile is in $work/NAME.wav.
baresip_calls() {
    local name=$1 bitrate=$2 ptime=$3 dir="$work/$1" sip rtp rang answered
    sip=$(free_port) || abort "no free port"
    rtp=$(free_ports 40) || abort "no free ports"
    mkdir -p "$dir"
    baresip_config "$dir" "$sip" "$rtp" 48000 "aufile,$work/bob_mic.wav" none,none "opus_bitrate $bitrate" \
        "module aufile.so" "module opus.so"
    echo "<sip:bob@127.0.0.1:$sip>;regint=0;ptime=$ptime;audio_codecs=opus/48000/2" >"$dir/accounts"
    : >"$dir/contacts"
    CALLER_RTP[$name]=$rtp
    pulse_record_speaker "$work/card" "$work/$name.wav" || abort "no speaker recording"
    rang=$(grep -c 'TX .* Response msg 180/INVITE' "${PHONE_DIR[alice]}/phone.log")
    "${instrument[@]}" baresip -f "$dir" -t 60 -e "/dial sip:alice@127.0.0.1:${PHONE_SIP[alice]}" </dev/null \
        >"$work/$name.log" 2>&1 &
    baresip_pid=$!
    wait_for 20 rang_more "$rang" || abort "$name: the program does not ring"
    phone_command alice /answer
    wait_for 10 grep -q 'Call established' "$work/$name.log" || abort "$name: the call was not answered"
    answered=$SECONDS
    heard "$work/$name.wav"
    while [ $((SECONDS - answered)) -lt "$CALL_SECONDS" ]; do sleep 0.2; done
    phone_command alice /hangupall
    check "$(wait_for 10 grep -q 'Call with .* terminated' "$work/$name.log" && echo 1)" \
        "$name: the call ends on /hangupall"
    pulse_stop_recording "$work/card"
    stop_pid "$baresip_pid"
    baresip_pid=
}

# main_source: of lines "SSRC FIELDS...", the FIELDS of the packets of the
# source that sent most. A peer's ports, decoded as RTP, may also carry an
# earlier peer's SIP messages (its SIP port may lie among them), which read
# as RTP too.
main_source() {
    awk '{ ssrc[NR] = $1; sub(/^[^\t ]*[\t ]+/, ""); line[NR] = $0; if (++n[ssrc[NR]] > most) { most = n[ssrc[NR]]; main = ssrc[NR] } }
         END { for (i = 1; i <= NR; i++) if (ssrc[i] == main) print line[i] }'
}

# rtp_payloads FIRST_PORT: "length timestamp" of each RTP packet of the main
# source in the capture sent from the 40 ports from FIRST_PORT, the length
# being the RTP payload's in bytes.
rtp_payloads() {
    tshark -r "$work/call.pcapng" -d "udp.port==$1-$(($1 + 39)),rtp" -Y "rtp && udp.srcport in {$1..$(($1 + 39))}" \
        -T fields -e rtp.ssrc -e rtp.payload -e rtp.timestamp 2>/dev/null | main_source |
        awk '{ print length($1) / 2, $2 }'
}

# The program takes opus calls from baresip at a low rate, at a high rate and
# in long packets.
opus_rates() {
    local tone_a=600 call
    tone 48000 "$tone_a" "$TONE_SECONDS" "$TONE_LEAD" "$TONE_TAIL" "$work/bob_mic.wav"
    new_card card
    start_display
    start_capture udp
    start_phone alice "$work/card" "opus/16000/1"
    wait_for 20 listening udp "${PHONE_SIP[alice]}" || abort "the program did not open its SIP port"
    baresip_calls opus_32k 32000 20
    baresip_calls opus_256k 256000 20
    baresip_calls opus_64k_60ms 64000 60
    stop_phone alice
    stop_capture

    # What baresip sent from its RTP ports in each call.
    for call in opus_256k:960 opus_64k_60ms:2880; do
        local name=${call%%:*} step=${call#*:} sizes count least most odd
        sizes=$(rtp_payloads "${CALLER_RTP[$name]}" | awk -v step="$step" '
            NR > 1 { d = ($2 - p) % 4294967296; if (d < 0) d += 4294967296; if (d != step) odd++ }
            { p = $2; n++; if ($1 > max) max = $1; if (!min || $1 < min) min = $1 }
            END { printf "%d %d %d %d", n, min, max, odd }')
        read -r count least most odd <<<"$sizes"
        echo "     $name: $count RTP packets, payloads of $least to $most bytes"
        check "$([ "${count:-0}" -ge 100 ] && [ "${most:-0}" -gt 480 ] && echo 1)" \
            "$name: baresip sent payloads of more than 480 bytes ($count packets, at most $most bytes)"
        check "$([ "${count:-0}" -ge 100 ] && [ "${odd:-1}" = 0 ] && echo 1)" \
            "$name: in packets of $((step / 48)) ms (timestamps stepping $step; $odd other steps)"
    done
    local cut
    cut=$(grep -c 'truncated' "${PHONE_DIR[alice]}/phone.log")
    check "$([ "$cut" = 0 ] && echo 1)" "the program's log holds no truncated frame ($cut)"
    check_tone "32 kbit/s in 20 ms packets" "$work/opus_32k.wav" "$tone_a" "$TONE_SECONDS" \
        --level-of "$work/bob_mic.wav"
    check_tone "256 kbit/s in 20 ms packets" "$work/opus_256k.wav" "$tone_a" "$TONE_SECONDS" \
        --level-of "$work/opus_32k.wav"
    check_tone "64 kbit/s in 60 ms packets" "$work/opus_64k_60ms.wav" "$tone_a" "$TONE_SECONDS" \
        --level-of "$work/opus_32k.wav"
}

# baresip in the program's place: the card's default ALSA device as its
# sound device, dialling at start. It runs as the program does, not above the
# load as the far phone does.
start_control_phone() {
    local card=$1 target=$2 module=$3 codec=$4 dir="$work/control" sip rtp
    sip=$(free_port) || abort "no free port"
    rtp=$(free_ports 40) || abort "no free ports"
    mkdir -p "$dir"
    baresip_config "$dir" "$sip" "$rtp" 48000 alsa,default alsa,default "module alsa.so" "module $module.so"
    echo "<sip:alice@127.0.0.1:$sip>;regint=0;audio_codecs=$codec" >"$dir/accounts"
    : >"$dir/contacts"
    _pulse_spawn "$card" "$work/control.log" baresip -f "$dir" -t 290 -e "/dial $target"
    control_pid=$_pulse_pid
}

check_opus_capture() {
    local sdp ours theirs rtp
    sdp=$(tshark -r "$work/call.pcapng" -Y sdp -T fields -e udp.srcport -e sdp.media_attr 2>/dev/null)
    ours=$(awk -F'\t' -v p="$bob_sip" '$1 != p { print $2; exit }' <<<"$sdp")
    theirs=$(awk -F'\t' -v p="$bob_sip" '$1 == p { print $2; exit }' <<<"$sdp")
    check "$(grep -q 'rtpmap:[0-9]* opus/48000/2' <<<"$ours" && echo 1)" "our offer carries opus/48000/2: $ours"
    check "$(grep -q 'opus/16000' <<<"$ours" || echo 1)" "our offer carries no internal opus rate"
    if [ -z "$control" ]; then
        local pt
        pt=$(grep -o 'rtpmap:[0-9]* opus/48000/2' <<<"$ours" | grep -o '[0-9]*' | head -n 1)
        check "$(grep -q "fmtp:$pt [^,]*maxplaybackrate=16000" <<<"$ours" && echo 1)" \
            "our offer asks for at most 16 kHz (fmtp maxplaybackrate=16000)"
    fi
    check "$(grep -q 'opus/48000/2' <<<"$theirs" && echo 1)" "baresip's answer carries opus/48000/2"
    # RTP timestamps of what we sent: to baresip's ports, from a port not its
    # own, from the main source (our SIP messages to baresip's SIP port,
    # which may lie among its RTP ports, read as RTP too).
    rtp=$(tshark -r "$work/call.pcapng" -d "udp.port==$bob_rtp-$((bob_rtp + 39)),rtp" -Y rtp \
        -T fields -e udp.srcport -e rtp.ssrc -e rtp.timestamp 2>/dev/null |
        awk -v lo="$bob_rtp" -v hi="$((bob_rtp + 39))" '$1 < lo || $1 > hi { print $2, $3 }' | main_source)
    local count steps
    count=$(wc -l <<<"$rtp")
    steps=$(awk 'NR > 1 { d = ($1 - p) % 4294967296; if (d < 0) d += 4294967296; s[d]++ } { p = $1 }
                 END { for (d in s) printf "%s:%d ", d, s[d] }' <<<"$rtp")
    check "$([ "$count" -ge 300 ] && echo 1)" "we sent $count RTP packets"
    check "$([ "$steps" = "960:$((count - 1)) " ] && echo 1)" "our RTP timestamps step by 960 (steps: $steps)"
}

# One program calls another on CODEC (the offer showing OFFER, the stream
# NAME); the callee answers on "/answer". With LOSSY set, packets are dropped
# while the tones play.
call_pair() {
    local codec=$1 offer=$2 name=$3 mode=${4:-} lossy= account=()
    local tone_a=700 tone_b=1100
    [ "$mode" = lossy ] && lossy=1
    [ "$mode" = srtp ] && account=(Account.SRTP=mandatory)
    tone 48000 "$tone_a" "$TONE_SECONDS" 0 0 "$work/a_mic.wav"
    tone 48000 "$tone_b" "$TONE_SECONDS" 0 0 "$work/b_mic.wav"
    new_card card_a
    new_card card_b
    start_display
    pulse_record_speaker "$work/card_a" "$work/a_speaker.wav" || abort "no speaker recording"
    pulse_record_speaker "$work/card_b" "$work/b_speaker.wav" || abort "no speaker recording"
    start_phone callee "$work/card_a" "$codec" "" "${account[@]}"
    wait_for 20 listening udp "${PHONE_SIP[callee]}" || abort "the callee did not open its SIP port"
    start_phone caller "$work/card_b" "$codec" "sip:a@127.0.0.1:${PHONE_SIP[callee]}" "${account[@]}"
    wait_for 20 grep -q 'TX .* Response msg 180/INVITE' "${PHONE_DIR[callee]}/phone.log" ||
        abort "the callee does not ring"
    phone_command callee /answer
    wait_for 10 grep -q 'RX .* Response msg 200/INVITE' "${PHONE_DIR[caller]}/phone.log" ||
        abort "the call was not answered"
    sleep 1.5
    if [ -n "$lossy" ]; then
        nft add table inet parlevox_loss &&
            nft add chain inet parlevox_loss input '{ type filter hook input priority 0; }' &&
            nft add rule inet parlevox_loss input meta l4proto udp numgen inc mod 10 0 drop ||
            abort "cannot drop packets on the loopback interface"
    fi
    pulse_play_mic "$work/card_a" "$work/a_mic.wav"
    pulse_play_mic "$work/card_b" "$work/b_mic.wav"
    pulse_wait_mic "$work/card_a" 10
    pulse_wait_mic "$work/card_b" 10
    heard "$work/a_speaker.wav" "$work/b_speaker.wav"
    [ -z "$lossy" ] || nft delete table inet parlevox_loss
    phone_command caller /hangupall
    check "$(wait_for 10 grep -q 'RX .* Request msg BYE' "${PHONE_DIR[callee]}/phone.log" && echo 1)" \
        "the call ends on the caller's /hangupall"
    pulse_stop_recording "$work/card_a"
    pulse_stop_recording "$work/card_b"
    stop_phone caller
    stop_phone callee
    check_offer caller "$offer"
    [ "$mode" != srtp ] || check_srtp
    local phone
    for phone in callee caller; do
        check "$(grep -qi "audio updated, stream #0: $name (sendrecv)" "${PHONE_DIR[$phone]}/phone.log" && echo 1)" \
            "$phone: the call runs on $name"
    done
    # Lost packets are left to the media stream, which plays them as silence
    # or fills them from its own buffer: with one in ten dropped the tone
    # sounds for between eight tenths and all of its time.
    local least=$TONE_SECONDS
    [ -z "$lossy" ] || least=$(awk -v s="$TONE_SECONDS" 'BEGIN { print s * 0.8 }')
    check_tone "the caller hears the callee" "$work/b_speaker.wav" "$tone_a" "$TONE_SECONDS" "$least"
    check_tone "the callee hears the caller" "$work/a_speaker.wav" "$tone_b" "$TONE_SECONDS" "$least"
}

# check_srtp: the caller's INVITE and the callee's 200 offer and answer the
# audio on RTP/SAVP with a key.
check_srtp() {
    local message
    for message in "caller TX .* Request msg INVITE" "callee TX .* Response msg 200/INVITE"; do
        local phone=${message%% *} sdp
        sdp=$(awk -v start="${message#* }" '{ sub(/\r$/, "") } $0 ~ start { inside = 1 }
                  inside && (/^m=audio/ || /^a=crypto:/) { print }
                  inside && /--end msg--/ { exit }' "${PHONE_DIR[$phone]}/phone.log")
        check "$(grep -q '^m=audio [0-9]* RTP/SAVP ' <<<"$sdp" && grep -q '^a=crypto:' <<<"$sdp" && echo 1)" \
            "$phone: SRTP with a key in its SDP ($(tr '\n' ' ' <<<"$sdp"))"
    done
}

case "$codec_case" in
    pcma) call_baresip 8000 g711 pcma "PCMA/8000/1" PCMA/8000 ;;
    g722) call_baresip 16000 g722 g722/16000/1 "G722/16000/1" G722/8000 ;;
    gsm) call_baresip 8000 gsm gsm "GSM/8000/1" GSM/8000 ;;
    opus)
        call_baresip 48000 opus opus/48000/2 "opus/16000/1" opus/48000/2 capture
        check_opus_capture
        ;;
    opus_rates) opus_rates ;;
    g729) call_pair G729/8000/1 G729/8000 G729 ;;
    silk8 | silk12 | silk16 | silk24)
        rate=${codec_case#silk}000
        call_pair "SILK/$rate/1" "SILK/$rate" SILK
        ;;
    silk16_lossy) call_pair SILK/16000/1 SILK/16000 SILK lossy ;;
    pcma_srtp) call_pair PCMA/8000/1 PCMA/8000 PCMA srtp ;;
    *) abort "unknown case $case_name" ;;
esac

if [ "$failures" != 0 ]; then
    sound_reports
    show_test_logs
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
