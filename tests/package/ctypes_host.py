#!/usr/bin/env python3
"""Python loads libtonekit through ctypes, checks a name, plays a note (the
library starts on that first call) and keeps its own Ctrl-C: a SIGINT
afterwards is still Python's KeyboardInterrupt.
Usage: ctypes_host.py <path of libtonekit.so>"""
import ctypes
import os
import signal
import sys

library = ctypes.CDLL(sys.argv[1])
library.tonekit_version.restype = ctypes.c_char_p
library.tonekit_note_frequency.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_uint16)]
library.tonekit_set_tempo.argtypes = [ctypes.c_int16]
library.tonekit_tempo.restype = ctypes.c_int16
library.tonekit_play_note.argtypes = [ctypes.c_char_p, ctypes.c_double]

frequency_hz = ctypes.c_uint16()
assert library.tonekit_note_frequency(b"e+1", ctypes.byref(frequency_hz)) == 0
assert frequency_hz.value == 660, frequency_hz.value
assert library.tonekit_note_frequency(b"C4", None) == 1

library.tonekit_set_tempo(120)
assert library.tonekit_tempo() == 120
library.tonekit_play_note(b"e+1", 0.125)  # 250 ms

assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
for number in (signal.SIGTERM, signal.SIGTSTP, signal.SIGWINCH, signal.SIGCONT):
    assert signal.getsignal(number) is signal.SIG_DFL, number
try:
    os.kill(os.getpid(), signal.SIGINT)
    sys.exit("ctypes_host: no KeyboardInterrupt")
except KeyboardInterrupt:
    pass
print("ctypes_host: version", library.tonekit_version().decode())
