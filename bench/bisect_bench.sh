#!/usr/bin/env bash
# The bisect report on generated repositories: REPOS (100) repositories of 16 to 1,024 commits
# (spread evenly on a log scale), one commit in twenty not building, the first bad commit
# anywhere after the first; two nights recorded at the first and the last commit, then the
# bisection of the group. Prints, per size, the builds a bisection took against
# ceil(log2(commits)), whether it found the commit, and the kit's own time per step besides
# the build and the run. Then one night of five new groups in one range of 256 commits (five
# machines, each broken at a commit of its own): the builds of the five bisected at once,
# against five bisections one after the other.
# Usage: bisect_bench.sh BUILD WORK
set -euo pipefail
build="$1"; work="$2"
repos=${REPOS:-100}
vantrel="$build/runner/vantrel" brevlin="$build/brevlin/brevlin"
[ -x "$brevlin" ] || brevlin="$build/report/brevlin"  # a build from before it moved
export STANDIN="$build/tools/standin-emu/standin-emu" LISTING="$work/listing.xml"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
printf '<nolt build="tiny" debug="no" vemuconfig="10">\n<machine name="c1" sourcefile="c.c"/>\n<machine name="o1" sourcefile="o.c"/>\n</nolt>\n' > "$LISTING"
cat > "$work/build.sh" <<'BUILD'
#!/bin/sh
set -e
[ ! -e BROKEN ] || { echo "error: this commit does not compile" >&2; exit 1; }
here=$(pwd)
printf '#!/bin/sh\nSTANDIN_LISTXML="$LISTING" STANDIN_SCENARIO="%s/scenario" exec "$STANDIN" "$@"\n' "$here" > emu
chmod +x emu
BUILD
summary="$work/summary.txt"
: > "$summary"
for r in $(seq 1 "$repos"); do
  d="$work/r$r"; mkdir -p "$d"
  # Sizes 16 .. 1024 on a log scale; the breakage and the broken builds by a seeded draw.
  read -r n bad broken < <(python3 - "$r" "$repos" <<'PY'
import math, random, sys
r, repos = int(sys.argv[1]), int(sys.argv[2])
n = round(16 * (1024 / 16) ** ((r - 1) / max(1, repos - 1)))
rng = random.Random(r)
bad = rng.randint(2, n)
broken = [c for c in range(2, n) if c != bad and rng.random() < 0.05]
print(n, bad, ",".join(map(str, broken)) or "-")
PY
)
  # The repository in one go: git fast-import.
  git -C "$d" init -q -b main .
  python3 - "$n" "$bad" "$broken" "$work/build.sh" <<'PY' > "$d/import"
import sys
n, bad = int(sys.argv[1]), int(sys.argv[2])
broken = set() if sys.argv[3] == "-" else set(map(int, sys.argv[3].split(",")))
build = open(sys.argv[4]).read()
out = sys.stdout
def blob(text):
    out.write("data %d\n%s\n" % (len(text.encode()), text))
for c in range(1, n + 1):
    out.write("commit refs/heads/main\ncommitter Bench <bench@example.org> %d +0000\n" % (1700000000 + c * 60))
    blob("commit %d" % c)
    out.write("M 755 inline build.sh\n"); blob(build)
    out.write("M 644 inline version\n"); blob("%d\n" % c)
    out.write("M 644 inline scenario\n"); blob("c1 exit 1\nc1 stderr cpu_q: unknown opcode\n" if c >= bad else "")
    if c in broken:
        out.write("M 644 inline BROKEN\n"); blob("broken\n")
    else:
        out.write("D BROKEN\n")
PY
  git -C "$d" fast-import --quiet < "$d/import"
  git -C "$d" checkout -q main
  first=$(git -C "$d" rev-list --max-parents=0 HEAD)
  last=$(git -C "$d" rev-parse HEAD)
  expected=$(git -C "$d" rev-list --reverse HEAD | sed -n "${bad}p")
  for end in first last; do
    rev=${!end}
    git -C "$d" worktree add -q --detach "$d/at-$end" "$rev"
    (cd "$d/at-$end" && sh build.sh)
    printf '<vantrel><global><option name="executable" value="%s"/><option name="str" value="1"/><option name="output_folder" value="%s"/></global><go/></vantrel>\n' "$d/at-$end/emu" "$d/night-$end" > "$d/vantrel.xml"
    (cd "$d" && "$vantrel" go > "night-$end.log" 2>&1)
    printf '<brevlin><rec><option name="database" value="h.db"/><option name="xml_folder" value="night-%s"/><option name="build_label" value="%s"/><option name="output_file" value="e.txt"/></rec>\n<bisect><option name="database" value="h.db"/><option name="report_type" value="6"/><option name="bisect_repository" value="%s"/><option name="bisect_build_command" value="sh build.sh"/><option name="bisect_emulator" value="emu"/><option name="bisect_runner" value="%s"/><option name="output_file" value="bisect.txt"/></bisect></brevlin>\n' "$end" "$rev" "$d" "$vantrel" > "$d/brevlin.xml"
    (cd "$d" && "$brevlin" rec > rec.log || true)
  done
  start=$(date +%s%N)
  (cd "$d" && "$brevlin" bisect > bisect.log) || { cat "$d/bisect.log"; exit 1; }
  total_ms=$(( ($(date +%s%N) - start) / 1000000 ))
  log=$(sed -n 's/^  log: //p' "$d/bisect.txt")
  builds=$(sed -n 's/.* (\([0-9]*\) builds\{0,1\}.*/\1/p' "$d/bisect.txt" | head -n 1)
  # Found; or no single commit, where the first bad one stands next to commits that do not
  # build (git bisect names them all); or wrong.
  found=wrong
  if grep -q "first bad commit ${expected:0:12} " "$d/bisect.txt"; then found=yes
  elif grep -q "no single first bad commit" "$d/bisect.txt"; then found=ambiguous; fi
  # Every build and run of the bisection, the confirmation's among them.
  spent=$(awk '/^the (build|run) took [0-9]+ ms$/ { s += $4 } END { print s + 0 }' "$log")
  steps=$(grep -c '^the run took ' "$log" || true)
  echo "$n $builds $found $total_ms $spent $steps" >> "$summary"
  rm -rf "$d"
