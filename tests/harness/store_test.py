"""The data store as the page reaches it: secrets through save_data and load_data, the
settings file's corrupt-file texts, and no secret left in any file or in the harness output."""
import json
import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest
import uuid

from harness import Harness

SERVICE = "com.orvanta.tidewell"


def need(var):
    if var not in os.environ:
        raise AssertionError(f"{var} is not set: run the tests through scripts/test-env")
    return os.environ[var]


def keyring_lookup(account):
    """The item's value as another Secret Service client sees it; None when there is none."""
    r = subprocess.run(["secret-tool", "lookup", "service", SERVICE, "account", account],
                       capture_output=True, text=True)
    return r.stdout if r.returncode == 0 else None


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def files_under(*roots):
    for root in roots:
        for folder, _, names in os.walk(root):
            for name in names:
                path = os.path.join(folder, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    yield path


class StoreThroughHarness(unittest.TestCase):
    def setUp(self):
        need("DBUS_SESSION_BUS_ADDRESS")
        self.root = tempfile.mkdtemp(prefix="tw-store-harness-")
        self.tmp = os.path.join(self.root, "tmp")
        os.mkdir(self.tmp)
        env = dict(os.environ, TMPDIR=self.tmp)
        for var in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            env[var] = os.path.join(self.root, var.lower())
        self.config = os.path.join(env["XDG_CONFIG_HOME"], SERVICE)
        self.cache = os.path.join(env["XDG_CACHE_HOME"], SERVICE)
        self.h = Harness(need("TW_HARNESS"), env).__enter__()

    def tearDown(self):
        self.assertEqual(self.h.close(), 0)
        shutil.rmtree(self.root, ignore_errors=True)

    def test_secrets_live_only_in_the_keyring(self):
        port = int(need("TW_TEST_MYSQL_PORT"))
        password = need("TW_TEST_MYSQL_PASSWORD")
        tag = uuid.uuid4().hex
        k, k2, n, imp = (f"{what}-{tag}" for what in ("keys", "keys2", "named", "import"))
        secret, token, secret2 = f"SecretKey{tag}", f"SessionToken{tag}", f"OtherSecret{tag}"
        secrets = [secret, token, secret2, password]

        def keys_profile(pid, **fields):
            return dict({"id": pid, "name": pid, "region": "eu-west-1", "mode": "keys",
                         "accessKeyId": "AKIDEXAMPLE"}, **fields)

        conn = {"mysqlPath": "/usr/bin/mysql", "host": "127.0.0.1", "port": port, "user": "root"}
        data = {"awsProfiles": [keys_profile(k, secretAccessKey=secret, sessionToken=token),
                                keys_profile(k2, secretAccessKey=secret2),
                                {"id": n, "name": "n", "mode": "named", "profileName": "dev"}],
                "importConfigs": [{"id": imp, "name": "i", "awsProfileId": k, "bucket": "b",
                                   "mysql": dict(conn, password=password), "database": "shop"}]}
        self.assertIsNone(self.h.call("save_data", {"data": data}))

        data_json = os.path.join(self.config, "data.json")
        text = read_bytes(data_json).decode()
        for key in ("secretAccessKey", "sessionToken", "password"):
            self.assertNotIn(f'"{key}"', text)
        self.assertEqual(stat.S_IMODE(os.stat(data_json).st_mode), 0o600)
        self.assertEqual(keyring_lookup(f"aws:{k}:secret-access-key"), secret)
        self.assertEqual(keyring_lookup(f"aws:{k}:session-token"), token)
        self.assertEqual(keyring_lookup(f"mysql:{imp}:password"), password)

        # Markers: the key is left out where a value is stored, the empty text where none is.
        loaded = self.h.call("load_data")
        markers = [{key: p.get(key, "<stored>") for key in ("secretAccessKey", "sessionToken")}
                   for p in loaded["awsProfiles"]]
        self.assertEqual(markers, [{"secretAccessKey": "<stored>", "sessionToken": "<stored>"},
                                   {"secretAccessKey": "<stored>", "sessionToken": ""},
                                   {"secretAccessKey": "", "sessionToken": ""}])
        self.assertNotIn("password", loaded["importConfigs"][0]["mysql"])

        # The reply saved back, and null in its place, keep every item.
        loaded["awsProfiles"][0]["sessionToken"] = None
        self.assertIsNone(self.h.call("save_data", {"data": loaded}))
        self.assertEqual(keyring_lookup(f"aws:{k}:session-token"), token)
        self.assertEqual(keyring_lookup(f"mysql:{imp}:password"), password)

        export = os.path.join(self.tmp, "shared.json")
        self.assertIsNone(self.h.call("export_config", {"configId": imp, "path": export}))
        self.assertNotIn(b"AKIDEXAMPLE", read_bytes(export))
        # The stored password reaches the client run; its option file is gone afterwards.
        self.assertIsInstance(self.h.call("list_databases", {"conn": conn, "configId": imp}), list)
        self.assertEqual([f for f in os.listdir(self.tmp) if f.endswith(".cnf")], [])

        meta = {"key": "prod/d.sql.gz", "etag": "abc", "size": 4, "file": "d.sql.gz"}
        os.makedirs(os.path.join(self.cache, "downloads", imp))
        with open(os.path.join(self.cache, "downloads", imp, "d.sql.gz"), "w") as f:
            f.write("dump")
        with open(os.path.join(self.cache, "downloads", imp, "meta.json"), "w") as f:
            f.write(json.dumps(meta))
        self.assertEqual(self.h.call("cache_info", {"configId": imp}), meta)

        # k turns "named" with its secrets absent; k2 and the import leave.
        named = {"id": k, "name": k, "mode": "named"}
        self.assertIsNone(self.h.call("save_data", {"data": {"awsProfiles": [named, loaded["awsProfiles"][2]]}}))
        for account in (f"aws:{k}:secret-access-key", f"aws:{k}:session-token",
                        f"aws:{k2}:secret-access-key", f"mysql:{imp}:password"):
            self.assertIsNone(keyring_lookup(account), account)
        self.assertIsNone(self.h.call("save_data", {"data": {}}))

        self.assertEqual(self.h.close(), 0)
        output = "".join(self.h.output)
        self.assertIn('"ok":', output)  # the transcript is the real one
        for path in files_under(self.root):
            content = read_bytes(path)
            for s in secrets:
                for form in {s, json.dumps(s)[1:-1]}:
                    self.assertNotIn(form.encode(), content, f"a secret in {path}")
        for s in secrets:
            for form in {s, json.dumps(s)[1:-1]}:
                self.assertNotIn(form, output, "a secret in the harness output")

    def test_corrupt_settings_file_blocks_load_and_save_until_removed(self):
        data_json = os.path.join(self.config, "data.json")
        cases = [
            ("zero bytes", "", "EOF while parsing a value"),
            ("repeated id", '{"awsProfiles":[{"id":"a",\n"id":"b","name":"n","mode":"named"}]}',
             "duplicate field `id`"),
            ("port 70000", '{"importConfigs":[{"id":"i","name":"n","awsProfileId":"a","bucket":"b",'
                           '"database":"d","mysql":{"mysqlPath":"m","host":"h","port":70000,"user":"u"}}]}',
             "invalid value: integer `70000`, expected u16"),
        ]
        self.assertEqual(self.h.call("load_data"), {"awsProfiles": [], "importConfigs": []})
        for what, text, reader in cases:
            with self.subTest(what):
                with open(data_json, "w") as f:
                    f.write(text)
                shape = re.compile(rf"^Corrupt file {re.escape(data_json)}: {re.escape(reader)}.* "
                                   r"at line \d+ column \d+$")
                self.assertRegex(self.h.error("load_data"), shape)
                self.assertRegex(self.h.error("save_data", {"data": {"awsProfiles": [{"id": "a", "name": "n", "mode": "named"}]}}),
                                 shape)
                self.assertEqual(read_bytes(data_json).decode(), text)
                os.remove(data_json)
                self.assertIsNone(self.h.call("save_data", {"data": {}}))
                self.assertEqual(self.h.call("load_data"), {"awsProfiles": [], "importConfigs": []})
                os.remove(data_json)


if __name__ == "__main__":
    unittest.main()
