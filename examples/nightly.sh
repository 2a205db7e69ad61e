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
# Settings, from the environment or from a settings file beside this script (nightly.conf,
# or the file NIGHTLY_SETTINGS names): lines NAME=VALUE, as below, "#" beginning a comment;
# the environment goes over the file, and a name the file misspells stops the night.
#   SECTION   the section of vantrel.xml to run (default: nightly)
#   JOBS      machines tested at once, 0 for one per processor (default: 0)
#   KEEP      output folders kept (default: 7)
#   DATABASE  an SQLite file or a postgresql:// URI (default: history.db here); keep a
#             server's password in ~/.pgpass
#   HISTORY   passes the history report covers (default: 30)
#   NIGHT     the night's name (default: the date, 2026-12-24)
#   WAIT      1 (the default): a night started while the night before still runs waits for
#             it to end; 0: it stops at once, with status 2
#   BUILD_LABEL       the build tested, as the history names it (default: the listing's)
#   REVISION          its git revision, for the bisect commands (default: the one the
#                     build label names)
#   KNOWN_ISSUES      the file of the breakages already known (brevlin(1), KNOWN ISSUES)
#   RERUNS            how many times a run that changed against the night before is run
#                     again (default: what vantrel.xml says, 2 in the example)
#   UNSTABLE_CHANGES  in how many of the latest passes a run must have changed to be
#                     called unstable (default: 3)
#   COMMIT_URL, COMPARE_URL
#             where a revision, and what changed between two, can be read: the history
#             page links there (brevlin(1), commit_url and compare_url)
#   BISECT_REPOSITORY, BISECT_BUILD, BISECT_EMULATOR
#             the emulator's git repository, its build command and the built emulator's
#             path in a worktree: with all three the night's new breakages are bisected
#             after the recording (brevlin(1), BISECT), and the news names each one's first
#             bad commit; off unless all three are given. The builds' labels must name
#             their revisions (a commit hash or git describe's form), or REVISION does.
#   BISECT_GROUPS  how many groups a night bisects (default: 3)
#
# The night's status, for a scheduler to act on: 0 nothing new (no run newly failing,
# fixed, changed, flaky or slower); 1 news to read, printed as the night ends; above 1 the
# night could not run (2: another night holds the folder, the pass did not run through or a
# report could not be written; 128 and above: the pass was interrupted). A pass that does
# not run through is neither moved nor recorded, and while a night has failed nothing of
# the older nights is removed.
set -eu
known_settings="SECTION JOBS KEEP DATABASE HISTORY NIGHT WAIT BUILD_LABEL REVISION KNOWN_ISSUES
  RERUNS UNSTABLE_CHANGES COMMIT_URL COMPARE_URL BISECT_REPOSITORY BISECT_BUILD BISECT_EMULATOR
  BISECT_GROUPS"
settings_file=${NIGHTLY_SETTINGS:-$(dirname "$0")/nightly.conf}
if [ -f "$settings_file" ]; then
  line_number=0
  while IFS= read -r line || [ -n "$line" ]; do
    line_number=$((line_number + 1))
    case $line in '' | '#'*) continue ;; esac
    name=${line%%=*}
    value=${line#*=}
    case " $(echo $known_settings) " in
      *" $name "*) ;;
      *) echo "nightly.sh: '$settings_file' line $line_number: no setting '$name' (the settings are: $(echo $known_settings))"
         exit 2 ;;
    esac
    # The name is one of the known ones: only it is looked up. The environment goes first.
    if eval "[ -z \"\${$name+set}\" ]"; then
      export "$name=$value"
    fi
  done < "$settings_file"
fi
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
    exit 2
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
# The runs that change against the night before run again, as many times as RERUNS says.
set -- --jobs "$jobs"
if [ -n "${RERUNS:-}" ]; then
  set -- "$@" --set "rerun_changed=$RERUNS"
fi
if [ -n "$previous" ]; then
  set -- "$@" --set "rerun_reference=$PWD/last-night"
fi
vantrel "$@" "$section" > "tonight.log" || status=$?
if [ "$status" -ge 128 ]; then
  echo "the pass was interrupted (status $status); resume it with: vantrel --resume $section"
  exit "$status"
fi
# A pass that ran through ends its log with "finished" (status 1 when documents could not be
# saved); anything else is a pass that did not run, whose folder is not this night's.
if [ "$(tail -n 1 tonight.log)" != "finished" ]; then
  echo "night $night: the pass did not run through (status $status) - nothing is moved or recorded:"
  tail -n 3 tonight.log
  exit 2
fi
rm -rf "$pass"
mv tonight "$pass"
mv tonight.log "$pass.log"
# The build's name stays beside its folder, for the comparison of the night after.
rm -f "$pass.build"
[ -z "${BUILD_LABEL:-}" ] || printf '%s\n' "$BUILD_LABEL" > "$pass.build"

