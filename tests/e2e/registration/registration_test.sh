#!/usr/bin/env bash
# Registration of the active account against real registrars on 127.0.0.1.
#   registration_test.sh CASE HARNESS [PROGRAM]
# HARNESS writes the phone's settings file (and, without PROGRAM, is the phone
# itself: the stack control without a window). With PROGRAM the phone is the
# real program: a copy of it with parlevox.ini beside it, on its own Xvfb
# display, ended by a second start with "/exit".
# Every peer is started and stopped here, on free ports, within bounded times.
set -u

case_name=$1
harness=$2
program=${3:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../../support/common.sh
source "$here/../../support/common.sh"
password='Pa55-w0rd-XYZ'

work=$(mktemp -d /tmp/parlevox-e2e-reg.XXXXXX)
peer_pid=
harness_pid=
xvfb_pid=
cleanup() {
    stop_program "$harness_pid" "$?"
    stop_pid "$peer_pid"
    stop_pid "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    show_logs 60 "$work"/*.log
    exit 1
}

# Private home and runtime folders, and no sound device: pjsua then runs on
# its null device.
private_session "$work"

mkdir -p "$work/phone"

# Starts the phone; sets result to "registration CODE" from its first
# registration response, or to what went wrong instead.
start_phone() {
    if [ -n "$program" ]; then
        start_program
        return
    fi
    start_harness
}

stop_phone() {
    if [ -n "$program" ]; then
        stop_program
        return
    fi
    stop_harness
}

start_program() {
    start_xvfb "$work" || fail "Xvfb did not start"
    export DISPLAY=$xvfb_display
    launch_phone "$work/phone" "$work" "$program"
    harness_pid=$phone_pid
    local line=
    wait_while_alive "$harness_pid" 20 program_registered
    line=$(grep -m1 -o "$registration_line" "$work/phone.log" 2>/dev/null)
    if [ -n "$line" ]; then
        result="registration ${line##*: }"
    elif kill -0 "$harness_pid" 2>/dev/null; then
        result="registration timeout"
    else
        result="program ended"
    fi
}

registration_line='Registration of account [0-9-]*: [0-9]*'
program_registered() { grep -q "$registration_line" "$work/phone.log" 2>/dev/null; }

stop_program() {
    end_phone "$work/phone" "$work" "$harness_pid" || { echo "$phone_end" >>"$work/second.log"; return 1; }
    harness_pid=
}

# Starts the harness with its own stdin pipe; reads its first result line.
start_harness() {
    mkfifo "$work/phone.in"
    "$harness" run "$work/phone" 15 <"$work/phone.in" >"$work/phone.out" 2>"$work/phone.log" &
    harness_pid=$!
    exec 3>"$work/phone.in"
    wait_while_alive "$harness_pid" 20 harness_answered
    result=$(grep -m1 "$harness_result" "$work/phone.out")
}
harness_result='^registration\|^start failed\|^register outcome'
harness_answered() { grep -q "$harness_result" "$work/phone.out" 2>/dev/null; }

stop_harness() {
    echo stop >&3
    exec 3>&-
    local rc=0
    wait_for 15 ended "$harness_pid"
    wait "$harness_pid" || rc=$?
    harness_pid=
    return $rc
}

check_no_password_in_log() {
    grep -q 'REGISTER' "$work/phone.log" || fail "the stack log shows no SIP traffic"
    if grep -qF "$password" "$work/phone.log" "$work/phone.out"; then
        fail "the log shows the password"
    fi
}

run_sipp() {
    local transport=$1 port
    port=$(free_port) || fail "no free port"
    sipp -sf "$here/registrar_auth.xml" -t "$transport" -i 127.0.0.1 -p "$port" -m 1 \
        -timeout 40s -nostdin -trace_err -error_file "$work/sipp_errors.log" \
        >"$work/sipp.log" 2>&1 &
    peer_pid=$!
    local tp=udp
    [ "$transport" = t1 ] && tp=tcp
    wait_while_alive "$peer_pid" 10 listening "$tp" "$port" || fail "sipp did not start"
    "$harness" write "$work/phone" server="127.0.0.1:$port" domain=parlevox.test username=alice \
        password="$password" transport=$tp || fail "cannot write the settings"
    start_phone
    [ "$result" = "registration 200" ] || fail "expected registration 200, got '$result'"
    stop_phone || fail "the phone did not stop cleanly: $(cat "$work/phone.out")"
    local rc=0
    wait_for 10 ended "$peer_pid"
    wait "$peer_pid" || rc=$?
    peer_pid=
    [ "$rc" = 0 ] || fail "sipp saw a failed registration (exit $rc)"
    check_no_password_in_log
}

# kamailio as registrar; $1 = yes to listen on TLS too, $2 = the tls module's
# method (TLSv1.2+ by default), $3 = an OpenSSL configuration file for
# kamailio alone (none by default).
start_kamailio() {
    local with_tls=$1 method=${2:-TLSv1.2+} openssl_conf=${3:-} defines=() env=()
    port=$(free_port) || fail "no free port"
    tls_port=$(free_port) || fail "no free port"
    sed -e "s|@DIR@|$work|g" -e "s|@PORT@|$port|g" -e "s|@TLS_PORT@|$tls_port|g" \
        "$here/kamailio.cfg.in" >"$work/kamailio.cfg"
    if [ "$with_tls" = yes ]; then
        sed -e "s|@DIR@|$work|g" -e "s|@METHOD@|$method|g" "$here/tls.cfg.in" >"$work/tls.cfg"
        defines=(-A WITH_TLS)
    fi
    [ -n "$openssl_conf" ] && env=("OPENSSL_CONF=$openssl_conf")
    env "${env[@]}" kamailio -c -f "$work/kamailio.cfg" "${defines[@]}" >"$work/kamailio_check.log" 2>&1 \
        || fail "kamailio rejects its configuration"
    env "${env[@]}" kamailio -DD -E -f "$work/kamailio.cfg" "${defines[@]}" -P "$work/kamailio.pid" \
        -Y "$work" -w "$work" -m 64 -M 8 >"$work/kamailio.log" 2>&1 &
    peer_pid=$!
    wait_while_alive "$peer_pid" 10 kamailio_ready && return 0
    ended "$peer_pid" && fail "kamailio did not start"
    fail "kamailio did not become ready"
}
kamailio_ready() { [ -S "$work/ctl" ] && kamcmd -s "unix:$work/ctl" core.version >/dev/null 2>&1; }

registered_at_kamailio() {
    kamcmd -s "unix:$work/ctl" ul.dump brief 2>/dev/null | grep -q 'AoR: alice'
}

# True when kamailio's TLS listener completes a handshake with a client held
# to one version ($1: tls1_1, tls1_2, ...), at OpenSSL's lowest security level.
kamailio_speaks() {
    timeout 10 openssl s_client -connect "127.0.0.1:$tls_port" "-$1" -cipher 'ALL:@SECLEVEL=0' \
        </dev/null >>"$work/probe.log" 2>&1
}

# A test CA and a server certificate for the host name "localhost" only.
make_certificates() {
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Parlevox Test CA" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
        -keyout "$work/ca.key" -out "$work/ca.crt" >"$work/openssl.log" 2>&1 || fail "openssl CA"
    openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
        -keyout "$work/server.key" -out "$work/server.csr" >>"$work/openssl.log" 2>&1 || fail "openssl key"
    printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
        >"$work/server.ext"
    openssl x509 -req -in "$work/server.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" \
        -CAcreateserial -days 2 -extfile "$work/server.ext" -out "$work/server.crt" \
        >>"$work/openssl.log" 2>&1 || fail "openssl sign"
}

case "$case_name" in
sipp_udp) run_sipp u1 ;;
sipp_tcp) run_sipp t1 ;;
kamailio_udp | kamailio_wrong_password)
    start_kamailio no
    pw=$password
    [ "$case_name" = kamailio_wrong_password ] && pw='not-the-password'
    "$harness" write "$work/phone" server="127.0.0.1:$port" domain=parlevox.test username=alice \
        password="$pw" transport=udp || fail "cannot write the settings"
    start_phone
    if [ "$case_name" = kamailio_udp ]; then
        [ "$result" = "registration 200" ] || fail "expected registration 200, got '$result'"
        registered_at_kamailio || fail "kamailio holds no registration of alice"
        stop_phone || fail "the phone did not stop cleanly"
        registered_at_kamailio && fail "the registration is still there after the phone stopped"
    else
        [ "$result" = "registration 401" ] || fail "expected registration 401, got '$result'"
        registered_at_kamailio && fail "kamailio registered alice with a wrong password"
        sleep 1
        stop_phone || fail "the phone did not keep running after the refusal"
        grep -qF 'not-the-password' "$work/phone.log" && fail "the log shows the password"
    fi
    check_no_password_in_log
    ;;
