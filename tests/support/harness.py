"""Drives build/tidewell-harness exactly as the page drives the command layer.

    with Harness(binary) as h:
        h.call("running_imports")            -> the reply value (raises CommandError on "err")
        h.wait_event("history-changed")      -> payload of the first such event not yet taken
        h.events                             -> every event seen so far, in order
        h.output                             -> every line it wrote (standard output and error)
"""
import json
import os
import queue
import subprocess
import sys
import threading
import time


class CommandError(Exception):
    pass


class Harness:
    def __init__(self, binary, env=None):
        self.binary = binary
        self.env = dict(os.environ if env is None else env)
        self.events = []
        self.output = []
        self._replies = {}
        self._cond = threading.Condition()
        self._next_id = 0
        self._taken = 0

    def __enter__(self):
        self.proc = subprocess.Popen([self.binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=self.env, text=True, bufsize=1)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._err_reader = threading.Thread(target=self._read_stderr, daemon=True)
        self._err_reader.start()
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self, timeout=300):
        if self.proc.stdin and not self.proc.stdin.closed:
            self.proc.stdin.close()
        rc = self.proc.wait(timeout=timeout)
        self._reader.join(timeout=10)
        self._err_reader.join(timeout=10)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return rc

    def _read(self):
        for line in self.proc.stdout:
            msg = json.loads(line)
            with self._cond:
                self.output.append(line)
                if "event" in msg:
                    self.events.append((msg["event"], msg["payload"]))
                else:
                    self._replies[msg["id"]] = msg
                self._cond.notify_all()

    def _read_stderr(self):
        # Kept for the test and passed on, so a failing run still shows it.
        for line in self.proc.stderr:
            with self._cond:
                self.output.append(line)
            sys.stderr.write(line)

    def send(self, cmd, args=None, raw=None):
        """Sends one call and returns its id without waiting."""
        self._next_id += 1
        req = {"id": self._next_id, "cmd": cmd}
        if args is not None:
            req["args"] = args
        line = raw if raw is not None else json.dumps(req)
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self._next_id

    def reply(self, call_id, timeout=120):
        deadline = time.monotonic() + timeout
        with self._cond:
            while call_id not in self._replies:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no reply to call {call_id}")
                self._cond.wait(left)
            return self._replies.pop(call_id)

    def call(self, cmd, args=None, timeout=120):
        msg = self.reply(self.send(cmd, args), timeout)
        if "err" in msg:
            raise CommandError(msg["err"])
        return msg["ok"]

    def error(self, cmd, args=None, timeout=120):
        msg = self.reply(self.send(cmd, args), timeout)
        if "err" not in msg:
            raise AssertionError(f"{cmd} answered {msg.get('ok')!r}, expected an error")
        return msg["err"]

    def wait_event(self, name, timeout=300, where=lambda payload: True):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for i, (ev, payload) in enumerate(self.events):
                    if ev == name and where(payload) and i >= self._taken:
                        self._taken = i + 1
                        return payload
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no event {name}")
                self._cond.wait(left)
