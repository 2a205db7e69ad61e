#!/usr/bin/env bash
# Answers of the bisection that are safe to act on, against a real git repository of 24
# commits: c1 fails another way in commits 13 to 15 (mended in 16) and crashes from commit 19,
# whose subject says "is the first bad commit"; m1..m5 break at commits 6, 9, 12, 17 and 21,
# each its own way, and are bisected in one go. Then the night is refused, with nothing
# recorded, for a setting or a repository at fault: no runner, no emulator after a build, a
# folder that is no repository, a revision the clone lacks, a revision that reads as an
# option; a good build that is no ancestor of the bad one is said; a build that writes 300 MB
# costs no memory; and no group starts once the night's time is spent.
# Usage: bisect_answers_test.sh VANTREL BREVLIN STANDIN
set -euo pipefail
vantrel="$1"; brevlin="$2"; standin="$3"
. "$(dirname "$0")/work_folder.sh" bisect-answers
cd "$work"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
export STANDIN="$standin" LISTING="$work/listing.xml"
export GIT_AUTHOR_NAME="Ada Tester" GIT_AUTHOR_EMAIL="ada@example.org"
export GIT_COMMITTER_NAME="Ada Tester" GIT_COMMITTER_EMAIL="ada@example.org"
{
  echo '<nolt build="tiny" debug="no" vemuconfig="10">'
  for m in c1 m1 m2 m3 m4 m5 ok; do echo "<machine name=\"$m\" sourcefile=\"$m.c\"/>"; done
  echo '</nolt>'
} > listing.xml

git init -q repo
cd repo
cat > build.sh <<'BUILD'
#!/bin/sh
set -e
if [ -n "${BUILD_SLEEP:-}" ]; then sleep "$BUILD_SLEEP"; fi
if [ -n "${BUILD_NOISE:-}" ] && [ ! -e "$BUILD_NOISE.done" ]; then
  head -c 300000000 /dev/zero | tr '\0' 'x'; echo; : > "$BUILD_NOISE.done"
fi
[ -n "${BUILD_NOTHING:-}" ] && exit 0
here=$(pwd)
sed "s/build=\"tiny\"/build=\"$(git rev-parse HEAD)\"/" "$LISTING" > listing.xml
printf '#!/bin/sh\nSTANDIN_LISTXML="%s/listing.xml" STANDIN_SCENARIO="%s/scenario" exec "$STANDIN" "$@"\n' "$here" "$here" > emu
chmod +x emu
BUILD
commit() {  # commit N SUBJECT
  stamp=$(printf '2026-12-01T00:%02d:00Z' "$1")
  git add -A && GIT_AUTHOR_DATE=$stamp GIT_COMMITTER_DATE=$stamp git commit -qm "$2"
}
for n in $(seq 1 24); do
  echo "$n" > version
  : > scenario
  if [ "$n" -ge 13 ] && [ "$n" -le 15 ]; then
    printf 'c1 exit 2\nc1 stderr sound: no chip found\n' >> scenario
  elif [ "$n" -ge 19 ]; then
    printf 'c1 exit 139\nc1 stderr Segmentation fault in cpu_q at 0x%x\n' "$n" >> scenario
  fi
  i=0
  for part in 6:blitter 9:sound 12:timer 17:video 21:input; do
    i=$((i + 1))
    [ "$n" -lt "${part%%:*}" ] || printf 'm%d exit 1\nm%d stderr the %s is broken\n' "$i" "$i" "${part#*:}" >> scenario
  done
  case $n in
    19) commit "$n" "commit 19 is the first bad commit of c1" ;;
    *) commit "$n" "commit $n" ;;
  esac
done
git branch side "$(git log --format=%H --grep='^commit 3$')"
git checkout -q side
echo side > version && commit 3 "a side commit"
git checkout -q master 2> /dev/null || git checkout -q main
hash() { git -C "$work/repo" log --all --format=%H --grep="^$1\$" | head -n 1; }
cd "$work"

