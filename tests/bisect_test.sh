#!/usr/bin/env bash
# The bisection as a team meets it, against a real git repository of 32 commits: a tiny
# emulator that its build "compiles" (a wrapper of the stand-in with the commit's scenario),
# where commit 19 breaks the machines built with one component and commits 16 and 20, both
# on the way of the bisection, do not build. Two nights are recorded, at commits 8 and 32;
# the bisect report finds commit 19 for the group in at most 9 builds (both ends' among them)
# with the broken ones skipped, says that a run failing one
# time in two did not reproduce, and the history page shows the commit on the group. A
# history whose builds name no revision is not bisectable; an interrupt during a build
# leaves no worktree, no process and no answer.
# Usage: bisect_test.sh VANTREL BREVLIN STANDIN
set -euo pipefail
vantrel="$1"; brevlin="$2"; standin="$3"
. "$(dirname "$0")/work_folder.sh" bisect
cd "$work"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
export STANDIN="$standin" LISTING="$work/listing.xml" FLAKY="$work/flaky.count"
export GIT_AUTHOR_NAME="Ada Tester" GIT_AUTHOR_EMAIL="ada@example.org"
export GIT_COMMITTER_NAME="Ada Tester" GIT_COMMITTER_EMAIL="ada@example.org"

# c1..c3 are built with cpu_q; o1, o2 and f1 are not.
{
  echo '<nolt build="tiny" debug="no" vemuconfig="10">'
  for m in c1 c2 c3; do echo "<machine name=\"$m\" sourcefile=\"c.c\"><device_ref name=\"cpu_q\"/></machine>"; done
  for m in o1 o2 f1; do echo "<machine name=\"$m\" sourcefile=\"o.c\"><device_ref name=\"screen\"/></machine>"; done
  echo '</nolt>'
} > listing.xml

git init -q repo
cd repo
cat > build.sh <<'BUILD'
#!/bin/sh
# The tiny emulator's build: it "compiles" unless the commit is broken.
set -e
[ ! -e BROKEN ] || { echo "error: this commit does not compile" >&2; exit 1; }
if [ -n "${BUILD_MARK:-}" ]; then echo $$ > "$BUILD_MARK"; sleep 60; fi
here=$(pwd)
# The build names its commit, as a real build's listing does.
sed "s/build=\"tiny\"/build=\"$(git rev-parse HEAD)\"/" "$LISTING" > listing.xml
cat > emu <<EMU
#!/bin/sh
# f1 fails one run in two, whatever the commit.
scenario="$here/scenario"
case " \$* " in
  *" f1 "*) n=\$(cat "\$FLAKY" 2> /dev/null || echo 0); echo \$((n + 1)) > "\$FLAKY"
            if [ \$((n % 2)) = 1 ]; then scenario="$here/flaky.scenario"; fi ;;
esac
STANDIN_LISTXML="$here/listing.xml" STANDIN_SCENARIO="\$scenario" exec "\$STANDIN" "\$@"
EMU
chmod +x emu
BUILD
printf 'f1 exit 1\nf1 stderr sound: buffer underrun\n' > flaky.scenario
: > scenario
echo 1 > version
git add -A && GIT_AUTHOR_DATE=2026-12-01T00:01:00Z GIT_COMMITTER_DATE=2026-12-01T00:01:00Z \
  git commit -qm "commit 1"
for n in $(seq 2 32); do
  echo "$n" > version
  case $n in
    16|20) echo broken > BROKEN ;;
    17|21) rm -f BROKEN ;;
    19) printf 'c1 exit 1\nc1 stderr cpu_q: unknown opcode 0xed at 4d30\nc2 exit 1\nc2 stderr cpu_q: unknown opcode 0xed at 4d64\nc3 exit 1\nc3 stderr cpu_q: unknown opcode 0x4e at 0104\n' > scenario ;;
  esac
  # Dates of their own: the same commits, the same hashes and the same bisection every time.
  stamp=$(printf '2026-12-01T00:%02d:00Z' "$n")
  git add -A && GIT_AUTHOR_DATE=$stamp GIT_COMMITTER_DATE=$stamp git commit -qm "commit $n"
