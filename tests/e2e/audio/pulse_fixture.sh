#!/usr/bin/env bash
# A paced virtual sound card for end-to-end tests, to be sourced: a private
# PulseAudio server with two null sinks, "spk" (what the program under test
# plays) and "mic" (what its microphone hears), reached through ALSA's default
# device by a private ALSA configuration. Several fixtures may run side by
# side, each in its own folder; every wait is bounded and every process
# started here is stopped by pulse_stop.
#
#   source pulse_fixture.sh
#   pulse_start "$dir"                    # server ready, environment in PULSE_ENV_<n>
#   pulse_run "$dir" ./program ...        # a command on this sound card
#   pulse_record_speaker "$dir" out.wav   # what the program plays, from now on
#   pulse_play_mic "$dir" in.wav          # what the microphone hears (in the background)
#   pulse_stop_recording "$dir"           # closes out.wav
#   pulse_stop "$dir"                     # recorder, players, server
#   pulse_report "$dir" NAME              # what the card's log says of it

# shellcheck source-path=SCRIPTDIR source=../../support/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/common.sh"

declare -A PULSE_SERVER_PID PULSE_RECORD_PID PULSE_PLAY_PIDS

# The test's instruments (the card's server, the player and the recorder on
# it, a far phone) run above the load around them when the tests run as root,
# as they would on machines of their own: a busy machine then delays the
# program under test, which runs as a user runs it, and not what listens to
# it. The server raises itself (--high-priority); the others start with this.
instrument=()
[ "$(id -u)" = 0 ] && instrument=(nice -n -10)

# The environment of a client of the card in folder $1, one NAME=VALUE a line.
pulse_environment() {
    local d=$1
    cat <<ENV
HOME=$d/home
XDG_CONFIG_HOME=$d/home/.config
XDG_RUNTIME_DIR=$d/run
PULSE_RUNTIME_PATH=$d/run
PULSE_STATE_PATH=$d/state
PULSE_CLIENTCONFIG=$d/cfg/client.conf
PULSE_SERVER=unix:$d/run/native
ALSA_CONFIG_PATH=$d/cfg/alsa.conf
DBUS_SESSION_BUS_ADDRESS=unix:path=$d/run/no-dbus
ENV
}

# pulse_run DIR COMMAND...: runs COMMAND with the card's environment. Started
# in the background with `pulse_run ... &`, $! is a shell, not COMMAND: the
# helpers below start their own background processes with _pulse_spawn.
pulse_run() {
    local d=$1
    shift
    local vars=()
    mapfile -t vars < <(pulse_environment "$d")
    env "${vars[@]}" "$@"
}

# _pulse_spawn DIR LOG COMMAND...: COMMAND in the background with the card's
# environment, all three streams redirected; its pid in _pulse_pid.
_pulse_spawn() {
    local d=$1 log=$2
    shift 2
    local vars=()
    mapfile -t vars < <(pulse_environment "$d")
    env "${vars[@]}" "$@" </dev/null >>"$log" 2>&1 &
    _pulse_pid=$!
}

# pulse_export DIR: the card's environment for this shell and its children.
pulse_export() {
    local line
    while IFS= read -r line; do export "${line?}"; done < <(pulse_environment "$1")
}

_pulse_write_config() {
    local d=$1
    mkdir -p "$d/home/.config" "$d/run" "$d/state" "$d/cfg"
    chmod 700 "$d/run"
    cat >"$d/cfg/client.conf" <<CONF
autospawn = no
default-server = unix:$d/run/native
CONF
    # The null sinks render ahead of time and stall new streams until a steady
    # reader paces them: a loopback from each monitor into a third sink, then
    # a suspend and resume of both. The first null sink of a server keeps
    # rendering 2 s ahead whatever follows, so the third one comes first. The
    # loopbacks stay where they are put: a change of the default sink would
    # move the one from "mic" into "spk".
    cat >"$d/cfg/test.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$d/run/native
load-module module-null-sink sink_name=keeper_hole rate=48000 channels=1
load-module module-null-sink sink_name=spk rate=48000 channels=1
load-module module-null-sink sink_name=mic rate=48000 channels=1
set-default-sink spk
set-default-source mic.monitor
load-module module-loopback source=spk.monitor sink=keeper_hole latency_msec=30 source_dont_move=true sink_dont_move=true
load-module module-loopback source=mic.monitor sink=keeper_hole latency_msec=30 source_dont_move=true sink_dont_move=true
suspend-sink spk 1
suspend-sink spk 0
suspend-sink mic 1
suspend-sink mic 0
PA
    # ALSA's top-level configuration with one file of ours as the only one
    # loaded: the system's conf.d files would otherwise redefine "default".
    cat >"$d/cfg/pulse.conf" <<ALSA
pcm.!default {
    type pulse
    server "unix:$d/run/native"
    hint { show on description "Test sound card (PulseAudio null sinks)" }
}
ctl.!default {
    type pulse
    server "unix:$d/run/native"
}
ALSA
    {
        printf '@hooks [\n\t{\n\t\tfunc load\n\t\tfiles [ "%s" ]\n\t\terrors false\n\t}\n]\n' \
            "$d/cfg/pulse.conf"
        # The system file without its first hook (the list of files it loads).
        awk 'done { print; next } /^\]/ { done = 1 }' /usr/share/alsa/alsa.conf
    } >"$d/cfg/alsa.conf"
}