night() {  # night NAME COMMIT-SUBJECT
  git -C repo worktree add -q --detach "$work/build-$1" "$(hash "$2")"
  (cd "$work/build-$1" && sh build.sh)
  cat > vantrel.xml <<SETTINGS
<vantrel><global><option name="executable" value="$work/build-$1/emu"/><option name="str" value="1"/>
<option name="output_folder" value="$1"/></global><go/></vantrel>
SETTINGS
  "$vantrel" go > "$1.log" || { tail -5 "$1.log"; fail "the pass of $1"; }
}
night n1 "commit 4"
night n2 "commit 24"
night side "a side commit"
section() {  # section NAME DATABASE TYPE [OPTION=VALUE]...
  local name="$1" db="$2" type="$3"; shift 3
  # The options given stand first: the first of a name is the one read.
  printf '<%s>' "$name"
  for o in "$@"; do printf '<option name="%s" value="%s"/>' "${o%%=*}" "${o#*=}"; done
  printf '<option name="database" value="%s"/><option name="report_type" value="%s"/>' "$db" "$type"
  printf '<option name="bisect_repository" value="%s"/><option name="bisect_build_command" value="sh build.sh"/>' "$work/repo"
  printf '<option name="bisect_emulator" value="emu"/><option name="bisect_runner" value="%s"/>' "$vantrel"
  printf '<option name="bisect_groups" value="10"/><option name="output_file" value="%s.txt"/>' "$name"
  printf '</%s>\n' "$name"
}
record() {  # record DATABASE FOLDER REVISION
  section rec "$1" 0 "xml_folder=$2" "build_revision=$3" > rec.section
  echo "<brevlin>$(cat rec.section)</brevlin>" > brevlin.xml
  "$brevlin" rec > rec.log || [ $? = 1 ] || { cat rec.log; fail "recording $2 into $1"; }
}
for db in answers stopped noisy; do
  record "$db.db" n1 "$(hash 'commit 4')"
  record "$db.db" n2 "$(hash 'commit 24')"
done
record side.db side "$(hash 'a side commit')"
record side.db n2 "$(hash 'commit 24')"
record option.db n1 --lock
record option.db n2 "$(hash 'commit 24')"
record missing.db n1 "$(hash 'commit 4')"
record missing.db n2 0123456789abcdef0123456789abcdef01234567
{
  echo "<brevlin>"
  section answers answers.db 6
  section stopped stopped.db 6 bisect_total_seconds=5
  section noisy noisy.db 6 bisect_groups=1
  section side side.db 6
  section option option.db 6
  section missing missing.db 6
  section history answers.db 4
  section norunner answers.db 6 "bisect_runner=$work/no-runner"
  section norepo answers.db 6 "bisect_repository=$work/tmp"
  section noemulator answers.db 6 "bisect_emulator=no/emu"
  echo "</brevlin>"
} > brevlin.xml
worktrees() { git -C repo worktree list | wc -l; }
before=$(worktrees)
answers() { python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('select count(*) from bisections').fetchone()[0])" "$1"; }

# Refused before any group is touched: status 1, nothing recorded, no worktree left.
for refused in norunner norepo missing option; do
  status=0; "$brevlin" "$refused" > "$refused.log" 2>&1 || status=$?
  [ "$status" = 1 ] || { cat "$refused.log"; fail "$refused: status $status"; }
  [ "$(worktrees)" = "$before" ] || fail "$refused left a worktree: $(git -C repo worktree list)"
done
grep -q "'bisect_runner' '$work/no-runner' is not there" norunner.log || fail "norunner: $(cat norunner.log)"
grep -q "'bisect_repository' '$work/tmp' is no git repository" norepo.log || fail "norepo: $(cat norepo.log)"
grep -q "the revision '0123456789abcdef0123456789abcdef01234567' of the build of 'n2' is not in '$work/repo' (fetch it first)" missing.log ||
  fail "missing: $(cat missing.log)"
grep -q "the revision '--lock' of the build of 'n1' is not in" option.log || fail "option: $(cat option.log)"
! git -C repo worktree list --porcelain | grep -q '^locked' || fail "a locked worktree"
[ "$(answers missing.db)" = 0 ] && [ "$(answers option.db)" = 0 ] || fail "refusals recorded answers"
# An emulator that a build does not make is the setting's fault, not the groups'.
status=0; BUILD_NOTHING=1 "$brevlin" noemulator > noemulator.log 2>&1 || status=$?
[ "$status" = 1 ] || fail "noemulator: status $status: $(cat noemulator.log)"
grep -q "'bisect_emulator' 'no/emu' is not there after a build" noemulator.log || fail "noemulator: $(cat noemulator.log)"
[ "$(answers answers.db)" = 0 ] || fail "noemulator recorded answers"
[ "$(worktrees)" = "$before" ] || fail "noemulator left a worktree"