kamailio_tls | kamailio_tls_wrong_host | kamailio_tls_untrusted)
    make_certificates
    start_kamailio yes
    host=localhost
    [ "$case_name" = kamailio_tls_wrong_host ] && host=127.0.0.1
    if [ "$case_name" = kamailio_tls_untrusted ]; then
        unset SSL_CERT_FILE SSL_CERT_DIR
    else
        export SSL_CERT_FILE="$work/ca.crt"
    fi
    "$harness" write "$work/phone" server="$host:$tls_port" domain=parlevox.test username=alice \
        password="$password" transport=tls || fail "cannot write the settings"
    start_phone
    if [ "$case_name" = kamailio_tls ]; then
        [ "$result" = "registration 200" ] || fail "expected registration 200, got '$result'"
        registered_at_kamailio || fail "kamailio holds no registration of alice"
        grep -q 'transport=tls' "$work/phone.log" || fail "the registration did not name TLS"
        stop_phone || fail "the phone did not stop cleanly"
        registered_at_kamailio && fail "the registration is still there after the phone stopped"
        check_no_password_in_log
    else
        case "$result" in
        "registration 200" | "") fail "expected a failed registration, got '$result'" ;;
        esac
        registered_at_kamailio && fail "registered over TLS with a certificate that must not be trusted"
        stop_phone || fail "the phone did not keep running after the refused certificate"
    fi
    ;;
