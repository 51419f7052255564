#!/usr/bin/env python3
"""The studio in a real browser (Debian's chromium, headless, through
selenium): the page loads, a candidate's sound has the right length, every
candidate is rated with the keyboard, the next generation shows with its
parents, a reload and a restart find the same state. Also the HTTP rules: a
foreign Host or Origin, bad JSON, values out of range, a large body, a path.

    browser_test.py --studio build/bin/studio --plugins build/plugins [--screenshot FILE]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from loopback import check, failures, free_port  # noqa: E402

RATINGS = [1, 0, 3, 0, 2, 0, 0, 4, 0, 1]
BARS = 2


class Studio:
    def __init__(self, exe, plugins, session, port, bars=BARS):
        self.port = port
        self.proc = subprocess.Popen([exe, "--plugins", plugins, "--session", session, "--seed", "7", "--bars", str(bars),
                                      "--port", str(port)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.proc.stdout.readline()
        if "open http://" not in line:
            raise SystemExit("studio did not start: " + line + self.proc.stdout.read())

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def request(self, path, body=None, headers=None):
        req = urllib.request.Request(self.url(path), data=body, headers=headers or {}, method="POST" if body is not None else "GET")
        try:
            with urllib.request.urlopen(req, timeout=30) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def state(self):
        return json.loads(self.request("api/state")[1])

    def wait_rendered(self, generations, limit=60):
        end = time.time() + limit
        while time.time() < end:
            s = self.state()
            if len(s["generations"]) >= generations and s["progress"]["pending"] == 0 and not s["breeding"]:
                return s
            time.sleep(0.2)
        raise SystemExit("renders did not finish")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def http_rules(st):
    post = lambda body, headers=None: st.request("api/rate", body, dict({"Content-Type": "application/json"}, **(headers or {})))
    good = json.dumps({"generation": 0, "candidate": 0, "rating": 1}).encode()
    check(st.request("api/state", headers={"Host": "evil.example:%d" % st.port})[0] == 403, "a foreign Host is refused")
    check(post(good, {"Origin": "http://evil.example"})[0] == 403, "a foreign Origin is refused")
    check(post(b"{not json")[0] == 400, "malformed JSON gets a 400")
    status, body = post(json.dumps({"generation": 0, "candidate": 0, "rating": 9}).encode())
    check(status == 400 and b"0 to 5" in body, "a rating out of range gets a 400 that says why")
    check(post(json.dumps({"generation": 0, "candidate": 99, "rating": 1}).encode())[0] == 400, "an unknown candidate gets a 400")
    check(post(b"{" + b" " * 100000 + b"}")[0] == 413, "a large body is refused")
    check(st.request("api/candidate/../../etc/passwd")[0] == 404, "no path comes from a request")
    check(st.state()["generations"][0]["candidates"][0]["rating"] == 0, "refused requests changed nothing")


def keyboard_generation(a, driver, session):
    """A whole generation judged with the keyboard alone, at the studio's
    default length and tempo: space plays the first candidate; as each one's
    music ends (its notes, not the reverb's tail) a rating key rates it and
    plays the next. The time from the first key to the tenth rating, the
    listening included, must stay within 100 s."""
    st = Studio(a.studio, a.plugins, session, free_port(), bars=4)
    try:
        s = st.wait_rendered(1)
        lengths = [c["lengthMs"] / 1000 for c in s["generations"][0]["candidates"]]
        driver.get(st.url())
        end = time.time() + 30
        while time.time() < end and len(driver.find_elements(By.CSS_SELECTOR, ".card .play:not([disabled])")) < 10:
            time.sleep(0.2)
        driver.find_element(By.CSS_SELECTOR, ".card h2").click()
        # the time from the key to the sound, as the page sees it
        driver.execute_script("""
            window.pressed = null; window.sounding = null;
            document.addEventListener('keydown', () => { if (window.pressed === null) window.pressed = performance.now(); }, true);
            document.querySelector('.card audio').addEventListener('playing', () => { window.sounding = performance.now(); }, {once: true});""")
        started = time.time()
        ActionChains(driver).send_keys(" ").perform()
        end = time.time() + 5
        while time.time() < end and driver.execute_script("return window.sounding") is None:
            time.sleep(0.01)
        latency = driver.execute_script("return window.sounding === null ? -1 : window.sounding - window.pressed")
        print("space to sound: %.0f ms" % latency)
        check(latency >= 0, "space plays the first candidate")
        for i, r in enumerate(RATINGS):
            deadline = time.time() + lengths[i] + 10
            while time.time() < deadline:
                t = driver.execute_script("const a = document.querySelectorAll('.card audio')[arguments[0]];"
                                          "return a.paused ? -1 : a.currentTime;", i)
                if t is not None and t >= lengths[i]:
                    break
                time.sleep(0.05)
            ActionChains(driver).send_keys(str(r)).perform()
        took = time.time() - started
        time.sleep(1)
        got = [c["rating"] for c in st.state()["generations"][0]["candidates"]]
        check(got == RATINGS, "a keyboard-only generation rated every candidate: %s" % got)
        check(took <= 100, "a keyboard-only generation, listening included, took %.1f s (clips %.1f s in all)" % (took, sum(lengths)))
        check("every candidate is ready" in driver.find_element(By.ID, "progress").text, "the progress says the generation is ready")
    finally:
        st.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--studio", required=True)
    ap.add_argument("--plugins", required=True)
    ap.add_argument("--screenshot")
    ap.add_argument("--timed", action="store_true", help="also time a keyboard-only generation (about 90 s of listening)")
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="studio-test-")
    session = os.path.join(work, "session.json")
    st = Studio(a.studio, a.plugins, session, free_port())
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1400,1000", "--autoplay-policy=no-user-gesture-required"):
        options.add_argument(arg)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_script_timeout(30)
    try:
        http_rules(st)
        st.wait_rendered(1)
        driver.get(st.url())
        end = time.time() + 30
        while time.time() < end and len(driver.find_elements(By.CSS_SELECTOR, ".card .play:not([disabled])")) < 10:
            time.sleep(0.2)
        check(len(driver.find_elements(By.CSS_SELECTOR, ".card")) == 10, "the page shows ten candidates")
        check(len(driver.find_elements(By.CSS_SELECTOR, ".card svg rect")) > 10, "piano rolls show notes")
        # the sound: two bars at 120 BPM, plus at most two seconds of release
        duration = driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const audio = document.querySelector('.card audio');
            if (audio.readyState >= 1) return done(audio.duration);
            audio.addEventListener('loadedmetadata', () => done(audio.duration));
            audio.addEventListener('error', () => done(-1));
            audio.load();""")
        check(BARS * 2.0 <= duration <= BARS * 2.0 + 2.1, "a candidate's sound lasts its bars (%.2f s)" % duration)
        # what the page plays is the file the WAV link downloads, byte for byte
        played = driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            fetch(document.querySelector('.card audio').src).then(r => r.arrayBuffer())
              .then(b => done(Array.from(new Uint8Array(b)).reduce((h, x) => (h * 31 + x) >>> 0, 7) + ':' + b.byteLength))
              .catch(e => done('error ' + e));""")
        wav = st.request("api/candidate/0/0/wav")[1]
        h = 7
        for x in wav:
            h = (h * 31 + x) & 0xFFFFFFFF
        check(played == "%d:%d" % (h, len(wav)), "the page plays the WAV that downloads (%s)" % played)
        # the legend names each channel's instrument; each card names its key
        legend = driver.find_element(By.ID, "legend").text
        check("bass (channel 4)" in legend and "flute (channel 5)" in legend, "the legend names the instruments: " + legend)
        summaries = [el.text for el in driver.find_elements(By.CSS_SELECTOR, ".card .summary")]
        check(all("C major" in t for t in summaries), "every card says its key: %s" % summaries[:2])
        # nothing rated yet: every card says so, and Breed is refused with a reason
        check(len(driver.find_elements(By.CSS_SELECTOR, ".card.unrated")) == 10, "unrated cards show as unrated")
        driver.find_element(By.ID, "breed-button").click()
        time.sleep(1)
        err = driver.find_element(By.ID, "error")
        check(err.is_displayed() and "above 0" in err.text, "Breed with nothing rated above 0 is refused: " + err.text)
        # digits typed into the mutation rate never rate
        field = driver.find_element(By.ID, "rate")
        field.send_keys("3")
        time.sleep(0.5)
        check(all(not c["rated"] for c in st.state()["generations"][0]["candidates"]), "keys typed in a field do not rate")
        field.clear()
        field.send_keys("0.05")
        # rate every candidate with the keyboard alone: a digit rates and moves on
        # a click on the first card takes the focus out of the field and selects it
        driver.find_element(By.CSS_SELECTOR, ".card h2").click()
        for r in RATINGS:
            ActionChains(driver).send_keys(str(r)).perform()
            time.sleep(0.3)
        time.sleep(1.5)
        s = st.state()
        check([c["rating"] for c in s["generations"][0]["candidates"]] == RATINGS,
              "every rating reached the studio: %s" % [c["rating"] for c in s["generations"][0]["candidates"]])
        check(len(driver.find_elements(By.CSS_SELECTOR, ".card.rejected")) == RATINGS.count(0), "a rating of 0 looks different")
        # Breed to sound, as the page shows it: the first card, then all ten, playable
        playable = ("return document.getElementById('gen-title').textContent.includes('generation 2') ?"
                    " document.querySelectorAll('.card .play:not([disabled])').length : 0")
        driver.find_element(By.ID, "breed-button").click()
        clicked, first, every = time.time(), None, None
        while time.time() < clicked + 30 and every is None:
            n = driver.execute_script(playable)
            if n >= 1 and first is None:
                first = time.time() - clicked
            if n == 10:
                every = time.time() - clicked
            time.sleep(0.005)
        # the figures are printed (studio_bench holds the targets); the test
        # asks only that the page shows them playable
        print("Breed to the first candidate playable %.2f s, to all ten %.2f s" % (first or -1, every or -1))
        check(every is not None, "Breed: every candidate of the new generation becomes playable on the page")
        s = st.wait_rendered(2)
        parents = [c["parent"] for c in s["generations"][1]["candidates"]]
        check(all(RATINGS[p] > 0 for p in parents), "each child descends from a rated candidate: %s" % parents)
        time.sleep(2)
        text = driver.find_element(By.ID, "cards").text
        check("generation 2" in driver.find_element(By.TAG_NAME, "h1").text, "the page shows generation 2")
        check("from #" in text, "the children show their parents")
        if a.screenshot:
            driver.save_screenshot(a.screenshot)
        driver.refresh()
        time.sleep(2)
        check("generation 2" in driver.find_element(By.TAG_NAME, "h1").text, "a reload shows the same generation")
        # clicked in the page itself: a poll may have drawn the buttons anew
        driver.execute_script("document.querySelectorAll('#generations button')[0].click()")
        time.sleep(1)
        shown = [int(el.text) for el in driver.find_elements(By.CSS_SELECTOR, ".rating button.on")]
        check(shown == RATINGS, "generation 1 keeps its ratings on the page, 0 included")
        # a restart resumes the session file
        before = st.state()
        st.stop()
        started = time.time()
        st = Studio(a.studio, a.plugins, session, free_port())
        while time.time() < started + 30:
            newest = st.state()["generations"][-1]["candidates"]
            if all(c.get("ready") for c in newest):
                break
            time.sleep(0.005)
        print("restart to the newest generation playable %.2f s" % (time.time() - started))
        after = st.wait_rendered(2)
        same = lambda s: [[(c["rating"], c["parent"], c["summary"]) for c in g["candidates"]] for g in s["generations"]]
        check(same(after) == same(before), "a restart finds the session as it was")
        # the taste model, learnt from generation 1's ratings (again after the
        # restart): generation 2's cards show its predictions, and Breed with
        # "fill" rates the ones left unrated with them, marked so
        driver.get(st.url())
        end = time.time() + 20
        while time.time() < end and len(driver.find_elements(By.CSS_SELECTOR, ".card .play:not([disabled])")) < 10:
            time.sleep(0.2)
        guesses = [el.text for el in driver.find_elements(By.CSS_SELECTOR, ".card .prediction")]
        check(len(guesses) == 10 and all(t.startswith("predicted ") for t in guesses), "each card shows its prediction: %s" % guesses[:3])
        # the studio's listening order: a rating key moves on to the next in it
        suggested = st.state()["generations"][1]["order"]
        check(sorted(suggested) == list(range(10)), "the studio suggests an order of the ten: %s" % suggested)
        Select(driver.find_element(By.ID, "order-by")).select_by_value("suggested")
        driver.find_elements(By.CSS_SELECTOR, ".card h2")[suggested[0]].click()
        ActionChains(driver).send_keys("4").perform()
        time.sleep(0.5)
        now = [i for i, el in enumerate(driver.find_elements(By.CSS_SELECTOR, ".card")) if "selected" in el.get_attribute("class")]
        check(now == [suggested[1]], "in the suggested order, the key moved on to candidate %d: %s" % (suggested[1], now))
        driver.find_element(By.ID, "fill").click()
        driver.find_element(By.ID, "breed-button").click()
        g2 = st.wait_rendered(3)["generations"][1]["candidates"]
        first = suggested[0]
        check(g2[first]["rating"] == 4 and not g2[first]["predicted"] and
              all(c["predicted"] and c["rated"] for i, c in enumerate(g2) if i != first),
              "Breed filled the nine unrated with predictions: %s" % [(c["rating"], c["predicted"]) for c in g2])
        end = time.time() + 10  # the page has seen generation 3 before generation 2 is asked for
        while time.time() < end and "generation 3" not in driver.find_element(By.ID, "gen-title").text:
            time.sleep(0.05)
        driver.execute_script("document.querySelectorAll('#generations button')[1].click()")
        time.sleep(1)
        check(len(driver.find_elements(By.CSS_SELECTOR, ".card.predicted")) == 9, "a predicted rating is marked on its card")
        st.stop()
        if a.timed:
            keyboard_generation(a, driver, os.path.join(work, "timed.json"))
    finally:
        driver.quit()
        st.stop()
    print("%d passed, %d failed" % (0 if failures else 1, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