mkdir -p "$reports"
cd "$reports"
# XML-escaped values for the settings file.
esc() { printf '%s' "$1" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'; }
option() { printf '    <option name="%s" value="%s"/>\n' "$1" "$(esc "$2")"; }
# The page compares the night before with this one, or on the first night shows the errors.
html_folder="$pass"
compare=""
junit_against=""
if [ -n "$previous" ]; then
  html_folder="$OLDPWD/$previous"
  compare=$(option compare_folder "$pass")
  # JUnit against the night before: only what is new is red.
  junit_against="$(option compare_folder "$OLDPWD/$previous")
$(option junit_new_only 1)"
fi
# What every report of the history reads.
history_options() {
  option database "$database"
  [ -z "${KNOWN_ISSUES:-}" ] || option known_issues "$KNOWN_ISSUES"
  [ -z "${UNSTABLE_CHANGES:-}" ] || option unstable_changes "$UNSTABLE_CHANGES"
}
{
  echo '<?xml version="1.0"?>'
  echo '<brevlin>'
  echo '  <record>'
  option database "$database"; option xml_folder "$pass"; option output_file errors.txt
  option show_memleaks 1; option group_data 1
  [ -z "${BUILD_LABEL:-}" ] || option build_label "$BUILD_LABEL"
  [ -z "${REVISION:-}" ] || option build_revision "$REVISION"
  echo '  </record>'
  if [ -n "${BISECT_REPOSITORY:-}" ] && [ -n "${BISECT_BUILD:-}" ] && [ -n "${BISECT_EMULATOR:-}" ]; then
    echo '  <bisect>'
    history_options; option report_type 6; option output_file bisect.txt
    option bisect_repository "$BISECT_REPOSITORY"; option bisect_build_command "$BISECT_BUILD"
    option bisect_emulator "$BISECT_EMULATOR"; option bisect_groups "${BISECT_GROUPS:-3}"
    option show_memleaks 1
    echo '  </bisect>'
  fi
  echo '  <history>'
  history_options; option report_type 4; option history_passes "$history"
  option output_file history.txt
  echo '  </history>'
  echo '  <page>'
  history_options; option report_type 5; option history_passes "$history"
  option output_file history.html
  [ -z "${COMMIT_URL:-}" ] || option commit_url "$COMMIT_URL"
  [ -z "${COMPARE_URL:-}" ] || option compare_url "$COMPARE_URL"
  echo '  </page>'
  echo '  <html>'
  option xml_folder "$html_folder"; option report_type 2; option show_memleaks 1
  option output_file report.html
  [ -z "$compare" ] || echo "$compare"
  # Both builds as the history names them, where their labels were given.
  if [ -n "$previous" ] && [ -f "$OLDPWD/$previous.build" ]; then
    option build_label "$(cat "$OLDPWD/$previous.build")"
  fi
  if [ -n "$compare" ] && [ -n "${BUILD_LABEL:-}" ]; then
    option compare_build_label "$BUILD_LABEL"
  fi
  echo '  </html>'
  echo '  <junit>'
  option xml_folder "$pass"; option report_type 3; option show_memleaks 1
  option output_file junit.xml
  [ -z "$junit_against" ] || echo "$junit_against"
  echo '  </junit>'
  echo '</brevlin>'
} > brevlin.xml
# The recording comes first: the bisection and the history reports read what it recorded.
reports_of_the_night="record history page html junit"
if grep -q '<bisect>' brevlin.xml; then
  reports_of_the_night="record bisect history page html junit"
fi
for report in $reports_of_the_night; do
  brevlin "$report" > "$report.log" || { tail -n 3 "$report.log"; status=2; }
done
cd "$OLDPWD"

# The last KEEP output folders stay; the history keeps the rest. After a night that failed
# they all stay, for the night to be looked into.
if [ "$status" -eq 0 ]; then
  ls -d pass-*/ 2> /dev/null | sed 's:/$::' | sort | head -n "-$keep" | while read -r old; do
    rm -rf "$old" "$old.log" "$old.build"
  done
fi
# The night's news for the mail cron sends, from the history report: what broke or changed,
# each breakage one group with the builds it broke between and how to bisect it (and, where
# it was bisected, its first bad commit), what was fixed, known or unstable; then what got
# slower or larger.
if [ -f "$reports/history.txt" ]; then
  awk '/^news of /{on=1} /^(failing since an earlier pass|never passed in the recorded history|slower or larger in |faster or smaller in |passes:)/{on=0} on' "$reports/history.txt"
  sed -n "/^slower or larger in /,/^\$/p" "$reports/history.txt"
  # News to read: anything newly failing, fixed, changed, flaky tonight or slower.
  if [ "$status" -eq 0 ] && awk '
      /^news of / { line = $0; gsub(",", "", line)
        n = split(line, w, " ")
        for (i = 2; i <= n; ++i)
          if (w[i] ~ /^[0-9]+$/ && (w[i+1] == "newly" || w[i+1] == "fixed" || w[i+1] == "changed" || w[i+1] == "flaky") && w[i] > 0) news = 1 }
      /^slower or larger in .*: [1-9][0-9,]* runs?:$/ { news = 1 }
      END { exit news ? 0 : 1 }' "$reports/history.txt"; then
    status=1
  fi
fi
echo "night $night: documents in $pass, reports in $reports (status $status)"
exit "$status"
