import os
import tempfile
import unittest

from harness import Harness


def fresh_env():
    root = tempfile.mkdtemp(prefix="tw-harness-")
    env = dict(os.environ)
    for var in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        env[var] = os.path.join(root, var.lower())
    return env


class CommandLayerTest(unittest.TestCase):
    def setUp(self):
        self.h = Harness(os.environ["TW_HARNESS"], fresh_env()).__enter__()

    def tearDown(self):
        self.assertEqual(self.h.close(), 0)

    def test_unknown_names_are_not_found(self):
        for name in ("Load_Data", "RUNNING_IMPORTS", "running_imports ", "nope", ""):
            with self.subTest(name=name):
                self.assertEqual(self.h.error(name), f"Command {name} not found")

    def test_registry_commands(self):
        self.assertEqual(self.h.call("running_imports"), [])
        self.assertIsNone(self.h.call("cancel_import", {"configId": "not-running", "extra": 1}))

    def test_binding_errors(self):
        cases = [
            ("start_import", {}, "invalid args `configId` for command `start_import`: "
                                 "command start_import missing required key configId"),
            ("delete_snapshot", {"configId": 7, "file": 3},
             "invalid args `configId` for command `delete_snapshot`: invalid type: integer `7`, expected a string"),
            ("list_buckets", {"profile": {"id": "p"}},
             "invalid args `profile` for command `list_buckets`: missing field `name`"),
            ("cancel_import", {}, "invalid args `configId` for command `cancel_import`: "
                                  "command cancel_import missing required key configId"),
            ("cancel_import", {"configId": 5}, "invalid args `configId` for command `cancel_import`: "
                                               "invalid type: integer `5`, expected a string"),
        ]
        for cmd, args, text in cases:
            with self.subTest(cmd=cmd, args=args):
                self.assertEqual(self.h.error(cmd, args), text)
        self.h.send("x", raw='{"id": "b", "cmd": "cancel_import", "bytes": "AAA="}')
        bytes_reply = self.h.reply("b")
        self.assertEqual(bytes_reply["err"], "invalid args `configId` for command `cancel_import`: command "
                         "cancel_import expected a value for key configId but the IPC call used a bytes payload")

    def test_every_call_is_answered_once(self):
        ids = [self.h.send("running_imports") for _ in range(2000)]
        for call_id in ids:
            self.assertEqual(self.h.reply(call_id)["ok"], [])


if __name__ == "__main__":
    unittest.main()