kamailio_tls13_only | kamailio_tls11_only)
    make_certificates
    if [ "$case_name" = kamailio_tls13_only ]; then
        # kamailio has no TLS 1.3 method, and its TLSv1.2+ overrides OpenSSL's
        # minimum: SSLv23 leaves the versions to the OpenSSL configuration.
        start_kamailio yes SSLv23 "$here/openssl-tls13-only.cnf"
        kamailio_speaks tls1_2 && fail "the TLS 1.3 registrar takes TLS 1.2"
    else
        start_kamailio yes TLSv1.1 "$here/openssl-tls11-only.cnf"
        kamailio_speaks tls1_1 || fail "the TLS 1.1 registrar does not take TLS 1.1"
        kamailio_speaks tls1_2 && fail "the TLS 1.1 registrar takes TLS 1.2"
    fi
    export SSL_CERT_FILE="$work/ca.crt"
    "$harness" write "$work/phone" server="localhost:$tls_port" domain=parlevox.test username=alice \
        password="$password" transport=tls || fail "cannot write the settings"
    start_phone
    if [ "$case_name" = kamailio_tls13_only ]; then
        [ "$result" = "registration 200" ] || fail "expected registration 200, got '$result'"
        registered_at_kamailio || fail "kamailio holds no registration of alice"
        grep -q 'tls_accept: new connection from .* using TLSv1\.3 ' "$work/kamailio.log" \
            || fail "kamailio logged no TLS 1.3 connection"
        stop_phone || fail "the phone did not stop cleanly"
        check_no_password_in_log
    else
        case "$result" in
        "registration 200" | "") fail "expected a failed registration, got '$result'" ;;
        esac
        registered_at_kamailio && fail "registered over TLS 1.1"
        grep -q 'Handshake failed' "$work/phone.log" || fail "the phone's log shows no failed handshake"
        stop_phone || fail "the phone did not keep running after the refused handshake"
    fi
    ;;
*) fail "unknown case $case_name" ;;
esac
echo "PASS: $case_name ($result)"
