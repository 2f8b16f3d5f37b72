"""Debian's Chromium, headless, driven over its DevTools pipe.

Chromium reads DevTools commands from fd 3 and writes answers and events to fd 4,
each a JSON text ended by a NUL: no WebSocket and no package beyond the browser.
The browser gets a profile of its own in a temporary folder, sound goes nowhere
(muted, ALSA's null device, no PulseAudio server), and it is closed afterwards.
"""

import base64
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time


def chromium_path():
    for candidate in ("/usr/lib/chromium/chromium", shutil.which("chromium") or ""):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise RuntimeError("Chromium is not installed (Debian's package chromium; "
                       "tools/install-deps.sh installs it)")


class BrowserError(RuntimeError):
    pass


class Browser:
    def __init__(self, alsa_config=None):
        self.profile = tempfile.mkdtemp(prefix="viewer-test-")
        self._next = 0
        self._buffer = b""
        self.events = []  # events not yet taken, of every page
        self._alsa = alsa_config
        self.log_path = os.path.join(self.profile, "chromium.log")
        # Chromium's sandbox refuses to run as root. As anyone else it stays on,
        # unless the machine cannot give it one (no user namespaces, as in a chroot):
        # then these pages of our own are shown without it, and that is said.
        self._launch(sandbox=os.geteuid() != 0)
        try:
            self.call("Browser.getVersion")
        except BrowserError:
            if os.geteuid() == 0 or "sandbox" not in self.log().lower():
                raise
            print("cdp: Chromium has no usable sandbox on this machine; the report pages "
                  "are opened without it", file=sys.stderr)
            self._stop()
            self._launch(sandbox=False)
            self.call("Browser.getVersion")

    def _launch(self, sandbox):
        self._buffer = b""
        to_chrome_r, self._to_chrome = os.pipe()
        self._from_chrome, from_chrome_w = os.pipe()

        def child_fds():
            # Descriptors 3 and 4 as Chromium expects them, without close-on-exec.
            a, b = os.dup(to_chrome_r), os.dup(from_chrome_w)
            os.dup2(a, 3)
            os.dup2(b, 4)

        args = [chromium_path(), "--headless", "--remote-debugging-pipe",
                "--user-data-dir=" + os.path.join(self.profile, "profile"), "--disable-gpu",
                "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--mute-audio",
                "--disable-audio-output", "--autoplay-policy=no-user-gesture-required",
                "--window-size=1100,900", "about:blank"]
        if not sandbox:
            args.insert(1, "--no-sandbox")
        env = dict(os.environ)
        env.update({"HOME": self.profile, "XDG_CONFIG_HOME": self.profile,
                    "XDG_CACHE_HOME": self.profile, "PULSE_SERVER": "unix:/nonexistent",
                    "DBUS_SESSION_BUS_ADDRESS": "disabled:"})
        if self._alsa:
            env["ALSA_CONFIG_PATH"] = self._alsa
        self._log = open(self.log_path, "w")
        self.process = subprocess.Popen(args, preexec_fn=child_fds, close_fds=False, env=env,
                                        stdin=subprocess.DEVNULL, stdout=self._log,
                                        stderr=self._log)
        os.close(to_chrome_r)
        os.close(from_chrome_w)

    def _stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        for fd in (self._to_chrome, self._from_chrome):
            try:
                os.close(fd)
            except OSError:
                pass
        self._log.close()

    def close(self):
        try:
            if self.process.poll() is None:
                self.call("Browser.close", timeout=5)
                self.process.wait(10)
        except (BrowserError, OSError, subprocess.TimeoutExpired):
            pass
        finally:
            self._stop()
            shutil.rmtree(self.profile, ignore_errors=True)

    def _receive(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self._from_chrome], [], [], max(0.0, left))
            if not ready:
                return None
            data = os.read(self._from_chrome, 1 << 20)
            if not data:
                raise BrowserError("Chromium ended; its log:\n" + self.log())
            self._buffer += data
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def log(self):
        self._log.flush()
        with open(self.log_path) as f:
            return f.read()[-4000:]

    def call(self, method, params=None, session=None, timeout=20):
        self._next += 1
        message = {"id": self._next, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._to_chrome, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._receive(deadline)
            if answer is None:
                raise BrowserError(method + ": no answer in %g s" % timeout)
            if answer.get("id") == self._next:
                if "error" in answer:
                    raise BrowserError(method + ": " + json.dumps(answer["error"]))
                return answer.get("result", {})
            self.events.append(answer)

    def pump(self, seconds):
        """Gathers events for a while."""
        deadline = time.monotonic() + seconds
        while True:
            event = self._receive(deadline)
            if event is None:
                return
            self.events.append(event)

    def new_page(self):
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.call("Target.attachToTarget",
                            {"targetId": target, "flatten": True})["sessionId"]
        page = Page(self, session)
        for domain in ("Page.enable", "Runtime.enable", "Log.enable"):
            page.call(domain)
        return page


class Page:
    def __init__(self, browser, session):
        self.browser = browser
        self.session = session

    def call(self, method, params=None, timeout=20):
        return self.browser.call(method, params, self.session, timeout)

    def take_events(self):
        mine = [e for e in self.browser.events if e.get("sessionId") == self.session]
        self.browser.events = [e for e in self.browser.events if e.get("sessionId") != self.session]
        return mine

    def goto(self, url, timeout=20):
        self.take_events()
        self.call("Page.navigate", {"url": url})
        deadline = time.monotonic() + timeout
        while not any(e.get("method") == "Page.loadEventFired" for e in self.browser.events
                      if e.get("sessionId") == self.session):
            if time.monotonic() > deadline:
                raise BrowserError(url + ": did not load in %g s" % timeout)
            self.browser.pump(0.1)

    def errors(self):
        """What the page reported as going wrong since the last look: script
        exceptions, console errors and resources that failed to load."""
        found = []
        for e in self.take_events():
            method, params = e.get("method"), e.get("params", {})
            if method == "Runtime.exceptionThrown":
                details = params.get("exceptionDetails", {})
                found.append("exception: " + details.get("exception", {}).get(
                    "description", details.get("text", "")))
            elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                found.append("console: " + " ".join(
                    str(a.get("value", a.get("description", ""))) for a in params.get("args", [])))
            elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
                entry = params["entry"]
                found.append("log: %s %s" % (entry.get("text", ""), entry.get("url", "")))
        return found

    def evaluate(self, expression, timeout=20):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, timeout)
        if "exceptionDetails" in result:
            raise BrowserError(expression + ": " + json.dumps(result["exceptionDetails"]))
        return result.get("result", {}).get("value")

    def key(self, key, code=None, shift=False):
        """A key pressed and released, as the keyboard would deliver it."""
        params = {"key": key, "code": code or key, "modifiers": 8 if shift else 0}
        if len(key) == 1:
            params["text"] = key
        self.call("Input.dispatchKeyEvent", dict(params, type="keyDown"))
        self.call("Input.dispatchKeyEvent", dict(params, type="keyUp"))

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent",
                      {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot",
                         {"format": "png", "captureBeyondViewport": True})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
