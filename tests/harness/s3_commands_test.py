"""The four AWS commands as the page calls them, against the S3 test server (which checks
signatures) and the STS stub: replies in their JSON forms, both forms of error text, secrets
filled from the keyring and never shown."""
import hashlib
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.parse
import uuid

from harness import Harness

SERVICE = "com.orvanta.tidewell"
STUB = os.path.join(os.path.dirname(__file__), "..", "stubs", "aws_stub.py")
TIME_TEXT = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,6})?Z")
# Description, each cause after ": ", then the detailed rendering in parentheses.
SECOND_FORM = re.compile(r"[^:()]+(: [^()]+)+ \(.+\)")


def need(var):
    if var not in os.environ:
        raise AssertionError(f"{var} is not set: run the tests through scripts/test-env")
    return os.environ[var]


def s3_put(path, body=b""):
    """A path-style PUT to the test server (bucket or object) that curl signs, independent of our client."""
    url = need("TW_TEST_S3_ENDPOINT") + urllib.parse.quote(path, safe="/-_.~")
    subprocess.run(["/usr/bin/curl", "-sS", "-f", "--noproxy", "*", "-o", "/dev/null", "-X", "PUT",
                    "-H", "x-amz-content-sha256: UNSIGNED-PAYLOAD", "--aws-sigv4", "aws:amz:us-east-1:s3",
                    "--user", "S3RVER:S3RVER", "--data-binary", "@-", url], input=body, check=True, timeout=30)