# True when both sinks exist and run with a latency under 100 ms.
_pulse_ready() {
    local sinks
    sinks=$(pulse_run "$1" timeout 5 pactl list sinks 2>/dev/null) || return 1
    awk '/^\tName: / { name = $2 }
         /^\tLatency: / && (name == "spk" || name == "mic") && $2 + 0 < 100000 { ok[name] = 1 }
         END { exit !(ok["spk"] && ok["mic"]) }' <<<"$sinks"
}

# pulse_start DIR: starts the server for the card in DIR (created if needed).
# A desktop's sound server runs above the programs around it: so does the
# card's when the tests run as root (at nice -11; not in real time, or a dozen
# cards side by side would take the processor from the programs under test).
# Its log is kept at the level that notes each time a stream ran dry
# (pulse_report).
pulse_start() {
    local d=$1 priority=no
    [ "$(id -u)" = 0 ] && priority=yes
    _pulse_write_config "$d"
    _pulse_spawn "$d" "$d/pulse.out" setsid pulseaudio -n -F "$d/cfg/test.pa" --daemonize=no \
        --exit-idle-time=-1 --use-pid-file=no --realtime=no --high-priority=$priority \
        --log-level=debug --log-time=1 --log-target=file:"$d/pulse.log"
    PULSE_SERVER_PID[$d]=$_pulse_pid
    PULSE_PLAY_PIDS[$d]=
    wait_while_alive "${PULSE_SERVER_PID[$d]}" 10 _pulse_ready "$d" && return 0
    echo "the sound server in $d did not start:" >&2
    tail -n 20 "$d/pulse.out" "$d/pulse.log" >&2 2>/dev/null
    return 1
}

# pulse_record_speaker DIR OUT.wav: records the sink "spk" until
# pulse_stop_recording. The recording begins when its stream connects.
pulse_record_speaker() {
    local d=$1 out=$2
    _pulse_spawn "$d" "$d/parecord.out" "${instrument[@]}" parecord -d spk.monitor --rate=48000 --channels=1 \
        --format=s16le --latency-msec=20 --file-format=wav "$out"
    PULSE_RECORD_PID[$d]=$_pulse_pid
    # Connected once the server lists the recorder's stream.
    wait_while_alive "$_pulse_pid" 5 _pulse_recording "$d" "$_pulse_pid" && return 0
    echo "the speaker recording in $d did not start" >&2
    return 1
}

# _pulse_recording DIR PID: the server lists a recording stream of process PID.
_pulse_recording() {
    pulse_run "$1" timeout 5 pactl list source-outputs 2>/dev/null |
        grep -q "application.process.id = \"$2\""
}

# pulse_stop_recording DIR: ends the recording; its WAV header is complete then.
pulse_stop_recording() {
    local d=$1 pid=${PULSE_RECORD_PID[$1]:-}
    [ -n "$pid" ] || return 0
    stop_pid "$pid" INT
    PULSE_RECORD_PID[$d]=
}

# pulse_play_mic DIR IN.wav: plays a file into the sink "mic" in the background.
# A second of it is buffered in the server ahead of time: a player kept from
# the processor for a moment leaves no gap in what the microphone hears.
pulse_play_mic() {
    local d=$1 in=$2
    _pulse_spawn "$d" "$d/paplay.out" "${instrument[@]}" paplay -d mic --latency-msec=1000 "$in"
    PULSE_PLAY_PIDS[$d]+=" $_pulse_pid"
}

# pulse_wait_mic DIR SECONDS: waits for the files played into "mic" to end.
pulse_wait_mic() {
    local d=$1 pid
    local end=$((SECONDS + $2))
    for pid in ${PULSE_PLAY_PIDS[$d]:-}; do
        while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do sleep 0.1; done
    done
}

# pulse_report DIR NAME: what the card's own log says of the streams played
# into it, for a check of what was heard that failed (card_log.py): each
# stream's player, and each time it ran dry.
pulse_report() {
    [ -f "$1/pulse.log" ] || return 0
    python3 "$(dirname "${BASH_SOURCE[0]}")/card_log.py" "$2" "$1/pulse.log"
}

# pulse_stop DIR: stops everything the card in DIR runs. The server is
# signalled only while its pid still names a pulseaudio process.
pulse_stop() {
    local d=$1 pid
    pulse_stop_recording "$d"
    for pid in ${PULSE_PLAY_PIDS[$d]:-}; do stop_pid "$pid"; done
    PULSE_PLAY_PIDS[$d]=
    pid=${PULSE_SERVER_PID[$d]:-}
    if [ -n "$pid" ]; then
        grep -qs pulseaudio "/proc/$pid/comm" && stop_pid "$pid"
        wait "$pid" 2>/dev/null
        unset "PULSE_SERVER_PID[$d]"
    fi
}
