"""A small WebDriver client (W3C protocol over HTTP) and a fixture that starts
WebKitWebDriver on a free loopback port, for driving the real program."""
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


class Driver:
    """WebKitWebDriver on 127.0.0.1, stopped by its pid. The program it starts inherits `env`
    (default: ours)."""

    def __init__(self, env=None):
        self.port = free_port()
        self.proc = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.base = f"http://127.0.0.1:{self.port}"
        for _ in range(100):
            try:
                self.request("GET", "/status")
                return
            except (OSError, WebDriverError):
                time.sleep(0.05)
        self.stop()
        raise RuntimeError("WebKitWebDriver did not come up")

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"null").get("value")
        except urllib.error.HTTPError as e:
            raise WebDriverError(f"{method} {path}: {e.code} {e.read()[:500]!r}") from None

    def session(self, binary, args=("--automation",)):
        return Session(self, binary, list(args))

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Session:
    def __init__(self, driver, binary, args):
        self.driver = driver
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        value = driver.request("POST", "/session", caps)
        self.id = value["sessionId"]

    def _path(self, tail):
        return f"/session/{self.id}{tail}"

    def call(self, method, tail, body=None, timeout=60):
        return self.driver.request(method, self._path(tail), body, timeout)

    def script(self, source, *args):
        return self.call("POST", "/execute/sync", {"script": source, "args": list(args)})

    def async_script(self, source, *args, timeout=30):
        """Runs `source` as the body of an async function; its return value is the result."""
        wrapped = ("const done = arguments[arguments.length - 1];"
                   "(async () => {" + source + "})().then("
                   "v => done({ok: true, value: v}), e => done({ok: false, error: String(e)}));")
        self.call("POST", "/timeouts", {"script": int(timeout * 1000)})
        return self.call("POST", "/execute/async", {"script": wrapped, "args": list(args)}, timeout + 10)

    def wait_for(self, expression, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.script(f"return !!({expression});"):
                return
            time.sleep(0.05)
        raise TimeoutError(f"page never satisfied {expression}")

    def window_rect(self):
        return self.call("GET", "/window/rect")

    def set_window_rect(self, **rect):
        return self.call("POST", "/window/rect", rect)

    def navigate(self, url):
        return self.call("POST", "/url", {"url": url})

    def close(self):
        try:
            self.call("DELETE", "", timeout=20)
        except (OSError, WebDriverError):
            pass
