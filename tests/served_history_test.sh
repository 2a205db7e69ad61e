#!/usr/bin/env bash
# The served history as a team meets it: the demonstration's history served by brevlin,
# driven in Chromium with Selenium as a user drives it (the filter, a run's history from the
# grid, a group, two passes compared, a group marked known with the token and then known in
# the news and in the history report), and from plain HTTP clients: refused without the
# token, malformed requests refused, fifty clients at once, a client that never finishes
# let go, a server that only reads, a second server at the same address refused, and the
# end on SIGTERM.
# Usage: served_history_test.sh SOURCE BUILD
set -euo pipefail
source_dir="$1"; build="$2"
. "$(dirname "$0")/work_folder.sh" served
brevlin="$build/brevlin/brevlin"

"$source_dir/scripts/demo-pass.sh" "$build" "$work/demo" > "$work/demo.log" 2>&1 ||
  { tail -20 "$work/demo.log"; fail "the demonstration"; }
cd "$work/demo"
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'a-token-of-the-team-0123\n' > token
chmod 644 token
cat > serve.xml <<SETTINGS
  <team><option name="database" value="history.db"/><option name="report_type" value="7"/>
    <option name="serve_address" value="127.0.0.1:$port"/>
    <option name="serve_token_file" value="token"/></team>
  <readonly><option name="database" value="history.db"/><option name="report_type" value="7"/>
    <option name="serve_address" value="127.0.0.1:$((port + 1))"/></readonly>
  <report><option name="database" value="history.db"/><option name="report_type" value="4"/>
    <option name="output_file" value="served-history.txt"/></report>
</brevlin>
SETTINGS
sed -i 's:</brevlin>::' brevlin.xml && cat serve.xml >> brevlin.xml

# A token others may read is refused before anything is served.
if "$brevlin" team > refused.log 2>&1; then fail "a token file of mode 0644 was taken"; fi
grep -q "may be read by others (mode 0644): make it 0600" refused.log || fail "$(cat refused.log)"
chmod 600 token

# serve NAME LOG: starts a server in the background and waits for it to listen.
serve() {
  "$brevlin" "$1" > "$2" 2>&1 &
  server=$!
  watch_pid "$server"
  for _ in $(seq 1 100); do
    grep -q "^serving the history" "$2" && return 0
    sleep 0.1
  done
  cat "$2"; fail "the server $1 did not start"
}
serve team serve.log
writer=$server
serve readonly readonly.log
reader=$server
# A second server at an address in use is refused, not handed every other client.
if "$brevlin" readonly > second.log 2>&1; then fail "a second server shared the address"; fi
grep -q "could not listen at '127.0.0.1:$((port + 1))': Address already in use" second.log ||
  fail "$(cat second.log)"

/usr/bin/python3 - "$port" "$work" <<'PY'
import http.client, socket, subprocess, sys, threading, time, urllib.parse
from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

port, work = int(sys.argv[1]), sys.argv[2]
base = "http://127.0.0.1:%d" % port

def get(path, at=port):
    c = http.client.HTTPConnection("127.0.0.1", at, timeout=10)
    c.request("GET", path)
    r = c.getresponse()
    return r.status, r.read().decode("utf-8", "replace")

def post(path, fields, at=port):
    c = http.client.HTTPConnection("127.0.0.1", at, timeout=10)
    c.request("POST", path, urllib.parse.urlencode(fields),
              {"Content-Type": "application/x-www-form-urlencoded"})
    r = c.getresponse()
    return r.status, r.read().decode("utf-8", "replace")

options = Options()
for a in ["--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1400,1000",
          "--user-data-dir=" + work + "/selenium-profile"]:
    options.add_argument(a)
