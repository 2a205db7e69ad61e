# Sourced by the tests that open pages in headless Chromium: a work folder of their own,
# removed when the test ends, `fail` (work_folder.sh), and `browse`, which runs the browser
# and stops it by its process id should the test end first.
# Usage: . browser.sh NAME   (the folder, kit-NAME-XXXXXX, is $work)
. "$(dirname "${BASH_SOURCE[0]}")/work_folder.sh" "$1"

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
  local browser=$!
  watch_pid "$browser"
  wait "$browser" || status=$?
  unwatch_pid "$browser"
  return "$status"
}
