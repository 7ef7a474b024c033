#!/bin/sh
# Stands in for a group of tests whose tools are missing on this machine.
#   missing_tools.sh GROUP TOOL...
# In CI (CI set) the group must run, so this fails; elsewhere the group is
# skipped (exit 77) with a message naming what to install.
group=$1
shift
if [ -n "${CI:-}" ]; then
    echo "FAIL: $group: missing $*, which CI must have (scripts/packages.txt)" >&2
    exit 1
fi
echo "SKIP: $group: missing $*" >&2
exit 77