service = Service("/usr/bin/chromedriver")
d = webdriver.Chrome(service=service, options=options)
try:
    d.set_page_load_timeout(30)
    # The filter: the page of runs whose words match, from the database.
    d.get(base + "/grid")
    box = d.find_element(By.ID, "filter")
    box.send_keys("beta_ram")
    box.submit()
    WebDriverWait(d, 20).until(lambda driver: "beta_ram" in driver.current_url)
    names = [a.text for a in d.find_elements(By.CSS_SELECTOR, "#runs td:first-child a")]
    assert names == ["beta_ram00000", "beta_ram00001"], names
    assert "2 runs, page 1 of 1" in d.find_element(By.ID, "shown").text
    # A run's history from the grid: every pass, with its figures.
    d.find_element(By.LINK_TEXT, "beta_ram00000").click()
    assert d.find_element(By.TAG_NAME, "h1").text == "beta_ram00000: 2 passes", d.title
    rows = d.find_elements(By.CSS_SELECTOR, "#run-passes tr")
    assert len(rows) == 3, len(rows)
    assert d.find_elements(By.CSS_SELECTOR, "#run-plot g.processor circle")
    # The news, then its new group on a page of its own.
    d.get(base + "/news")
    assert "pass2" in d.find_element(By.TAG_NAME, "h1").text
    # The change table's snapshots come from the server, by the paths their passes recorded.
    pictures = d.find_elements(By.CSS_SELECTOR, "#change-table img")
    assert len(pictures) >= 2, len(pictures)
    for picture in pictures:
        assert picture.get_attribute("src").startswith(base + "/snapshot?"), picture.get_attribute("src")
        assert d.execute_script("return arguments[0].complete && arguments[0].naturalWidth > 0", picture)
    assert "history_images/" not in d.page_source
    # The news names its runs by links to their served histories, and pages them at the grid
    # rather than holding every run's history itself.
    assert not d.find_elements(By.CSS_SELECTOR, ".histories"), "the news holds the histories"
    assert d.find_elements(By.CSS_SELECTOR, "#moved + p a[href^='/grid?pass=']")
    d.find_element(By.XPATH, "//h2[@id='newly']/following::a[starts-with(@href, '/run?name=')]").click()
    assert ": 2 passes" in d.find_element(By.TAG_NAME, "h1").text, d.current_url
    d.back()
    d.find_element(By.CSS_SELECTOR, ".new-groups li a").click()
    assert "memory leak" in d.find_element(By.TAG_NAME, "h1").text, d.current_url
    assert "delta" in [a.text for a in d.find_elements(By.CSS_SELECTOR, "ul.runs a")]
    # Two passes compared, from the passes list.
    d.get(base + "/passes")
    d.find_element(By.LINK_TEXT, "compare").click()
    counts = " ".join(d.find_element(By.CSS_SELECTOR, "ul.counts").text.split())
    assert "1 newly failing" in counts and "4 changed" in counts, counts
    # The group marked known with the token: under "known" in the news.
    d.get(base + "/news")
    d.find_element(By.CSS_SELECTOR, ".new-groups li a").click()
    form = d.find_element(By.ID, "mark-known")
    form.find_element(By.NAME, "note").send_keys("the leak of #9")
    form.find_element(By.NAME, "link").send_keys("https://bugs.example/9")
    form.find_element(By.NAME, "who").send_keys("ada")
    form.find_element(By.NAME, "token").send_keys("a-token-of-the-team-0123")
    form.find_element(By.TAG_NAME, "button").click()
    WebDriverWait(d, 20).until(lambda driver: driver.current_url.endswith("/known"))
    assert "the leak of #9" in d.find_element(By.CSS_SELECTOR, "ul.known-marks").text
    # A run's alarm taken as noise, from its page.
    d.get(base + "/run?name=alpha_bios00000")
    alarm = d.find_element(By.ID, "mark-alarm")
    alarm.find_element(By.NAME, "who").send_keys("bo")
    alarm.find_element(By.NAME, "token").send_keys("a-token-of-the-team-0123")
    alarm.find_element(By.TAG_NAME, "button").click()
    WebDriverWait(d, 20).until(lambda driver: driver.find_elements(By.CSS_SELECTOR, "ul.alarms"))
    assert "'pass2': noise" in d.find_element(By.CSS_SELECTOR, "ul.alarms").text
    d.get(base + "/news")
    known = d.find_element(By.CSS_SELECTOR, "div.known").text
    assert "the leak of #9" in known and "marked by ada" in known, known
