# Measures tonekit piano on a pty of its own that answers as a terminal with
# the keyboard protocol: the time from a key report written to the status
# row showing its note (the speaker is set in the same pass, just before
# the row is drawn), and the CPU used while idle. Measures, asserts nothing.
#   python3 bench/piano_latency.py build/tonekit
import os, pty, select, time, statistics, sys
binary = sys.argv[1]
pid, fd = pty.fork()
if pid == 0:
    os.execve(binary, [binary, "piano"], {"TERM": "xterm-256color", "COLORTERM": "truecolor", "LANG": "C.UTF-8",
              "SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": "/dev/null", "PATH": "/usr/bin:/bin"})
buf = b""
def read_until(token, timeout=5):
    global buf
    end = time.monotonic() + timeout
    while token not in buf:
        r, _, _ = select.select([fd], [], [], max(0, end - time.monotonic()))
        if not r: raise SystemExit("timeout waiting for %r" % token)
        buf += os.read(fd, 65536)
    i = buf.index(token) + len(token)
    buf = buf[i:]
read_until(b"\x1b[?u\x1b[c")
os.write(fd, b"\x1b[?0u\x1b[?62;22c")
read_until(b"key releases reported")
times = []
for i in range(50):
    t0 = time.monotonic()
    os.write(fd, b"\x1b[122;1:1u")
    read_until(b"c  262")
    times.append((time.monotonic() - t0) * 1000)
    os.write(fd, b"\x1b[122;1:3u")
    time.sleep(0.05)
    while select.select([fd], [], [], 0)[0]: os.read(fd, 65536)
    buf = b""
def cpu_ticks():
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])
t0, c0 = time.monotonic(), cpu_ticks()
end = t0 + 5
while time.monotonic() < end:  # idle: nothing typed, the output drained
    if select.select([fd], [], [], 0.1)[0]: os.read(fd, 65536)
idle = (cpu_ticks() - c0) / os.sysconf("SC_CLK_TCK") / (time.monotonic() - t0) * 100
os.write(fd, b"\x1b[27u")
os.waitpid(pid, 0)
times.sort()
print("CPU idle at the main loop, 5 s: %.1f %% of one core" % idle)
print("key report to status row, ms: median %.2f, p90 %.2f, max %.2f (n=%d)" % (statistics.median(times), times[int(len(times)*0.9)], times[-1], len(times)))
