#!/usr/bin/env python3
"""The studio under attack and misuse, on loopback: framing headers, a
chunked body past the limit, idle connections, a second studio on one
session, a session behind a link, sessions that are not files, a session
edited by hand, messages that must reach standard error, a malformed
request, a bad option, and stopping with a signal.

    misuse_test.py --studio build/bin/studio --plugins build/plugins
"""

import argparse
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from loopback import check, failures, free_port  # noqa: E402



class Studio:
    def __init__(self, args, session, port=None, extra=()):
        self.port = port or free_port()
        self.proc = subprocess.Popen([args.studio, "--plugins", args.plugins, "--session", session, "--seed", "7", "--bars", "1",
                                      "--modules", "2", "--port", str(self.port), *extra],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.line = self.proc.stdout.readline()

    def started(self):
        return "open http://" in self.line

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            out, err = self.proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
        return self.proc.returncode, err


def raw(port, data, timeout=5.0, read_all=True):
    """Sends bytes, returns what came back (headers and body)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        got = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                got += chunk
                if not read_all and b"\r\n\r\n" in got:
                    break
        except socket.timeout:
            pass
        return got.decode("latin-1")


def get(port, path, host=None):
    return raw(port, ("GET %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" % (path, host or "127.0.0.1:%d" % port)).encode())


def status_of(response):
    try:
        return int(response.split(" ", 2)[1])
    except (IndexError, ValueError):
        return 0


def run_once(args, session, extra=(), timeout=20):
    """A studio that is expected not to start: its exit status and standard error."""
    try:
        p = subprocess.run([args.studio, "--plugins", args.plugins, "--session", session, "--seed", "7", "--port", str(free_port()),
                            *extra], capture_output=True, text=True, timeout=timeout)
        return p.returncode, p.stderr
    except subprocess.TimeoutExpired:
        return None, "did not stop within %d s" % timeout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--studio", required=True)
    ap.add_argument("--plugins", required=True)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="studio-misuse-")

    # a real session behind a symbolic link
    real = os.path.join(work, "real-session.json")
    link = os.path.join(work, "session.json")
    os.symlink(real, link)
    s = Studio(args, link)
    check(s.started(), "the studio starts on a session named through a link: " + s.line)
    port = s.port

    # 1. framing: every answer says no frame, and where its content may come from
    for path in ["/", "/api/state", "/nothing"]:
        r = get(port, path)
        check("X-Frame-Options: DENY" in r and "frame-ancestors 'none'" in r and "default-src 'self'" in r,
              "%s carries X-Frame-Options and a Content Security Policy" % path)

    # 2. a chunked body past 16 KiB is refused with 413 as it arrives
    with socket.create_connection(("127.0.0.1", port), timeout=10) as c:
        c.sendall(("POST /api/rate HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nTransfer-Encoding: chunked\r\n"
                   "Content-Type: application/json\r\n\r\n" % port).encode())
        chunk = b"4000\r\n" + b" " * 0x4000 + b"\r\n"
        sent = 0
        try:
            for _ in range(4096):  # up to 64 MiB, if nobody stops it
                c.sendall(chunk)
                sent += 0x4000
        except OSError:
            pass
        c.settimeout(5)
        try:
            answer = c.recv(65536).decode("latin-1")
        except OSError:
            answer = ""
    check(status_of(answer) == 413, "a chunked body past 16 KiB gets 413 (%s; %d KiB sent)" % (answer[:40], sent // 1024))
    check(sent < 16 * 1024 * 1024, "the chunked body was stopped early (%d KiB sent)" % (sent // 1024))

    # 3. idle and slow connections cannot keep the state from being answered
    idle = []
    for i in range(40):
        c = socket.create_connection(("127.0.0.1", port), timeout=10)
        c.sendall(b"GET /api/state HTTP/1.1\r\nX-Slow: %d\r\n" % i)
        idle.append(c)
    time.sleep(0.3)
    t0 = time.monotonic()
    r = get(port, "/api/state")
    took = time.monotonic() - t0
    check(status_of(r) == 200 and took < 1.0, "with 40 idle connections /api/state answers in %.2f s" % took)
    for c in idle:
        c.close()

    # 10. a malformed request gets 400 with what is wrong
    r = raw(port, b"GARBAGE\r\n\r\n")
    check(status_of(r) == 400 and "malformed" in r, "a malformed request gets 400 saying so: " + r.split("\r\n")[0])

    # Breed with nothing rated above 0 is refused with a reason
    body = json.dumps({"mutationRate": 0.05}).encode()
    r = raw(port, b"POST /api/breed HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
            b"Connection: close\r\n\r\n%s" % (port, len(body), body))
    check(status_of(r) == 400 and "above 0" in r, "breeding with nothing rated above 0 is refused: " + r.split("\r\n")[-1])

    # 5. a rating is saved through the link: the link stays a link
    body = json.dumps({"generation": 0, "candidate": 1, "rating": 4}).encode()
    r = raw(port, b"POST /api/rate HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
            b"Connection: close\r\n\r\n%s" % (port, len(body), body))
    check(status_of(r) == 200, "a rating is taken")
    check(os.path.islink(link) and os.path.isfile(real), "the session's link stays a link to the file")
    with open(real) as f:
        check(json.load(f)["generations"][0]["candidates"][1]["rating"] == 4, "the file the link names holds the rating")

    # the listener's tempo: saved, and the generation plays again at it
    def post(path, obj):
        body = json.dumps(obj).encode()
        return raw(port, b"POST /%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                   b"Connection: close\r\n\r\n%s" % (path.encode(), port, len(body), body))
    check(status_of(post("api/tempo", {"bpm": 20})) == 400, "a tempo below 40 BPM is refused")
    check(status_of(post("api/tempo", {"bpm": 100})) == 200, "a tempo of 100 BPM is taken")
    state = {}
    for _ in range(200):
        state = json.loads(get(port, "/api/state").split("\r\n\r\n", 1)[1])
        if all(c["state"] == "ready" for c in state["generations"][-1]["candidates"]):
            break
        time.sleep(0.1)
    lengths = {round(c["lengthMs"]) for c in state["generations"][-1]["candidates"]}
    check(state.get("bpm") == 100 and lengths == {2400}, "every candidate plays again at 100 BPM: %s" % lengths)
    with open(real) as f:
        check(json.load(f).get("bpm") == 100, "the tempo is saved in the session")

    # keepers and locks through the API
    check(status_of(post("api/keep", {"generation": 0, "candidate": 2, "kept": True})) == 200, "a candidate is kept")
    check(status_of(post("api/keep", {"generation": 0, "candidate": 2, "kept": "yes"})) == 400, "\"kept\" must be true or false")
    check(status_of(post("api/lock", {"generation": 0, "candidate": 2, "module": 12, "locked": True})) == 400, "module 12 cannot be locked")
    check(status_of(post("api/lock", {"generation": 0, "candidate": 2, "module": 1, "locked": True})) == 200, "a part is locked")
    for _ in range(100):
        c = json.loads(get(port, "/api/state").split("\r\n\r\n", 1)[1])["generations"][0]["candidates"][2]
        if c["locked"] == [1]:
            break
        time.sleep(0.05)
    check(c["kept"] and c["locked"] == [1], "the state shows it kept, its part locked: %s %s" % (c["kept"], c["locked"]))

    # 4. a second studio on the same session is refused, naming both
    code, err = run_once(args, link)
    check(code == 1 and "in use by another studio" in err and link in err and ("process %d" % s.proc.pid) in err,
          "a second studio on the session is refused: " + err.strip())

    # 11. SIGTERM stops it cleanly: the session kept, the render folder gone
    cache = os.path.join(tempfile.gettempdir(), "studio-%d" % s.proc.pid)
    code, err = s.stop()
    check(code == 128 + signal.SIGTERM and "stopped" in err, "SIGTERM stops the studio (%s, %s)" % (code, err.strip()))
    check(not os.path.exists(cache), "its render folder is removed")
    with open(real) as f:
        check(json.load(f)["generations"][0]["candidates"][1]["rating"] == 4, "the session is kept")
    # and the lock went with the process
    s = Studio(args, link)
    check(s.started(), "the session opens again once the first studio stopped")
    s.stop()

    # 6. sessions that are not regular files are refused at once
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    for path, kind in [("/dev/zero", "character device"), ("/dev/full", "character device"), (fifo, "FIFO"), (work, "directory")]:
        code, err = run_once(args, path)
        check(code == 1 and kind in err and path in err, "a %s as session is refused: %s" % (kind, err.strip()))
    big = os.path.join(work, "big.json")
    with open(big, "wb") as f:
        f.truncate(65 * 1024 * 1024)
    code, err = run_once(args, big)
    check(code == 1 and "larger than any session" in err, "a 65 MiB session is refused unread: " + err.strip())

    # 7. a session edited by hand is checked, naming generation, candidate and field
    with open(real) as f:
        saved = json.load(f)
    cases = [
        ("rating", lambda s: s["generations"][0]["candidates"][3].__setitem__("rating", -5),
         "generation 1, candidate 3: \"rating\" must be a number from 0 to 5"),
        ("count", lambda s: s["generations"][0]["candidates"].pop(), "generation 1 has 9 candidates, not 10"),
        ("solution", lambda s: s["generations"][0]["candidates"][2].__setitem__("solution", "x"),
         "generation 1, candidate 2: \"solution\" is not what"),
    ]
    for name, edit, want in cases:
        edited = json.loads(json.dumps(saved))
        edit(edited)
        path = os.path.join(work, "edited-%s.json" % name)
        with open(path, "w") as f:
            json.dump(edited, f)
        code, err = run_once(args, path)
        check(code == 1 and want in err, "an edited session (%s) is refused: %s" % (name, err.strip()))

    # 8. messages reach standard error: a port in use
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        busy = taken.getsockname()[1]
        p = subprocess.run([args.studio, "--plugins", args.plugins, "--session", os.path.join(work, "p.json"), "--seed", "7",
                            "--port", str(busy)], capture_output=True, text=True, timeout=60)
        check(p.returncode == 1 and "cannot listen" in p.stderr, "a port in use is said on standard error: " + p.stderr.strip())
    p = subprocess.run([args.studio, "--plugins", args.plugins, "--session", os.path.join(work, "h.json"), "--seed", "7",
                        "--host", "no-such-host.invalid", "--port", str(free_port())], capture_output=True, text=True, timeout=60)
    check(p.returncode == 1 and "cannot listen" in p.stderr, "a host that does not resolve is said: " + p.stderr.strip())

    # 10. a bad option exits 2 with a readable message
    p = subprocess.run([args.studio, "--seed", "-1"], capture_output=True, text=True, timeout=30)
    check(p.returncode == 2 and "0 to 4294967295" in p.stderr, "--seed -1 is a usage error: " + p.stderr.strip())

    # 9. on port 80 a browser's Host without a port is the studio's own
    try:
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 80))
        can80 = True
    except OSError:
        can80 = False
    if can80:
        s = Studio(args, os.path.join(work, "80.json"), port=80)
        if s.started():
            check(status_of(get(80, "/api/state", host="127.0.0.1")) == 200, "on port 80, Host: 127.0.0.1 is answered")
            check(status_of(get(80, "/api/state", host="evil.example")) == 403, "on port 80, another Host is refused")
        s.stop()
    else:
        print("skip port 80 (cannot bind it here)")

    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)
    print("all passed")


if __name__ == "__main__":
    main()
