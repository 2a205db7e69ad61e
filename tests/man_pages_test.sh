#!/usr/bin/env bash
# The manual pages render without a single warning.
set -euo pipefail
for page in "$@"; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page: $warnings"
    exit 1
  fi
  # And they read as a terminal shows them.
  man --warnings -l "$page" > /dev/null 2> "${TMPDIR:-/tmp}/kit-man-$$" || true
  if [ -s "${TMPDIR:-/tmp}/kit-man-$$" ]; then
    cat "${TMPDIR:-/tmp}/kit-man-$$"; rm -f "${TMPDIR:-/tmp}/kit-man-$$"; exit 1
  fi
  rm -f "${TMPDIR:-/tmp}/kit-man-$$"
done
echo "$# passed, 0 failed"
