# Sourced by the shell tests: a work folder of their own, removed when the test ends, and
# `fail`. A process the test starts in the background is named with `watch_pid PID` and
# stopped by its id should the test end first; `unwatch_pid PID` once it has ended.
# Usage: . work_folder.sh NAME   (the folder, kit-NAME-XXXXXX, is $work)
work=$(mktemp -d "${TMPDIR:-/tmp}/kit-$1-XXXXXX")
watched=()
watch_pid() { watched+=("$1"); }
unwatch_pid() {
  local kept=() pid
  for pid in "${watched[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  watched=("${kept[@]}")
}
work_cleanup() {
  local pid
  for pid in "${watched[@]}"; do kill "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}
trap work_cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }
