import glob
import os
import subprocess
import tempfile
import unittest

from harness import Harness


def server():
    for var in ("TW_TEST_MYSQL_PORT", "TW_TEST_MYSQL_PASSWORD", "TW_TEST_MYSQL_SOCKET"):
        if var not in os.environ:
            raise AssertionError(f"{var} is not set: run the tests through scripts/test-env")
    return int(os.environ["TW_TEST_MYSQL_PORT"]), os.environ["TW_TEST_MYSQL_PASSWORD"]


def admin_sql(sql):
    port, password = server()
    return subprocess.run(["/usr/bin/mysql", "--no-defaults", "--protocol=TCP", "-h127.0.0.1", f"-P{port}",
                           "-uroot", f"-p{password}", "-N", "-B", "-e", sql],
                          check=True, capture_output=True, text=True).stdout


class MysqlCommandsThroughHarness(unittest.TestCase):
    def setUp(self):
        self.port, self.password = server()
        root = tempfile.mkdtemp(prefix="tw-mysql-harness-")
        self.tmp = os.path.join(root, "tmp")
        os.mkdir(self.tmp)
        env = dict(os.environ, TMPDIR=self.tmp)
        for var in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            env[var] = os.path.join(root, var.lower())
        self.h = Harness(os.environ["TW_HARNESS"], env).__enter__()
        self.config_id = f"mysql-harness-{os.getpid()}"
        self.db = f"tw_harness_{os.getpid()}"
        admin_sql(f"CREATE DATABASE `{self.db}`")
        # The password reaches the credential store the way the page saves it.
        self.h.call("save_data", {"data": {"awsProfiles": [], "importConfigs": [{
            "id": self.config_id, "name": "harness", "awsProfileId": "none", "bucket": "b",
            "mysql": self.conn(password=self.password), "database": self.db}]}})

    def tearDown(self):
        self.h.call("save_data", {"data": {"awsProfiles": [], "importConfigs": []}})  # removes the item
        admin_sql(f"DROP DATABASE IF EXISTS `{self.db}`")
        self.assertEqual(self.h.close(), 0)
        self.assertEqual(glob.glob(os.path.join(self.tmp, "tidewell-*.cnf")), [])

    def conn(self, **extra):
        return dict({"mysqlPath": "/usr/bin/mysql", "host": "127.0.0.1", "port": self.port, "user": "root"}, **extra)

    def test_list_databases(self):
        names = self.h.call("list_databases", {"conn": self.conn(), "configId": self.config_id})
        self.assertIn(self.db, names)
        for system in ("information_schema", "performance_schema", "mysql", "sys"):
            self.assertNotIn(system, names)

        err = self.h.error("list_databases", {"conn": self.conn(password="wrong"), "configId": self.config_id})
        self.assertRegex(err, r"^ERROR 1045 \(28000\): Access denied for user 'root'.*\(using password: YES\)$")

        err = self.h.error("list_databases", {"conn": self.conn(), "configId": "mysql-harness-nothing-stored"})
        self.assertTrue(err.endswith("(using password: NO)"), err)

        err = self.h.error("list_databases", {"conn": {"host": "h"}, "configId": self.config_id})
        self.assertEqual(err, "invalid args `conn` for command `list_databases`: missing field `mysqlPath`")

    def test_run_post_sql(self):
        args = {"conn": self.conn(), "configId": self.config_id, "database": self.db,
                "sql": "CREATE TABLE t (n INT);\nINSERT INTO t VALUES (20), (22);"}
        self.assertIsNone(self.h.call("run_post_sql", args))
        self.assertEqual(admin_sql(f"SELECT SUM(n) FROM `{self.db}`.t"), "42\n")
        self.assertIsNone(self.h.call("run_post_sql", dict(args, sql="")))

        err = self.h.error("run_post_sql", dict(args, conn=self.conn(mysqlPath="/nonexistent/mysql")))
        self.assertEqual(err, "Failed to run /nonexistent/mysql: No such file or directory")

    def test_detect_mysql(self):
        found = self.h.call("detect_mysql")
        self.assertIn("/usr/bin/mysql", found)
        self.assertEqual(found, sorted(set(found)))


if __name__ == "__main__":
    unittest.main()
