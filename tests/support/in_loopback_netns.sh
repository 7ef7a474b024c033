#!/usr/bin/env bash
# in_loopback_netns.sh COMMAND...: runs the command in a network namespace of
# its own with only the loopback interface, up (enter_loopback_netns): there
# a test may capture packets without root, and shares no port with others.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
enter_loopback_netns "$@"
exec "$@"
