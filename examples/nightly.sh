#!/bin/sh
# A whole night of testing: the pass, its recording into the results history, and the
# reports a team reads in the morning. Run it from cron in a folder that holds vantrel.xml
# (the example settings will do, with a section "nightly" and output_folder "tonight"):
#
#   30 1 * * *  cd $HOME/night && sh nightly.sh >> nightly.log 2>&1
#
# Each night's documents are kept in pass-<date>/, the last KEEP of them; its reports go
# into reports/<date>/: errors.txt, history.txt, history.html, report.html (the comparison
# with the night before, or the error report on the first night) and junit.xml. The
# history database outlives the folders: the history report still names passes whose
# folders are gone. last-night names the night before's folder, whose figures hand the
# longest machines out first (figures_folder in the example settings), and against whose
# documents the runs that changed are run twice more (rerun_changed and rerun_reference in
# the example settings), so that a flake is told apart the night it shows. The night ends by
# printing its news as the history report tells it (what broke, grouped, with the builds to
# bisect between) and the runs that got slower or larger.
#
# Settings, from the environment:
#   SECTION   the section of vantrel.xml to run (default: nightly)
#   JOBS      machines tested at once, 0 for one per processor (default: 0)
#   KEEP      output folders kept (default: 7)
#   DATABASE  an SQLite file or a postgresql:// URI (default: history.db here); keep a
#             server's password in ~/.pgpass
#   HISTORY   passes the history report covers (default: 30)
#   NIGHT     the night's name (default: the date, 2026-12-24)
#   WAIT      1 (the default): a night started while the night before still runs waits for
#             it to end; 0: it stops at once, with status 1
#   BISECT_REPOSITORY, BISECT_BUILD, BISECT_EMULATOR
#             the emulator's git repository, its build command and the built emulator's
#             path in a worktree: with all three the night's new breakages are bisected
#             after the recording (brevlin(1), BISECT), and the news names each one's first
#             bad commit; off unless all three are given. The builds' labels must name
#             their revisions (a commit hash or git describe's form).
#   BISECT_GROUPS  how many groups a night bisects (default: 3)
#
# A pass that does not run through (refused, aborted, interrupted) is neither moved nor
# recorded, and while a night has failed nothing of the older nights is removed.
set -eu
section=${SECTION:-nightly}
jobs=${JOBS:-0}
keep=${KEEP:-7}
database=${DATABASE:-$PWD/history.db}
history=${HISTORY:-30}
night=${NIGHT:-$(date +%Y-%m-%d)}
wait_for_night=${WAIT:-1}
pass="$PWD/pass-$night"
reports="$PWD/reports/$night"

# One night at a time in this folder: the lock is held until the script ends.
exec 9> .nightly.lock
if ! flock -n 9; then
  if [ "$wait_for_night" = 0 ]; then
    echo "night $night: the night before still runs in $PWD - this night stops"
    exit 1
  fi
  echo "night $night: the night before still runs in $PWD - waiting for it to end"
  flock 9
fi

previous=$(ls -d pass-*/ 2> /dev/null | sed 's:/$::' | grep -vx "pass-$night" | sort | tail -n 1)
if [ -n "$previous" ]; then
  ln -sfn "$previous" last-night
fi

# The pass writes into the folder vantrel.xml names ("tonight"), then takes the night's name.
status=0
vantrel --jobs "$jobs" "$section" > "tonight.log" || status=$?
if [ "$status" -ge 128 ]; then
  echo "the pass was interrupted (status $status); resume it with: vantrel --resume $section"
  exit "$status"
fi
# A pass that ran through ends its log with "finished" (status 1 when documents could not be
# saved); anything else is a pass that did not run, whose folder is not this night's.
if [ "$(tail -n 1 tonight.log)" != "finished" ]; then
  echo "night $night: the pass did not run through (status $status) - nothing is moved or recorded:"
  tail -n 3 tonight.log
  exit 1
fi
rm -rf "$pass"
mv tonight "$pass"
mv tonight.log "$pass.log"

mkdir -p "$reports"
cd "$reports"
# XML-escaped values for the settings file.
esc() { printf '%s' "$1" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'; }
option() { printf '    <option name="%s" value="%s"/>\n' "$1" "$(esc "$2")"; }
# The page compares the night before with this one, or on the first night shows the errors.
html_folder="$pass"
compare=""
if [ -n "$previous" ]; then
  html_folder="$OLDPWD/$previous"
  compare=$(option compare_folder "$pass")
fi
{
  echo '<?xml version="1.0"?>'
  echo '<brevlin>'
  echo '  <record>'
  option database "$database"; option xml_folder "$pass"; option output_file errors.txt
  option show_memleaks 1; option group_data 1
  echo '  </record>'
  if [ -n "${BISECT_REPOSITORY:-}" ] && [ -n "${BISECT_BUILD:-}" ] && [ -n "${BISECT_EMULATOR:-}" ]; then
    echo '  <bisect>'
    option database "$database"; option report_type 6; option output_file bisect.txt
    option bisect_repository "$BISECT_REPOSITORY"; option bisect_build_command "$BISECT_BUILD"
    option bisect_emulator "$BISECT_EMULATOR"; option bisect_groups "${BISECT_GROUPS:-3}"
    option show_memleaks 1
    echo '  </bisect>'
  fi
  echo '  <history>'
  option database "$database"; option report_type 4; option history_passes "$history"
  option output_file history.txt
  echo '  </history>'
  echo '  <page>'
  option database "$database"; option report_type 5; option history_passes "$history"
  option output_file history.html
  echo '  </page>'
  echo '  <html>'
  option xml_folder "$html_folder"; option report_type 2; option show_memleaks 1
  option output_file report.html
  [ -z "$compare" ] || echo "$compare"
  echo '  </html>'
  echo '  <junit>'
  option xml_folder "$pass"; option report_type 3; option show_memleaks 1
  option output_file junit.xml
  echo '  </junit>'
  echo '</brevlin>'
} > brevlin.xml
# The recording comes first: the bisection and the history reports read what it recorded.
reports_of_the_night="record history page html junit"
if grep -q '<bisect>' brevlin.xml; then
  reports_of_the_night="record bisect history page html junit"
fi
for report in $reports_of_the_night; do
  brevlin "$report" > "$report.log" || { tail -n 3 "$report.log"; status=1; }
done
cd "$OLDPWD"

# The last KEEP output folders stay; the history keeps the rest. After a night that failed
# they all stay, for the night to be looked into.
if [ "$status" -eq 0 ]; then
  ls -d pass-*/ 2> /dev/null | sed 's:/$::' | sort | head -n "-$keep" | while read -r old; do
    rm -rf "$old" "$old.log"
  done
fi
# The night's news for the mail cron sends, from the history report: what broke or changed,
# each breakage one group with the builds it broke between and how to bisect it (and, where
# it was bisected, its first bad commit), what was fixed, known or unstable; then what got
# slower or larger.
if [ -f "$reports/history.txt" ]; then
  awk '/^news of /{on=1} /^(failing since an earlier pass|never passed in the recorded history|slower or larger in |faster or smaller in |passes:)/{on=0} on' "$reports/history.txt"
  sed -n "/^slower or larger in /,/^\$/p" "$reports/history.txt"
fi
echo "night $night: documents in $pass, reports in $reports (status $status)"
exit "$status"
