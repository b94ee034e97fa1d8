#!/bin/sh
# Renders a manual page and fails on any warning groff gives.
warnings=$(groff -man -ww -z "$1" 2>&1) || exit 1
[ -z "$warnings" ] || { printf '%s\n' "$warnings"; exit 1; }
