#!/usr/bin/env bash
# Groups of passes that a step can only run again with the night's whole pass: runs that time
# out under the night's run_timeout, a run of a machine's device file in the start folder, and
# a night run as shards. A repository of 12 commits where commit 7 makes t1 hang, d1 fail with
# its cartridge and s1 crash; the nights are recorded at commits 2 and 12, the second once as
# one pass and once as two shards. Each group bisects to commit 7, and the step's settings
# are the night's own.
# Usage: bisect_passes_test.sh VANTREL BREVLIN STANDIN
set -euo pipefail
vantrel="$1"; brevlin="$2"; standin="$3"
. "$(dirname "$0")/work_folder.sh" bisect-passes
cd "$work"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
export STANDIN="$standin" LISTING="$work/listing.xml"
export GIT_AUTHOR_NAME="Ada Tester" GIT_AUTHOR_EMAIL="ada@example.org"
export GIT_COMMITTER_NAME="Ada Tester" GIT_COMMITTER_EMAIL="ada@example.org"

{
  echo '<nolt build="tiny" debug="no" vemuconfig="10">'
  for m in t1 s1 ok; do echo "<machine name=\"$m\" sourcefile=\"$m.c\"/>"; done
  echo '<machine name="d1" sourcefile="d1.c"><device type="cartridge" interface="d1_cart">'
  echo '<instance name="cartridge" briefname="cart"/></device></machine>'
  echo '</nolt>'
} > listing.xml

git init -q repo
cd repo
cat > build.sh <<'BUILD'
#!/bin/sh
set -e
here=$(pwd)
sed "s/build=\"tiny\"/build=\"$(git rev-parse HEAD)\"/" "$LISTING" > listing.xml
cat > emu <<EMU
#!/bin/sh
# d1 fails with its cartridge only, from the commit that breaks it.
scenario="$here/scenario"
case " \$* " in
  *" -cart bad.bin "*) [ -e "$here/BROKEN" ] && scenario="$here/cart.scenario" ;;
esac
STANDIN_LISTXML="$here/listing.xml" STANDIN_SCENARIO="\$scenario" exec "\$STANDIN" "\$@"
EMU
chmod +x emu
BUILD
printf 'd1 exit 2\nd1 stderr cart: bad.bin is no cartridge\n' > cart.scenario
: > scenario
git add -A && GIT_AUTHOR_DATE=2026-12-01T00:01:00Z GIT_COMMITTER_DATE=2026-12-01T00:01:00Z \
  git commit -qm "commit 1"
for n in $(seq 2 12); do
  echo "$n" > version
  if [ "$n" = 7 ]; then
    printf 't1 hang 60\ns1 exit 1\ns1 stderr cpu_s: bad opcode 0x12\n' > scenario
    echo broken > BROKEN
  fi
  stamp=$(printf '2026-12-01T00:%02d:00Z' "$n")
  git add -A && GIT_AUTHOR_DATE=$stamp GIT_COMMITTER_DATE=$stamp git commit -qm "commit $n"
done
hash() { git -C "$work/repo" log --format=%H --grep="^commit $1\$"; }
cd "$work"

# The machine d1's device file, in the runner's start folder.
printf '<devices><run cart="bad.bin"/></devices>\n' > vtl_d1.xml
settings() {  # settings EMULATOR FOLDER
  cat > vantrel.xml <<SETTINGS
<vantrel><global><option name="executable" value="$1"/><option name="str" value="1"/>
<option name="output_folder" value="$2"/><option name="run_timeout" value="2"/>
<option name="clear_output_folder" value="1"/></global><go/></vantrel>
SETTINGS
}
build() {  # build NAME COMMIT
  git -C repo worktree add -q --detach "$work/build-$1" "$(hash "$2")"
  (cd "$work/build-$1" && sh build.sh)
}
build one 2
build two 12
settings "$work/build-one/emu" night1
"$vantrel" go > night1.log || { tail -5 night1.log; fail "the first night"; }
settings "$work/build-two/emu" night2
"$vantrel" go > night2.log || { tail -5 night2.log; fail "the second night"; }
grep -q 'timeout="2"' night2/t1.xml || fail "t1 did not time out: $(cat night2/t1.xml)"
grep -q 'exitcode="2"' night2/d1_sfw00000.xml || fail "d1's cartridge run: $(ls night2)"
# The second night again as two shards of one pass.
settings "$work/build-two/emu" sharded
"$vantrel" --prepare go > prepare.log || { tail -5 prepare.log; fail "the preparation"; }
for k in 1 2; do
  "$vantrel" --shard "$k/2" go > "shard$k.log" || { tail -5 "shard$k.log"; fail "shard $k"; }
done
[ ! -e sharded/vtl_journal.txt ] && [ -e sharded/vtl_journal.shard1of2.txt ] || fail "no shard journals"

bisect_section() {  # bisect_section NAME DATABASE
  echo "<$1><option name=\"database\" value=\"$2\"/><option name=\"report_type\" value=\"6\"/>
    <option name=\"bisect_repository\" value=\"$work/repo\"/><option name=\"bisect_build_command\" value=\"sh build.sh\"/>
    <option name=\"bisect_emulator\" value=\"emu\"/><option name=\"bisect_runner\" value=\"$vantrel\"/>
    <option name=\"bisect_run_seconds\" value=\"20\"/><option name=\"bisect_groups\" value=\"5\"/>
    <option name=\"output_file\" value=\"$1.txt\"/></$1>"
}
record_section() {  # record_section NAME DATABASE FOLDER COMMIT
  echo "<$1><option name=\"database\" value=\"$2\"/><option name=\"xml_folder\" value=\"$3\"/>
    <option name=\"build_label\" value=\"$(hash "$4")\"/><option name=\"output_file\" value=\"$1.txt\"/></$1>"
}
{
  echo "<brevlin>"
  record_section n1 whole.db night1 2
  record_section n2 whole.db night2 12
  record_section s1 shards.db night1 2
  record_section s2 shards.db sharded 12
  bisect_section whole whole.db
  bisect_section shards shards.db
  echo "</brevlin>"
} > brevlin.xml
for section in n1 n2 s1 s2; do
  "$brevlin" "$section" > "$section.log" || [ $? = 1 ] || { cat "$section.log"; fail "brevlin $section"; }
done
# The steps run where nothing of the night's start folder is: their settings and device
# files come from the history alone.
mv vantrel.xml night-settings.xml
first_bad="first bad commit $(hash 7 | cut -c1-12) \"commit 7\""
for section in whole shards; do
  "$brevlin" "$section" > "$section.log" || { cat "$section.log"; fail "brevlin $section"; }
  cat "$section.txt"
  [ "$(grep -c "^  $first_bad" "$section.txt")" = 3 ] || fail "$section: $(cat "$section.txt")"
  for run in t1 d1_sfw00000 s1; do
    log=$(grep -l "^the run $run between" "${section}_logs"/*.log) || fail "$section: no log of $run"
    grep -q "^answer: $first_bad" "$log" || fail "$section: $run is not bisected to commit 7: $(cat "$log")"
  done
done
echo "1 passed, 0 failed"
