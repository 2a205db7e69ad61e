# Sourced by the tests that open pages in headless Chromium: a work folder of their own,
# removed when the test ends, `fail`, and `browse`, which runs the browser and stops it by
# its process id should the test end first.
# Usage: . browser.sh NAME   (the folder, kit-NAME-XXXXXX, is $work)
work=$(mktemp -d "${TMPDIR:-/tmp}/kit-$1-XXXXXX")
browser_pid=""
cleanup() {
  if [ -n "$browser_pid" ]; then kill "$browser_pid" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }

chromium=$(command -v chromium || command -v chromium-browser || true)
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --allow-file-access-from-files
       --user-data-dir="$work/profile")
if [ "$(id -u)" -eq 0 ]; then flags+=(--no-sandbox); fi

# browse OUTPUT LOG ARGUMENT...: the browser with the flags above and the arguments, what it
# prints into OUTPUT, its messages added to LOG; its exit status.
browse() {
  local output=$1 log=$2 status=0
  shift 2
  [ -n "$chromium" ] || fail "no chromium"
  timeout 120 "$chromium" "${flags[@]}" "$@" > "$output" 2>> "$log" &
  browser_pid=$!
  wait "$browser_pid" || status=$?
  browser_pid=""
  return "$status"
}