done
hash() { git -C "$work/repo" log --format=%H --grep="^commit $1\$"; }
checkout=$(git -C "$work/repo" rev-parse HEAD)
untouched() {  # the user's checkout as it was: its commit, its files, no bisection under way
  [ "$(git -C "$work/repo" rev-parse HEAD)" = "$checkout" ] || fail "the checkout moved"
  [ -z "$(git -C "$work/repo" status --porcelain)" ] || fail "the checkout changed: $(git -C "$work/repo" status --porcelain)"
  [ ! -e "$work/repo/.git/BISECT_LOG" ] || fail "a bisection is left in the repository"
}
cd "$work"

# The two nights, each with the emulator built at its commit.
night() {  # night NAME COMMIT
  git -C repo worktree add -q --detach "$work/build-$1" "$(hash "$2")"
  (cd "$work/build-$1" && sh build.sh)
  cat > vantrel.xml <<SETTINGS
<vantrel><global><option name="executable" value="$work/build-$1/emu"/><option name="str" value="1"/>
<option name="output_folder" value="$1"/></global><go/></vantrel>
SETTINGS
  "$vantrel" go > "$1.log" || { tail -5 "$1.log"; fail "the pass of $1"; }
}
night night1 8
night night2 32
cat > brevlin.xml <<SETTINGS
<brevlin>
  <n1><option name="database" value="history.db"/><option name="xml_folder" value="night1"/>
    <option name="build_label" value="$(hash 8)"/><option name="output_file" value="n1.txt"/></n1>
  <n2><option name="database" value="history.db"/><option name="xml_folder" value="night2"/>
    <option name="build_label" value="$(hash 32)"/><option name="output_file" value="n2.txt"/></n2>
  <p1><option name="database" value="plain.db"/><option name="xml_folder" value="night1"/>
    <option name="build_label" value="night one"/><option name="output_file" value="p1.txt"/></p1>
  <p2><option name="database" value="plain.db"/><option name="xml_folder" value="night2"/>
    <option name="build_label" value="night two"/><option name="output_file" value="p2.txt"/></p2>
  <bisect><option name="database" value="history.db"/><option name="report_type" value="6"/>
    <option name="bisect_repository" value="$work/repo"/><option name="bisect_build_command" value="sh build.sh"/>
    <option name="bisect_emulator" value="emu"/><option name="bisect_runner" value="$vantrel"/>
    <option name="bisect_groups" value="5"/><option name="output_file" value="bisect.txt"/></bisect>
  <plain><option name="database" value="plain.db"/><option name="report_type" value="6"/>
    <option name="bisect_repository" value="$work/repo"/><option name="bisect_build_command" value="sh build.sh"/>
    <option name="bisect_emulator" value="emu"/><option name="bisect_runner" value="$vantrel"/>
    <option name="output_file" value="plain.txt"/></plain>
  <interrupted><option name="database" value="interrupted.db"/><option name="report_type" value="6"/>
    <option name="bisect_repository" value="$work/repo"/><option name="bisect_build_command" value="sh build.sh"/>
    <option name="bisect_emulator" value="emu"/><option name="bisect_runner" value="$vantrel"/>
    <option name="output_file" value="interrupted.txt"/></interrupted>
  <history><option name="database" value="history.db"/><option name="report_type" value="4"/>
    <option name="output_file" value="history.txt"/></history>
  <page><option name="database" value="history.db"/><option name="report_type" value="5"/>
    <option name="output_file" value="history.html"/></page>
</brevlin>
SETTINGS
for section in n1 n2 p1 p2; do
  "$brevlin" "$section" > "$section.log" || [ $? = 1 ] || { cat "$section.log"; fail "brevlin $section"; }
done
for m in c1 c2 c3 f1; do grep -q "^$m " n2.txt || grep -q "$m" n2.txt || fail "$m does not fail tonight: $(cat n2.txt)"; done
cp history.db interrupted.db

