"""A user's whole way through the real window: add an access-key profile on the profiles page,
create and configure an import in the editor, save, run it against the S3 server and MariaDB,
and cancel one mid-load."""
import os
import unittest

from app_window import ENTER, AppWindow, required
from dumps import WORLD_ROWS, filler_dump, world_dump
from servers import S3, MariaDB, unique_name

BINARY = required("TW_SHELL_BINARY")
PROFILE = "Local S3"
PREFIX = "e2e/"


class ImportFlowCase(unittest.TestCase):
    def setUp(self):
        self.db = MariaDB()
        endpoint = required("TW_TEST_S3_ENDPOINT")
        self.database = unique_name("tw_e2e")
        self.addCleanup(self.db.drop, self.database)
        self.app = AppWindow(BINARY, extra_env={"AWS_ENDPOINT_URL_S3": endpoint})
        self.addCleanup(self.app.close)
        self.s3 = S3(endpoint, home=os.path.join(self.app.tmp, "aws-cli-home"))

    def seed(self, dump):
        key = PREFIX + os.path.basename(dump)
        return self.s3.bucket_with({key: dump}), key

    def add_profile(self):
        app = self.app
        app.press("Add profile")
        app.fill("Display name", PROFILE)
        app.press("Access keys")
        app.fill("Access key ID", "S3RVER")
        app.fill("Secret access key", "S3RVER")
        app.press("Save profile")
        # The reloaded record says the secret went to the keychain.
        card = app.find(f"//div[contains(@class,'card')][.//div[normalize-space(.)={PROFILE!r}]]"
                        "[.//*[contains(@class,'keychain-tag') and normalize-space(.)='Keychain']]")
        self.assertIn("Access key S3RVER", app.text(card))
        app.find("//*[@class='side-sub' and normalize-space(.)='1 configured']")

    def configure_import(self, bucket, name):
        app = self.app
        app.press("New import")
        app.find("//h2[normalize-space(.)='General']")  # a new import opens on the Configure tab
        app.fill("Name", name, replace=True)
        self.assertNotEqual(app.value(app.field("AWS profile", tag="select")), "", "the first profile is not chosen")
        app.choose("Bucket", bucket)
        app.fill("Path", PREFIX + ENTER)
        # The folder browser lists the dump under the typed path.
        app.find("//*[contains(@class,'s3-browser')]//*[contains(@class,'latest')]")
        client = app.field("mysql client binary")
        self.assertTrue(app.value(client).endswith("/mysql"), "client detection left the path empty")
        app.fill("Port", str(self.db.port), replace=True)
        app.fill("Password", self.db.password)
        app.fill("Database to replace", self.database)
        app.press("Save")

    def start_import(self, key):
        app = self.app
        latest = app.find("//*[contains(@class,'latest-key')]", timeout=30)  # saved fully configured: Run tab
        self.assertEqual(app.text(latest), key)
        app.press("Import latest")
        app.find(f"//*[contains(@class,'confirm')][.//b[normalize-space(.)={self.database!r}]]")
        app.press("Yes, wipe & import")

    def status_line(self, stage, timeout):
        return self.app.text(self.app.find(f"//*[contains(@class,'status-line') and contains(@class,'{stage}')]",
                                           timeout=timeout))

    def step_looks(self):
        return self.app.session.script(
            "return [...document.querySelectorAll('li.step')].map(s =>"
            " [s.querySelector('.step-label').textContent, s.className.replace('step', '').trim()]);")

    def sidebar_dot(self):
        return self.app.session.script(
            "return document.querySelector('.side-item.selected .dot').className;")


class ImportToDoneTest(ImportFlowCase):
    def test_profile_then_import_then_run_loads_the_tables(self):
        bucket, key = self.seed(world_dump(self.app.tmp))
        self.add_profile()
        self.configure_import(bucket, "World")
        self.start_import(key)

        self.assertTrue(self.status_line("done", timeout=120).startswith(f"Imported {key} in "))
        self.assertEqual(self.step_looks(), [[label, "done"] for label in
                                             ("Find latest", "Download", "Snapshot", "Wipe", "Import", "Done")])
        self.app.find("//div[starts-with(normalize-space(.), 'Last run succeeded')]")
        self.app.find("//button[normalize-space(.)='Import latest' and not(@disabled)]")
        self.assertEqual(self.sidebar_dot(), "dot ok")
        self.app.screenshot("run-done")
        self.assertEqual(self.db.row_counts(self.database), WORLD_ROWS)


class CancelTest(ImportFlowCase):
    ROWS = 600_000  # about 130 MB of SQL: several seconds of loading

    def test_cancel_while_loading_ends_in_the_cancelled_state(self):
        bucket, key = self.seed(filler_dump(self.app.tmp, self.ROWS))
        self.add_profile()
        self.configure_import(bucket, "Filler")
        self.start_import(key)

        self.status_line("import", timeout=120)
        self.app.press("Cancel")
        self.assertEqual(self.status_line("cancelled", timeout=60), "Import cancelled")
        looks = dict(self.step_looks())
        self.assertEqual(looks["Import"], "failed")
        self.assertEqual(looks["Wipe"], "done")
        self.assertEqual(looks["Done"], "")
        self.app.find("//div[starts-with(normalize-space(.), 'Last run failed')]"
                      "[following-sibling::div[normalize-space(.)='Import cancelled']]")
        self.app.find("//button[normalize-space(.)='Import latest' and not(@disabled)]")
        self.assertEqual(self.sidebar_dot(), "dot fail")
        self.app.screenshot("run-cancelled")
        # The client was stopped: the rest of the dump never arrived.
        self.assertLess(self.db.row_counts(self.database).get("filler", 0), self.ROWS)


if __name__ == "__main__":
    unittest.main()
