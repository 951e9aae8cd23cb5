#!/usr/bin/env python3
"""Writes COUNT files of mixed text and binary data, about TOTAL bytes in all, into FOLDER.

Text files are word lines; binary files mix random bytes with structured records (coordinates,
counters and zero padding as drawing and image files have). Sizes spread from a few KB to a few MB.
Fixed seed, so every run makes the same files."""
import os
import random
import struct
import sys

folder, count, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(20261216)
os.makedirs(folder, exist_ok=True)

words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 11))) for _ in range(3000)]
lines = []
size = 0
while size < 16 << 20:
    line = " ".join(rng.choice(words) for _ in range(rng.randint(4, 14)))
    line += " %d.%02d\r\n" % (rng.randint(0, 99999), rng.randint(0, 99))
    lines.append(line)
    size += len(line)
text_pool = "".join(lines).encode()

chunks = []
size = 0
while size < 16 << 20:
    kind = rng.random()
    if kind < 0.35:
        chunk = rng.randbytes(rng.randint(1024, 65536))                 # compressed or encrypted parts
    elif kind < 0.8:
        x, y = rng.random() * 1e5, rng.random() * 1e5
        recs = []
        for i in range(rng.randint(64, 2048)):                       # element-like records
            x += rng.random() * 10
            y += rng.random() * 10
            recs.append(struct.pack("<HHIdd", 17, 0x4000 | (i & 0xFF), i, x, y))
        chunk = b"".join(recs)
    else:
        chunk = bytes(rng.randint(256, 32768))                       # padding
    chunks.append(chunk)
    size += len(chunk)
binary_pool = b"".join(chunks)

# Log-normal sizes scaled to the total.
raw = [rng.lognormvariate(0, 1.2) for _ in range(count)]
scale = total / sum(raw)
for i, r in enumerate(raw):
    n = max(1, int(r * scale))
    text = i % 5 < 3
    pool = text_pool if text else binary_pool
    name = os.path.join(folder, "f%04d.%s" % (i, "txt" if text else "bin"))
    with open(name, "wb") as f:
        while n > 0:
            start = rng.randrange(len(pool))
            part = pool[start:start + n]
            f.write(part)
            n -= len(part)
