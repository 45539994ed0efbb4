"""The real program under Xvfb, driven through WebKitWebDriver: window, IPC, events, assets
and the updater against a release server of our own on 127.0.0.1."""
import base64
import hashlib
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from release_stub import ReleaseServer  # noqa: E402
from webdriver import Driver, WebDriverError, free_port  # noqa: E402

BINARY = os.environ["TW_SHELL_BINARY"]
UPDATE_BINARY = os.environ["TW_SHELL_UPDATE_BINARY"]
UPDATE_KEYDIR = os.environ["TW_SHELL_UPDATE_KEYDIR"]
UPDATE_PORT = int(os.environ["TW_SHELL_UPDATE_PORT"])
DIST = os.path.join(os.environ["TW_SOURCE_DIR"], "ui", "dist")
PAGE = "tidewell://localhost/index.html"

INVOKE = "return await window.__TW_IPC__.invoke(arguments[0], arguments[1]);"


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class ShellCase(unittest.TestCase):
    """One program under WebDriver per class, with folders of its own."""
    binary = BINARY

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tw-shell-")
        env = dict(os.environ)
        for var in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            env[var] = os.path.join(cls.tmp, var.lower())
            os.makedirs(env[var])
        env["AWS_ENDPOINT_URL"] = os.environ.get("TW_TEST_S3_ENDPOINT", "http://127.0.0.1:9")
        env["AWS_EC2_METADATA_DISABLED"] = "true"
        cls.env = env
        cls.config_dir = os.path.join(env["XDG_CONFIG_HOME"], "com.orvanta.tidewell")
        cls.prepare()
        cls.driver = Driver(env)
        cls.session = cls.driver.session(cls.binary)
        cls.session.wait_for("window.__TW_IPC__")

    @classmethod
    def prepare(cls):
        pass

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.driver.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def invoke(self, command, args=None):
        return self.session.async_script(INVOKE, command, {} if args is None else args)

    def assertRefused(self, result, text):
        self.assertFalse(result["ok"], result)
        self.assertIn(text, result["error"])


class WindowTest(ShellCase):
    def test_first_size_and_minimum(self):
        rect = self.session.window_rect()
        self.assertEqual((rect["width"], rect["height"]), (1100, 760))
        rect = self.session.set_window_rect(width=500, height=400)
        self.assertEqual((rect["width"], rect["height"]), (860, 600))
        rect = self.session.set_window_rect(width=1000, height=700)
        self.assertEqual((rect["width"], rect["height"]), (1000, 700))

    def test_page_is_the_embedded_document(self):
        self.assertEqual(self.session.call("GET", "/url"), PAGE)
        self.assertEqual(self.session.call("GET", "/title"), "Tidewell")


def app_data(profile_name="test"):
    profile = {"id": "5b0c7a8e-2f61-4d7b-9a57-0c9a1e1b0001", "name": profile_name, "region": "us-east-1",
               "mode": "keys", "profileName": "", "accessKeyId": "S3RVER", "secretAccessKey": "S3RVER"}
    config = {"id": "5b0c7a8e-2f61-4d7b-9a57-0c9a1e1b0002", "name": "events", "awsProfileId": profile["id"],
              "bucket": "tw-shell-no-such-bucket", "prefix": "",
              "mysql": {"mysqlPath": "/usr/bin/mysql", "host": "127.0.0.1", "port": 9, "user": "root",
                        "password": ""},
              "database": "tw_shell_events", "cacheDownloads": False, "fastMode": True,
              "snapshot": {"enabled": False, "keep": 1}, "postImportSql": ""}
    return {"awsProfiles": [profile], "importConfigs": [config]}


# A settings file holding this name would show that a refused call reached save_data.
REFUSED = "must-not-be-saved"


