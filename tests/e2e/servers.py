"""The test servers as the tests see them: the S3 server seeded through the AWS CLI, and
MariaDB asked through the mysql client."""
import itertools
import os
import subprocess

from app_window import required

_names = itertools.count()


def unique_name(stem):
    """A bucket or database name of its own for each use, also across parallel test processes."""
    return f"{stem}_{os.getpid()}_{next(_names)}"


class S3:
    def __init__(self, endpoint, home):
        self.endpoint = endpoint
        self.home = home  # the CLI caches credentials under HOME
        os.makedirs(home, exist_ok=True)

    def aws(self, *args):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("AWS_") and k.lower() not in ("http_proxy", "https_proxy", "all_proxy")}
        env.update(HOME=self.home, AWS_ACCESS_KEY_ID="S3RVER", AWS_SECRET_ACCESS_KEY="S3RVER",
                   AWS_DEFAULT_REGION="us-east-1", AWS_EC2_METADATA_DISABLED="true")
        r = subprocess.run(["/usr/bin/aws", "--endpoint-url", self.endpoint, *args], env=env,
                           capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            raise AssertionError(f"aws {' '.join(args)} failed: {r.stderr}")
        return r.stdout

    def bucket_with(self, objects):
        """A new bucket holding {key: local file}, each put with a single PUT."""
        bucket = unique_name("tw-e2e").replace("_", "-")
        self.aws("s3api", "create-bucket", "--bucket", bucket)
        for key, path in objects.items():
            self.aws("s3api", "put-object", "--bucket", bucket, "--key", key, "--body", path)
        return bucket


class MariaDB:
    def __init__(self):
        self.port = int(required("TW_TEST_MYSQL_PORT"))
        self.password = required("TW_TEST_MYSQL_PASSWORD")

    def query(self, sql):
        """Rows of tab-separated columns."""
        env = dict(os.environ, MYSQL_PWD=self.password)
        r = subprocess.run(["/usr/bin/mysql", "--no-defaults", "--protocol=TCP", "-h127.0.0.1", f"-P{self.port}",
                            "-uroot", "--batch", "--skip-column-names", "-e", sql],
                           env=env, capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise AssertionError(f"mysql failed on {sql!r}: {r.stderr}")
        return [line.split("\t") for line in r.stdout.splitlines()]

    def row_counts(self, database):
        """{table: rows} of a database, counted exactly."""
        tables = [row[0] for row in self.query(
            f"SELECT table_name FROM information_schema.tables WHERE table_schema = '{database}'")]
        return {t: int(self.query(f"SELECT COUNT(*) FROM `{database}`.`{t}`")[0][0]) for t in tables}

    def drop(self, database):
        self.query(f"DROP DATABASE IF EXISTS `{database}`")
