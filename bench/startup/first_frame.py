"""Starts the program six times with --report-first-frame and prints the median time from
start to its first painted frame over the last five (warm) starts."""
import statistics
import subprocess
import sys
import time

LIMIT = 1.0
binary = sys.argv[1]
times = []
for _ in range(6):
    t0 = time.monotonic()
    proc = subprocess.Popen([binary, "--report-first-frame"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    try:
        line = proc.stdout.readline()
        elapsed = time.monotonic() - t0
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        raise SystemExit("the program did not exit after its first frame")
    if line.strip() != "first-frame content":
        raise SystemExit(f"no first frame with content (got {line.strip()!r})")
    times.append(elapsed)
warm = times[1:]
median = statistics.median(warm)
print(f"first frame: cold {times[0]:.3f} s; warm {', '.join(f'{t:.3f}' for t in warm)} s")
print(f"first frame, median of 5 warm starts: {median:.3f} s (limit {LIMIT:.1f} s) "
      f"{'ok' if median <= LIMIT else 'TOO SLOW'}")
sys.exit(0 if median <= LIMIT else 1)
