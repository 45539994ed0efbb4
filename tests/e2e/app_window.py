"""The real program in a folder tree of its own, driven through WebKitWebDriver like a user:
elements found by their visible text, clicks and key presses, screenshots."""
import base64
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell"))
from webdriver import Driver, WebDriverError  # noqa: E402

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
ENTER = "\ue007"
SELECT_ALL = "\ue009a\ue009"  # Control down, "a", Control up


def required(name):
    value = os.environ.get(name)
    if not value:
        raise AssertionError(f"{name} is not set: run the end-to-end tests inside scripts/test-env")
    return value


def distinct_colours(path, box=None):
    """Number of distinct colours of a PNG, or of the box (x, y, width, height) of it."""
    crop = ["-crop", "{2}x{3}+{0}+{1}".format(*box), "+repage"] if box else []
    out = subprocess.run(["/usr/bin/convert", path, *crop, "-format", "%k", "info:"], capture_output=True,
                         text=True, check=True, timeout=60).stdout
    return int(out)


def literal(text):
    """An XPath string literal for any text."""
    if "'" not in text:
        return f"'{text}'"
    return "concat(" + ", \"'\", ".join(f"'{part}'" for part in text.split("'")) + ")"


class AppWindow:
    """One program with its own HOME and XDG folders; `extra_env` reaches its environment."""

    def __init__(self, binary, extra_env=None, prepare=None):
        self.tmp = tempfile.mkdtemp(prefix="tw-e2e-")
        env = {k: v for k, v in os.environ.items() if not k.startswith("AWS_")}
        for var in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            env[var] = os.path.join(self.tmp, var.lower())
            os.makedirs(env[var])
        env["AWS_EC2_METADATA_DISABLED"] = "true"
        env.update(extra_env or {})
        self.env = env
        if prepare:
            prepare(env)
        self.driver = None
        self.session = None
        self.driver = Driver(env)
        try:
            self.session = self.driver.session(binary)
            self.session.wait_for("window.__TW_IPC__", timeout=30)
        except BaseException:
            self.close()
            raise

    def close(self):
        if self.session:
            self.session.close()
        if self.driver:
            self.driver.stop()
        if os.environ.get("TW_E2E_KEEP"):
            print(f"kept {self.tmp}", file=sys.stderr)
        else:
            shutil.rmtree(self.tmp, ignore_errors=True)

    # Finding elements, always with a bounded wait.

    def find_all(self, xpath):
        found = self.session.call("POST", "/elements", {"using": "xpath", "value": xpath})
        return [e[ELEMENT] for e in found]

    def find(self, xpath, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            found = self.find_all(xpath)
            if found:
                return found[0]
            if time.monotonic() > deadline:
                raise TimeoutError(f"no element {xpath} on the page; it shows:\n{self.visible_text()[:3000]}")
            time.sleep(0.1)

    def wait_gone(self, xpath, timeout=20):
        deadline = time.monotonic() + timeout
        while self.find_all(xpath):
            if time.monotonic() > deadline:
                raise TimeoutError(f"{xpath} is still on the page")
            time.sleep(0.1)

    def button(self, text, timeout=20):
        """An enabled button whose visible text (blanks collapsed) is `text`, or whose title is."""
        xpath = f"//button[(normalize-space(.)={literal(text)} or @title={literal(text)}) and not(@disabled)]"
        return self.find(xpath, timeout)

    def field(self, label, tag="input", timeout=20):
        """The input (or select) inside the form label whose text starts with `label`."""
        return self.find(f"//label[starts-with(normalize-space(.), {literal(label)})]//{tag}", timeout)

    # Acting on them.

    def _element(self, element, tail="", method="POST", body=None):
        return self.session.call(method, f"/element/{element}{tail}", {} if body is None and method == "POST" else body)

    def click(self, element):
        # WebDriver scrolls a target only to the bottom edge, where the editor's sticky actions
        # row covers it; a user would scroll it further up.
        self.session.script("arguments[0].scrollIntoView({block: 'center'});", {ELEMENT: element})
        self._element(element, "/click")

    def press(self, text, timeout=20):
        self.click(self.button(text, timeout))

    def type_into(self, element, text, replace=False):
        self.click(element)
        keys = (SELECT_ALL if replace else "") + text
        self._element(element, "/value", body={"text": keys})

    def fill(self, label, text, replace=False):
        self.type_into(self.field(label), text, replace)

    def choose(self, label, value):
        self.click(self.find(f"//label[starts-with(normalize-space(.), {literal(label)})]//select"
                             f"/option[@value={literal(value)}]"))

    def value(self, element):
        return self._element(element, "/property/value", method="GET")

    def text(self, element):
        return self._element(element, "/text", method="GET")

    def visible_text(self):
        try:
            return self.session.script("return document.body.innerText;")
        except WebDriverError as e:
            return f"(page text unavailable: {e})"

    def screenshot(self, name, timeout=5):
        """Saves the window's picture once the fonts are in and both the sidebar and the main area
        are painted; under load the main area's layer can trail the DOM by a few hundred ms."""
        self.session.async_script(
            "await document.fonts.ready;"
            "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));")
        sidebar = int(self.session.script("return document.querySelector('.sidebar').getBoundingClientRect().width;"))
        boxes = {"sidebar": (0, 0, sidebar, 400), "main area": (sidebar + 1, 0, 600, 400)}
        path = os.path.join(self.tmp, name + ".png")
        deadline = time.monotonic() + timeout
        while True:
            png = base64.b64decode(self.session.call("GET", "/screenshot"))
            with open(path, "wb") as f:
                f.write(png)
            blank = [what for what, box in boxes.items() if distinct_colours(path, box) < 20]
            if not blank:
                return path, png
            if time.monotonic() > deadline:
                raise AssertionError(f"the {' and '.join(blank)} of {path} stayed blank, though the page holds:\n"
                                     + self.visible_text()[:2000])
            time.sleep(0.25)