done
python3 - "$summary" <<'PY'
import math, sys
rows = [line.split() for line in open(sys.argv[1])]
buckets = {}
for n, builds, found, total, spent, steps in rows:
    n = int(n)
    key = 2 ** round(math.log2(n))
    buckets.setdefault(key, []).append((n, int(builds or 0), found, int(total), int(spent), int(steps)))
overhead = []
for key in sorted(buckets):
    b = buckets[key]
    mean = sum(x[1] for x in b) / len(b)
    ideal = sum(math.ceil(math.log2(x[0])) for x in b) / len(b)
    worst = max(x[1] - math.ceil(math.log2(x[0])) for x in b)
    found = sum(x[2] == "yes" for x in b)
    ambiguous = sum(x[2] == "ambiguous" for x in b)
    wrong = sum(x[2] == "wrong" for x in b)
    print("bisect ~%4d commits: %2d repositories, %5.1f builds a bisection against ceil(log2) %5.1f (at most %+d); found %d, next to unbuildable commits %d, wrong %d" % (key, len(b), mean, ideal, worst, found, ambiguous, wrong))
    overhead += [(x[3] - x[4]) / max(1, x[5]) for x in b]
print("bisect: the kit's own time a step besides the build and the run: %.0f ms (median of %d bisections)" % (sorted(overhead)[len(overhead) // 2], len(overhead)))
PY

# Five new groups in one range: at once, and one after the other.
d="$work/five"; mkdir -p "$d"
printf '<nolt build="tiny" debug="no" vemuconfig="10">\n' > "$LISTING"
for m in 1 2 3 4 5; do printf '<machine name="m%d" sourcefile="m.c"/>\n' "$m" >> "$LISTING"; done
printf '</nolt>\n' >> "$LISTING"
git -C "$d" init -q -b main .
python3 - "$work/build.sh" <<'PY' > "$d/import"
import sys
build = open(sys.argv[1]).read()
out = sys.stdout
def blob(text):
    out.write("data %d\n%s\n" % (len(text.encode()), text))
breaks = {1: 31, 2: 77, 3: 130, 4: 181, 5: 240}
parts = {1: "blitter", 2: "sound", 3: "timer", 4: "video", 5: "input"}
for c in range(1, 257):
    out.write("commit refs/heads/main\ncommitter Bench <bench@example.org> %d +0000\n" % (1700000000 + c * 60))
    blob("commit %d" % c)
    out.write("M 755 inline build.sh\n"); blob(build)
    out.write("M 644 inline version\n"); blob("%d\n" % c)
    scenario = "".join("m%d exit 1\nm%d stderr the %s is broken\n" % (m, m, parts[m]) for m, at in breaks.items() if c >= at)
    out.write("M 644 inline scenario\n"); blob(scenario)
PY
git -C "$d" fast-import --quiet < "$d/import"
git -C "$d" checkout -q main
first=$(git -C "$d" rev-list --max-parents=0 HEAD)
last=$(git -C "$d" rev-parse HEAD)
for end in first last; do
  rev=${!end}
  git -C "$d" worktree add -q --detach "$d/at-$end" "$rev"
  (cd "$d/at-$end" && sh build.sh)
  printf '<vantrel><global><option name="executable" value="%s"/><option name="str" value="1"/><option name="output_folder" value="%s"/></global><go/></vantrel>\n' "$d/at-$end/emu" "$d/night-$end" > "$d/vantrel.xml"
  (cd "$d" && "$vantrel" go > "night-$end.log" 2>&1)
  for db in together apart; do
    printf '<brevlin><rec><option name="database" value="%s.db"/><option name="xml_folder" value="night-%s"/><option name="build_label" value="%s"/><option name="output_file" value="e.txt"/></rec></brevlin>\n' "$db" "$end" "$rev" > "$d/brevlin.xml"
    (cd "$d" && "$brevlin" rec > rec.log || true)
  done
done
for db in together apart; do
  groups=5; [ "$db" = apart ] && groups=1
  printf '<brevlin><b><option name="database" value="%s.db"/><option name="report_type" value="6"/><option name="bisect_repository" value="%s"/><option name="bisect_build_command" value="sh build.sh"/><option name="bisect_emulator" value="emu"/><option name="bisect_runner" value="%s"/><option name="bisect_groups" value="%s"/><option name="output_file" value="%s.txt"/></b></brevlin>\n' "$db" "$d" "$vantrel" "$groups" "$db" > "$d/brevlin.xml"
  runs=1; [ "$db" = apart ] && runs=5
  for _ in $(seq 1 "$runs"); do
    (cd "$d" && "$brevlin" b > "$db.log") || { cat "$d/$db.log"; exit 1; }
    cat "$d/${db}_logs"/*.log >> "$d/$db-all.log"  # each morning's logs are told anew
  done
done
together=$(grep -c '^building ' "$d/together-all.log")
apart=$(grep -c '^building ' "$d/apart-all.log")
found=$(grep -c '^  first bad commit' "$d/together.txt")
echo "bisect: five new groups in one range of 256 commits: $together builds at once ($found of 5 found), $apart one after the other"