# The night's groups, in one go.
"$brevlin" answers > answers.log 2>&1 || { cat answers.log; cat answers.txt; fail "brevlin answers"; }
cat answers.txt
first_bad() { echo "first bad commit $(hash "$1" | cut -c1-12) \"$1\""; }
# c1 failed another way in 13 to 15: those are skipped, not blamed.
grep -A1 'Segmentation fault' answers.txt | grep -q "  $(first_bad 'commit 19 is the first bad commit of c1')" ||
  fail "c1 not bisected to commit 19: $(cat answers.txt)"
log=$(grep -l '^the run c1 between' answers_logs/*.log)
grep -q 'the run: failing another way (skipped)' "$log" || fail "no step of c1 failed another way: $log"
for part in 6:blitter 9:sound 12:timer 17:video 21:input; do
  grep -A1 "the ${part#*:} is broken" answers.txt | grep -q "  $(first_bad "commit ${part%%:*}")" ||
    fail "the ${part#*:} is not bisected to commit ${part%%:*}"
done
# Each revision was built once for every group that needed it: the night's builds are far
# fewer than the groups' own.
night_builds=$(cat answers_logs/*.log | grep -c '^building ')
group_builds=$(sed -n 's/.* (\([0-9]*\) builds.*/\1/p' answers.txt | awk '{ s += $1 } END { print s }')
[ "$night_builds" -lt "$group_builds" ] || fail "$night_builds builds for the night, $group_builds for its groups"
[ "$night_builds" -le 20 ] || fail "$night_builds builds for six groups of one range"
[ "$(worktrees)" = "$before" ] || fail "worktrees left"
[ -z "$(ls "$TMPDIR")" ] || fail "scratch left: $(ls "$TMPDIR")"

# The history's bisect command, pasted in a checkout of the emulator anywhere: it builds each
# revision and runs the bad pass's own settings on the group's machine.
"$brevlin" history > history.log 2>&1 || { cat history.log; fail "brevlin history"; }
command=$(awk '/the timer is broken/ { found = 1 } found && /^  bisect: / { print; exit }' history.txt |
  sed 's/^  bisect: bisect mode (report_type 6) or by hand: //')
[ -n "$command" ] || fail "no bisect command: $(cat history.txt)"
git clone -q repo "$work/checkout"
(cd "$work/checkout" && PATH="$(dirname "$vantrel"):$PATH" sh -c "$command" > "$work/pasted.log" 2>&1) ||
  { tail -20 pasted.log; fail "the pasted command failed"; }
[ "$(git -C checkout rev-parse refs/bisect/bad)" = "$(hash 'commit 12')" ] ||
  fail "the pasted command blamed $(git -C checkout log -1 --format=%s refs/bisect/bad): $(tail -5 pasted.log)"

# A good build on a side branch: said, and the next group goes on.
"$brevlin" side > side.log 2>&1 || { cat side.log; fail "brevlin side"; }
grep -q "  not bisectable: the good build is no ancestor of the bad one" side.txt || fail "side: $(cat side.txt)"

# Once the night's time is spent no group starts; the one running stops at its next step.
BUILD_SLEEP=4 "$brevlin" stopped > stopped.log 2>&1 || { cat stopped.log; fail "brevlin stopped"; }
[ "$(cat stopped_logs/*.log | grep -c '^building ')" -le 2 ] || fail "built after the time was spent: $(cat stopped.txt)"
[ "$(grep -c '^  bisection stopped: the night.s time for bisections is spent' stopped.txt)" = 6 ] ||
  fail "stopped: $(cat stopped.txt)"

# A build that writes 300 MB: told in the log as it comes, in little memory.
status=0
# A sanitizer's shadow memory needs more address space than the limit leaves.
limit=262144; [ -z "${ASAN_OPTIONS:-}${TSAN_OPTIONS:-}" ] || limit=unlimited
(ulimit -v "$limit"; BUILD_NOISE="$work/noise" exec "$brevlin" noisy) > noisy.log 2>&1 || status=$?
[ "$status" = 0 ] || { tail -3 noisy.log; fail "noisy: status $status"; }
log=$(sed -n 's/^  log: //p' noisy.txt | head -n 1)
[ "$(stat -c %s "$log")" -gt 300000000 ] || fail "the build's output is not in the log"
grep -q '^  first bad commit' noisy.txt || fail "noisy: $(cat noisy.txt)"
[ "$(worktrees)" = "$before" ] || fail "noisy left a worktree"
echo "1 passed, 0 failed"