def free_port():
    """A loopback port on which a server just stopped listening."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        s.listen()
        return s.getsockname()[1]


class StsStub:
    def __init__(self, folder):
        port_file = os.path.join(folder, "sts-port")
        self.proc = subprocess.Popen(["/usr/bin/python3", STUB, "--port-file", port_file], stdout=subprocess.DEVNULL)
        for _ in range(600):
            if os.path.exists(port_file):
                break
            time.sleep(0.05)
        else:
            self.stop()
            raise AssertionError("the STS stub did not start")
        with open(port_file) as f:
            self.url = f"http://127.0.0.1:{f.read().strip()}"

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


def profile(secret="S3RVER", **extra):
    p = {"id": str(uuid.uuid4()), "name": "test", "region": "us-east-1", "mode": "keys", "accessKeyId": "S3RVER"}
    if secret is not None:
        p["secretAccessKey"] = secret
    p.update(extra)
    return p


class AwsCommandsThroughHarness(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        need("DBUS_SESSION_BUS_ADDRESS")
        tag = uuid.uuid4().hex[:8]
        cls.order_base = f"tw-order-{tag}"
        cls.order = [cls.order_base + s for s in ("a", "-b", "0", ".b", "-a")]
        for name in cls.order:
            s3_put(f"/{name}")
        cls.bucket = f"tw-harness-{tag}"
        s3_put(f"/{cls.bucket}")
        for key in ("dumps/", "dumps/a.sql", "dumps/2024/b.zip", "dumps.sql", "top/x.gz"):
            s3_put(f"/{cls.bucket}/{key}", b"x")
        time.sleep(1.1)  # the server's times are whole milliseconds; keep the newest clearly newest
        for key, body in (("dumps/2024/NEWEST.SQL", b"newest"), ("dumps/c.txt", b"c"), ("readme.txt", b"r")):
            s3_put(f"/{cls.bucket}/{key}", body)

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tw-aws-harness-")
        self.sts = None

    def tearDown(self):
        if self.sts:
            self.sts.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def harness(self, s3=None, sts=None):
        env = {k: v for k, v in os.environ.items() if not k.startswith("AWS_")}
        home = os.path.join(self.root, "home")
        os.makedirs(home, exist_ok=True)
        env.update(HOME=home, AWS_CONFIG_FILE=os.path.join(home, "no-config"),
                   AWS_SHARED_CREDENTIALS_FILE=os.path.join(home, "no-credentials"),
                   AWS_EC2_METADATA_DISABLED="true", AWS_ENDPOINT_URL_S3=s3 or need("TW_TEST_S3_ENDPOINT"))
        if sts:
            env["AWS_ENDPOINT_URL_STS"] = sts
        for var in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            env[var] = os.path.join(self.root, var.lower())
        h = Harness(need("TW_HARNESS"), env).__enter__()
        self.addCleanup(lambda: self.assertEqual(h.close(), 0))
        return h

    def args(self, p, prefix):
        return {"profile": p, "bucket": self.bucket, "prefix": prefix}

    def test_list_buckets_in_byte_order(self):
        names = self.harness().call("list_buckets", {"profile": profile()})
        self.assertEqual([n for n in names if n.startswith(self.order_base)],
                         [self.order_base + s for s in ("-a", "-b", ".b", "0", "a")])
        self.assertEqual(names, sorted(names, key=lambda n: n.encode()))
        self.assertIn(self.bucket, names)

    def test_find_latest_newest_dump_or_null(self):
        h = self.harness()
        for prefix in ("", "dumps/", "dumps/2024"):
            with self.subTest(prefix=prefix):
                latest = h.call("find_latest", self.args(profile(), prefix))
                self.assertEqual(list(latest), ["key", "size", "lastModified", "etag"])
                self.assertEqual(latest["key"], "dumps/2024/NEWEST.SQL")
                self.assertEqual(latest["size"], 6)
                self.assertEqual(latest["etag"], hashlib.md5(b"newest").hexdigest())
                self.assertRegex(latest["lastModified"], TIME_TEXT)
        for prefix in ("readme", "top/y", "nothing/"):
            with self.subTest(prefix=prefix):
                self.assertIsNone(h.call("find_latest", self.args(profile(), prefix)))

    def test_list_s3_folder_with_and_without_slash(self):
        h = self.harness()
        cases = [
            ("dumps/", ["dumps/2024/"], ["dumps/c.txt", "dumps/a.sql"]),  # the folder object itself is left out
            ("dumps", ["dumps/"], ["dumps.sql"]),
            ("", ["dumps/", "top/"], ["readme.txt", "dumps.sql"]),
        ]
        for prefix, folders, files in cases:
            with self.subTest(prefix=prefix):
                listing = h.call("list_s3_folder", self.args(profile(), prefix))
                self.assertEqual(list(listing), ["folders", "files"])
                self.assertEqual(listing["folders"], folders)
                self.assertEqual([f["key"] for f in listing["files"]], files)
                for f in listing["files"]:
                    self.assertEqual(list(f), ["key", "size", "lastModified", "etag"])

    def test_absent_secret_is_taken_from_the_keyring(self):
        stored = profile(secret=None)
        subprocess.run(["secret-tool", "store", "--label", "t", "service", SERVICE, "account",
                        f"aws:{stored['id']}:secret-access-key"], input="S3RVER", text=True, check=True)
        self.sts = StsStub(self.root)
        h = self.harness(sts=self.sts.url)
        self.assertIn(self.bucket, h.call("list_buckets", {"profile": stored}))
        self.assertEqual(h.call("find_latest", self.args(stored, "dumps/"))["key"], "dumps/2024/NEWEST.SQL")
        self.assertEqual(h.call("list_s3_folder", self.args(stored, "dumps"))["files"][0]["key"], "dumps.sql")
        verified = h.call("verify_aws_profile", {"profile": stored})
        self.assertEqual(list(verified), ["arn", "account", "buckets", "bucketsError"])
        self.assertEqual(verified["arn"], "arn:aws:iam::123456789012:user/S3RVER")
        self.assertEqual(verified["account"], "123456789012")
        self.assertIn(self.bucket, verified["buckets"])
        self.assertIsNone(verified["bucketsError"])
        # Nothing stored for this id: the empty secret signs, and the server refuses it.
        err = h.error("list_buckets", {"profile": profile(secret=None)})
        self.assertTrue(err.startswith("SignatureDoesNotMatch: "), err)

    def test_wrong_secret_reads_as_code_and_message(self):
        secret = f"wrong-{uuid.uuid4().hex}"
        self.sts = StsStub(self.root)
        h = self.harness(sts=self.sts.url)
        calls = [("list_buckets", {"profile": profile(secret)}),
                 ("find_latest", self.args(profile(secret), "")),
                 ("list_s3_folder", self.args(profile(secret), "dumps/")),
                 ("verify_aws_profile", {"profile": profile(secret)})]
        for cmd, args in calls:
            with self.subTest(cmd=cmd):
                err = h.error(cmd, args)
                self.assertRegex(err, r"^SignatureDoesNotMatch: \S.*")
        h.close()
        self.assertFalse([line for line in h.output if secret in line])

    def test_stopped_servers_give_the_clients_description(self):
        stopped = StsStub(self.root)
        stopped.stop()
        h = self.harness(s3=f"http://127.0.0.1:{free_port()}", sts=stopped.url)
        calls = [("list_buckets", {"profile": profile()}),
                 ("find_latest", self.args(profile(), "")),  # the region probes fail silently first
                 ("list_s3_folder", self.args(profile(), "")),
                 ("verify_aws_profile", {"profile": profile()})]
        for cmd, args in calls:
            with self.subTest(cmd=cmd):
                err = h.error(cmd, args)
                self.assertTrue(SECOND_FORM.fullmatch(err), err)
                self.assertIn("Couldn't connect to server", err)


if __name__ == "__main__":
    unittest.main()