class OtherOriginPage:
    """A page of another origin on 127.0.0.1 that tries the message handler itself."""

    def __init__(self):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = b"<!doctype html><title>other</title><p id=x>other</p>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.port = free_port()
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class IpcTest(ShellCase):
    def data_file(self):
        """The settings file's content, None while there is none: refused calls leave it as it is."""
        try:
            with open(os.path.join(self.config_dir, "data.json"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def test_commands_answer_through_the_command_layer(self):
        self.assertEqual(self.invoke("running_imports"), {"ok": True, "value": []})
        self.assertEqual(self.invoke("load_data")["value"], {"awsProfiles": [], "importConfigs": []})
        self.assertEqual(self.invoke("plugin:app|version"), {"ok": True, "value": "0.1.3"})
        cases = [
            ("Running_imports", {}, "Command Running_imports not found"),
            ("start_import", {}, "invalid args `configId` for command `start_import`: "
                                 "command start_import missing required key configId"),
        ]
        for command, args, text in cases:
            with self.subTest(command=command):
                self.assertEqual(self.invoke(command, args), {"ok": False, "error": text})

    def test_calls_without_the_key_reach_no_command(self):
        post = "return await window.webkit.messageHandlers.tidewell.postMessage(arguments[0]);"
        before = self.data_file()
        data = app_data(REFUSED)
        for message in ({"cmd": "save_data", "args": {"data": data}},
                        {"key": "0" * 64, "cmd": "save_data", "args": {"data": data}},
                        {"key": "", "cmd": "save_data", "args": {"data": data}}):
            with self.subTest(key=message.get("key")):
                reply = self.session.async_script(post, message)
                self.assertEqual(reply["value"], {"ok": False, "error": "Invalid invoke key"})
        self.assertEqual(self.data_file(), before)

    def test_pages_of_another_origin_get_no_bridge_and_are_refused(self):
        other = OtherOriginPage()
        before = self.data_file()
        try:
            self.session.navigate(f"http://127.0.0.1:{other.port}/")
            self.session.wait_for("document.getElementById('x')")
            self.assertFalse(self.session.script("return 'webkit' in window && !!window.__TW_IPC__;"))
            reply = self.session.async_script(
                "return await window.webkit.messageHandlers.tidewell.postMessage(arguments[0]);",
                {"key": "0" * 64, "cmd": "save_data", "args": {"data": app_data(REFUSED)}})
            self.assertEqual(reply["value"], {"ok": False,
                                              "error": f"Calls from http://127.0.0.1:{other.port} are not allowed"})
            self.assertEqual(self.data_file(), before)
        finally:
            self.session.navigate(PAGE)
            self.session.wait_for("window.__TW_IPC__")
            other.stop()

    def test_plugin_calls_outside_the_permission_set_are_refused(self):
        cases = [
            ("plugin:opener|open_url", {"url": "file:///etc/passwd"}, "Not allowed to open file:///etc/passwd"),
            ("plugin:opener|open_url", {"url": "javascript:alert(1)"}, "Not allowed to open"),
            ("plugin:window|set_title", {"title": "x"},
             'plugin:window|set_title not allowed on window "main"'),
            ("plugin:fs|read_text_file", {"path": "/etc/passwd"}, "plugin:fs|read_text_file not allowed"),
        ]
        for command, args, text in cases:
            with self.subTest(command=command, args=args):
                self.assertRefused(self.invoke(command, args), text)

    def test_job_events_from_a_worker_thread_reach_the_page_in_order(self):
        self.assertEqual(self.invoke("save_data", {"data": app_data()}), {"ok": True, "value": None})
        self.assertIsNotNone(self.data_file())
        events = self.session.async_script("""
            const ipc = window.__TW_IPC__, seen = [], unlisten = [];
            let done;
            const finished = new Promise(r => done = r);
            for (const name of ["import-progress", "import-log", "history-changed", "files-changed"])
                unlisten.push(await ipc.listen(name, e => {
                    seen.push([e.event, e.payload && e.payload.stage !== undefined ? e.payload.stage : e.payload]);
                    if (e.event === "files-changed") done();
                }));
            await ipc.invoke("start_import", {configId: arguments[0]});
            await Promise.race([finished, new Promise(r => setTimeout(r, 20000))]);
            for (const u of unlisten) await u();
            return seen;""", app_data()["importConfigs"][0]["id"], timeout=40)
        self.assertTrue(events["ok"], events)
        seen = events["value"]
        self.assertEqual(seen[0], ["import-progress", "locate"])
        self.assertEqual(seen[-3:], [["import-progress", "error"], ["history-changed", None],
                                     ["files-changed", app_data()["importConfigs"][0]["id"]]])
        self.assertIn("import-log", [name for name, _ in seen])

    def test_unlisten_stops_delivery(self):
        result = self.session.async_script("""
            const ipc = window.__TW_IPC__, seen = [];
            const unlisten = await ipc.listen("tw-test", e => seen.push(e.payload));
            await ipc.invoke("plugin:event|emit", {event: "tw-test", payload: {n: 1}});
            await new Promise(r => setTimeout(r, 200));
            await unlisten();
            await ipc.invoke("plugin:event|emit", {event: "tw-test", payload: {n: 2}});
            await new Promise(r => setTimeout(r, 200));
            return seen;""")
        self.assertEqual(result["value"], [{"n": 1}])


FETCH = """
    const r = await fetch("tidewell://localhost" + arguments[0]);
    const bytes = new Uint8Array(await r.arrayBuffer());
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
    return {status: r.status, type: r.headers.get("Content-Type"), size: bytes.length,
            sha: Array.from(digest, b => b.toString(16).padStart(2, "0")).join("")};"""

TYPES = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png",
         ".woff2": "font/woff2"}


class AssetTest(ShellCase):
    def dist_files(self):
        self.assertTrue(os.path.isdir(DIST), "ui/dist is missing: run `make ui` before building")
        for root, _, names in os.walk(DIST):
            for name in names:
                path = os.path.join(root, name)
                yield "/" + os.path.relpath(path, DIST), path

    def test_every_file_is_served_byte_for_byte(self):
        for key, path in self.dist_files():
            with open(path, "rb") as f:
                data = f.read()
            with self.subTest(key=key):
                served = self.session.async_script(FETCH, key)["value"]
                self.assertEqual(served["status"], 200)
                self.assertEqual((served["size"], served["sha"]), (len(data), sha256(data)))
                self.assertEqual(served["type"], TYPES[os.path.splitext(key)[1]])

    def test_a_font_whose_brotli_form_is_larger_still_decompresses_exactly(self):
        larger = []
        for key, path in self.dist_files():
            if key.endswith(".woff2"):
                packed = subprocess.run(["brotli", "-c", "-q", "11", "-w", "24", path], capture_output=True,
                                        check=True).stdout
                if len(packed) > os.path.getsize(path):
                    larger.append((key, path))
        self.assertTrue(larger, "no font in ui/dist grows under Brotli")
        key, path = larger[0]
        with open(path, "rb") as f:
            data = f.read()
        for _ in range(2):  # each request decompresses afresh
            self.assertEqual(self.session.async_script(FETCH, key)["value"]["sha"], sha256(data))

    def test_keys_match_exactly(self):
        for key in ("/INDEX.HTML", "/Index.html", "/index.html/", "/assets/", "/missing.js"):
            with self.subTest(key=key):
                self.assertEqual(self.session.async_script(FETCH, key)["value"]["status"], 404)


class StartupTest(unittest.TestCase):
    def test_without_a_display_the_build_fails_with_status_101(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        r = subprocess.run([BINARY], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 101)
        self.assertIn("error while running the application: cannot open the display", r.stderr)

    def test_starts_with_the_standard_descriptors_closed(self):
        def close_std():
            for fd in (0, 1, 2):
                os.close(fd)
        r = subprocess.run([BINARY, "--report-first-frame"], preexec_fn=close_std, timeout=60)
        self.assertEqual(r.returncode, 0)
        r = subprocess.run([BINARY, "--report-first-frame"], capture_output=True, text=True, timeout=60)
        self.assertEqual(r.stdout, "first-frame content\n")


def sign(key, path):
    subprocess.run(["minisign", "-S", "-W", "-s", key, "-m", path, "-x", path + ".minisig",
                    "-t", "tidewell release"], check=True, capture_output=True)
    with open(path + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()


def manifest(version, url, signature):
    return json.dumps({"version": version, "notes": "Faster imports", "pub_date": "2025-01-02T03:04:05Z",
                       "platforms": {"linux-x86_64": {"url": url, "signature": signature}}}).encode()


NEW_PROGRAM = b'#!/bin/sh\nprintf "%s\\n" "$@" > "$(dirname "$0")/restarted-with"\n'


class UpdaterCase(ShellCase):
    """The program with a loopback endpoint and the test key, run from a folder of its own."""

    @classmethod
    def prepare(cls):
        cls.app_dir = os.path.join(cls.tmp, "app")
        os.makedirs(cls.app_dir)
        cls.binary = os.path.join(cls.app_dir, "tidewell")
        shutil.copy2(UPDATE_BINARY, cls.binary)
        cls.server = ReleaseServer(UPDATE_PORT)
        pkg_dir = os.path.join(cls.tmp, "pkg")
        os.makedirs(pkg_dir)
        with open(os.path.join(pkg_dir, "tidewell"), "wb") as f:
            f.write(NEW_PROGRAM)
        os.chmod(os.path.join(pkg_dir, "tidewell"), 0o755)
        cls.package = os.path.join(cls.tmp, "tidewell-0.2.0.tar.gz")
        subprocess.run(["tar", "czf", cls.package, "-C", pkg_dir, "tidewell"], check=True)
        with open(cls.package, "rb") as f:
            cls.package_bytes = f.read()
        cls.base = f"http://127.0.0.1:{UPDATE_PORT}"

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.server.stop()

    def offer(self, version, package, signature):
        self.server.files["/releases/update.json"] = manifest(version, self.base + "/pkg.tar.gz", signature)
        self.server.files["/pkg.tar.gz"] = package

    def app_state(self):
        with open(self.binary, "rb") as f:
            return sorted(os.listdir(self.app_dir)), sha256(f.read())

    def install(self):
        return self.session.async_script("""
            const ipc = window.__TW_IPC__, events = [];
            const channel = ipc.channel(m => events.push(m));
            try { await ipc.invoke("plugin:updater|download_and_install", {onEvent: channel}); }
            catch (e) { return {error: e, events}; }
            finally { ipc.unchannel(channel); }
            return {events};""")["value"]


class UpdaterRefusalTest(UpdaterCase):
    def test_check_answers_only_a_newer_release(self):
        good = sign(os.path.join(UPDATE_KEYDIR, "test.key"), self.package)
        self.offer("0.1.3", self.package_bytes, good)
        self.assertEqual(self.invoke("plugin:updater|check"), {"ok": True, "value": None})
        self.offer("0.2.0", self.package_bytes, good)
        self.assertEqual(self.invoke("plugin:updater|check")["value"],
                         {"version": "0.2.0", "currentVersion": "0.1.3", "date": "2025-01-02T03:04:05Z",
                          "body": "Faster imports"})

    def test_a_package_whose_signature_does_not_verify_changes_nothing(self):
        other_key = os.path.join(self.tmp, "other")
        subprocess.run(["minisign", "-G", "-W", "-p", other_key + ".pub", "-s", other_key + ".key"],
                       check=True, capture_output=True)
        tampered = bytearray(self.package_bytes)
        tampered[len(tampered) // 2] ^= 0xFF
        cases = [
            ("tampered package", bytes(tampered), sign(os.path.join(UPDATE_KEYDIR, "test.key"), self.package),
             "does not match the package"),
            ("another key", self.package_bytes, sign(other_key + ".key", self.package), "signed by another key"),
        ]
        before = self.app_state()
        for what, package, signature, text in cases:
            with self.subTest(what):
                self.offer("0.2.0", package, signature)
                self.assertTrue(self.invoke("plugin:updater|check")["ok"])
                result = self.install()
                self.assertIn("The update package's signature does not verify", result.get("error", ""))
                self.assertIn(text, result["error"])
                self.assertEqual(self.app_state(), before)


class UpdaterInstallTest(UpdaterCase):
    def test_installs_with_progress_and_restarts_into_the_new_executable(self):
        self.offer("0.2.0", self.package_bytes, sign(os.path.join(UPDATE_KEYDIR, "test.key"), self.package))
        self.assertEqual(self.invoke("plugin:updater|check")["value"]["version"], "0.2.0")
        result = self.install()
        self.assertNotIn("error", result)
        events = result["events"]
        self.assertEqual(events[0], {"event": "Started", "data": {"contentLength": len(self.package_bytes)}})
        self.assertEqual(events[-1], {"event": "Finished"})
        chunks = [e["data"]["chunkLength"] for e in events[1:-1]]
        self.assertTrue(all(e["event"] == "Progress" for e in events[1:-1]))
        self.assertEqual(sum(chunks), len(self.package_bytes))
        with open(self.binary, "rb") as f:
            self.assertEqual(f.read(), NEW_PROGRAM)
        self.assertEqual(sorted(os.listdir(self.app_dir)), ["tidewell"])

        try:  # the process becomes the new program, so the driver may lose the page mid-call
            self.session.script("window.__TW_IPC__.invoke('plugin:process|restart'); return null;")
        except WebDriverError:
            pass
        marker = os.path.join(self.app_dir, "restarted-with")
        for _ in range(200):
            if os.path.exists(marker) and os.path.getsize(marker):
                break
            time.sleep(0.05)
        with open(marker) as f:
            self.assertIn("--automation", f.read().split("\n"))


if __name__ == "__main__":
    unittest.main()