finally:
    d.quit()
    service.stop()

# Without the token, or from another site's form, nothing is written.
status, page = get("/known")
form_token = page.split('name="form" value="')[1].split('"')[0]
for fields in [{"form": form_token, "token": "wrong", "who": "eve", "line": "x", "note": "n"},
               {"form": "forged", "token": "a-token-of-the-team-0123", "who": "eve", "line": "x"}]:
    status, _ = post("/triage/known", fields)
    assert status == 403, status
status, marks = get("/api/known")
assert marks.count('"id":') == 1, marks
# The server that only reads has no forms and refuses every one.
status, page = get("/known", port + 1)
assert status == 200 and "<form" not in page, page
assert post("/triage/known", {"who": "x"}, port + 1)[0] == 403
# Malformed or unbounded requests are the reader's fault; what is not there, 404.
for path, expected in [("/grid?page=x", 400), ("/grid?q=" + "w+" * 20, 400),
                       ("/grid?q=" + "x" * 5000, 400), ("/news?pass=none", 404),
                       ("/run", 400), ("/nothing", 404), ("/api/news", 200),
                       ("/snapshot?pass=pass2&run=../../etc", 404)]:
    assert get(path)[0] == expected, (path, get(path)[0])
# The words are found in any case, and LIKE's wildcards in them are only themselves.
for words, total in [("BETA_RAM", 2), ("Beta_Ram00001", 1), ("beta%25ram", 0), ("beta_r_m", 0)]:
    status, found = get("/api/grid?q=" + words)
    assert status == 200 and '"total":%d,' % total in found, (words, found[:200])
# Words in any order find the same runs, the error text of each looked at as its name is.
def total(words):
    status, found = get("/api/grid?q=" + words)
    assert status == 200, (words, status)
    return int(found.split('"total":')[1].split(",")[0])
for words in ["delta+leak", "leak+delta", "memory+delta", "DELTA+Memory"]:
    assert total(words) == 1, (words, total(words))
assert total("delta+nothing_holds_this") == 0
# Fifty clients at once are all answered.
answers = []
def client():
    answers.append(get("/api/grid?q=alpha")[0])
threads = [threading.Thread(target=client) for _ in range(50)]
for t in threads: t.start()
for t in threads: t.join()
assert answers == [200] * 50, answers
# A client that never finishes its request is let go, and holds no thread meanwhile.
slow = socket.create_connection(("127.0.0.1", port))
slow.sendall(b"GET /news HTTP/1.1\r\nHost: x\r\n")
start = time.time()
assert get("/api/passes")[0] == 200
slow.settimeout(30)
answer = slow.recv(100)
assert answer == b"" or answer.startswith(b"HTTP/1.1 4"), answer
assert time.time() - start < 20, time.time() - start
print("served: browser, triage, refusals, 50 clients and a slow one")
PY

# The mark is in every report of the history, beside the known issues' file.
"$brevlin" report > report.log || { cat report.log; fail "history report"; }
grep -q "^known - the leak of #9 https://bugs.example/9 (marked by ada on " served-history.txt ||
  fail "the mark is not in the history report: $(head -20 served-history.txt)"
# SIGTERM ends both servers cleanly.
for pid in "$writer" "$reader"; do
  kill -TERM "$pid"
  status=0; wait "$pid" || status=$?
  unwatch_pid "$pid"
  [ "$status" = 0 ] || fail "the server ended with $status"
done
grep -q "^stopped$" serve.log || fail "$(cat serve.log)"
echo "1 passed, 0 failed"