"$brevlin" bisect > bisect.log || { cat bisect.log; cat bisect.txt 2> /dev/null; fail "brevlin bisect"; }
cat bisect.txt
grep -q "^  first bad commit $(hash 19 | cut -c1-12) \"commit 19\" by Ada Tester <ada@example.org>, " bisect.txt || fail "commit 19 not found: $(cat bisect.txt)"
builds=$(sed -n 's/^  first bad commit .* (\([0-9]*\) builds, [12] skipped)$/\1/p' bisect.txt)
[ -n "$builds" ] && [ "$builds" -le 9 ] || fail "builds: $(cat bisect.txt)"
grep -q "^  did not reproduce: " bisect.txt || fail "the flaky group: $(cat bisect.txt)"
log=$(sed -n 's/^  log: //p' bisect.txt | head -n 1)
[ -f "$log" ] || fail "no log $log"
# Each broken build it met is in the log with what it said, as it said it.
skipped=$(sed -n 's/^  first bad commit .* builds, \([12]\) skipped)$/\1/p' bisect.txt)
[ "$(grep -c "this commit does not compile" "$log")" = "$skipped" ] || fail "the broken builds in the log"
[ "$(git -C repo worktree list | wc -l)" = 3 ] || fail "worktrees left: $(git -C repo worktree list)"
[ -z "$(ls "$TMPDIR")" ] || fail "scratch left: $(ls "$TMPDIR")"
untouched
"$brevlin" history > history.log || fail "history"
grep -q "  bisected: first bad commit $(hash 19 | cut -c1-12)" history.txt || fail "history: $(cat history.txt)"
"$brevlin" page > page.log || fail "page"
grep -q "<p class=\"bisected\">bisected: first bad commit $(hash 19 | cut -c1-12) &quot;commit 19&quot;" history.html || fail "the page does not show the commit"
# Asked again the same morning, the groups are answered already.
"$brevlin" bisect > again.log || fail "bisect again"
grep -q "0 groups" bisect.txt || fail "bisected again: $(cat bisect.txt)"

# Builds that name no revision.
"$brevlin" plain > plain.log || { cat plain.log; fail "brevlin plain"; }
grep -q "^  not bisectable: the build night one of 'night1' names no git revision" plain.txt || fail "plain: $(cat plain.txt)"

# An interrupt during the build of the first step: nothing left, nothing recorded.
BUILD_MARK="$work/mark" "$brevlin" interrupted > interrupted.log 2>&1 &
pid=$!
watch_pid "$pid"
for _ in $(seq 1 600); do [ -s "$work/mark" ] && break; sleep 0.1; done
[ -s "$work/mark" ] || fail "the build did not start"
builder=$(cat "$work/mark")
kill -INT "$pid"
status=0; wait "$pid" || status=$?
unwatch_pid "$pid"
[ "$status" != 0 ] || fail "an interrupted bisection ended well"
! kill -0 "$builder" 2> /dev/null || fail "the build ($builder) still runs"
[ "$(git -C repo worktree list | wc -l)" = 3 ] || fail "worktrees left after the interrupt: $(git -C repo worktree list)"
[ -z "$(ls "$TMPDIR")" ] || fail "scratch left after the interrupt: $(ls "$TMPDIR")"
untouched
rows=$(python3 -c "import sqlite3; print(sqlite3.connect('interrupted.db').execute('select count(*) from bisections').fetchone()[0])")
[ "$rows" = 0 ] || fail "$rows answers recorded after the interrupt"

# The nightly recipe with the bisection configured: its mail names the first bad commit.
mkdir -p nightly
for night in a b; do
  commit=8; [ "$night" = b ] && commit=32
  cat > nightly/vantrel.xml <<SETTINGS
<vantrel><global><option name="executable" value="$work/build-night$([ "$night" = a ] && echo 1 || echo 2)/emu"/>
<option name="str" value="1"/><option name="output_folder" value="tonight"/></global><nightly/></vantrel>
SETTINGS
  # The first night has nothing new (status 0), the second news to read (status 1).
  status=0
  mail=$(cd nightly && PATH="$(dirname "$vantrel"):$(dirname "$brevlin"):$PATH" NIGHT="$night" \
    BISECT_REPOSITORY="$work/repo" BISECT_BUILD="sh build.sh" BISECT_EMULATOR=emu \
    sh "$(dirname "$0")/../examples/nightly.sh" 2>&1) || status=$?
  [ "$status" = "$([ "$night" = a ] && echo 0 || echo 1)" ] || { echo "$mail"; fail "the night $night: status $status"; }
done
grep -q "^  bisected: first bad commit $(hash 19 | cut -c1-12) \"commit 19\"" <<< "$mail" ||
  fail "the night's mail names no commit: $mail"
untouched
echo "1 passed, 0 failed"
