"""The first screen of a fresh install, in the light and the dark scheme, as pictures too."""
import os
import subprocess
import unittest

from app_window import AppWindow, required

BINARY = required("TW_SHELL_BINARY")


def prefer_dark(env):
    folder = os.path.join(env["XDG_CONFIG_HOME"], "gtk-3.0")
    os.makedirs(folder)
    with open(os.path.join(folder, "settings.ini"), "w") as f:
        f.write("[Settings]\ngtk-application-prefer-dark-theme=1\n")


def brightness(path):
    """Mean brightness of a PNG, 0 to 1."""
    return float(subprocess.run(["/usr/bin/identify", "-format", "%[fx:mean]", path], capture_output=True,
                                text=True, check=True, timeout=60).stdout)


class FirstScreenTest(unittest.TestCase):
    def test_fresh_install_opens_on_the_profiles_page_in_either_scheme(self):
        mean = {}
        for scheme, prepare in (("light", None), ("dark", prefer_dark)):
            with self.subTest(scheme=scheme):
                app = AppWindow(BINARY, prepare=prepare)
                try:
                    # Without a profile the first choice after loading is the profiles page.
                    app.find("//h1[normalize-space(.)='AWS profiles']")
                    app.find("//*[contains(@class,'empty-card') and starts-with(normalize-space(.), 'No profiles yet.')]")
                    app.find("//*[@class='side-sub' and normalize-space(.)='0 configured']")
                    app.find("//*[@class='side-note' and normalize-space(.)="
                             "'Add an AWS profile first, or import a shared config file.']")
                    self.assertEqual(app.find_all("//button[@title='New import' and not(@disabled)]"), [])
                    self.assertEqual(app.find_all("//*[contains(@class,'banner') and contains(@class,'error')]"), [])
                    self.assertGreater(app.session.script("return document.getElementById('root').childElementCount;"), 0)
                    self.assertEqual(app.session.script(
                        "return matchMedia('(prefers-color-scheme: dark)').matches;"), scheme == "dark")

                    path, png = app.screenshot(f"first-screen-{scheme}")  # checks that it is painted
                    self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
                    mean[scheme] = brightness(path)
                finally:
                    app.close()
        if len(mean) == 2:
            self.assertLess(mean["dark"], mean["light"] - 0.2, mean)


if __name__ == "__main__":
    unittest.main()
