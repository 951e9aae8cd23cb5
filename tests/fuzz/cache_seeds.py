#!/usr/bin/env python3
"""Writes the inflated element caches of design files as fuzz seeds.

usage: cache_seeds.py OUT_FOLDER DESIGN_FOLDER...
Every *.dgn of the design folders (a missing folder is passed over) is opened as a compound file;
the first zlib stream of each of its streams is inflated and written as OUT_FOLDER/cacheNNN.
"""
import glob
import os
import sys
import zlib

import olefile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
n = 0
for folder in sys.argv[2:]:
    for path in sorted(glob.glob(os.path.join(folder, '*.dgn'))):
        if not olefile.isOleFile(path):
            continue
        with olefile.OleFileIO(path) as ole:
            for entry in ole.listdir():
                data = ole.openstream(entry).read()
                for i in range(len(data) - 1):
                    if data[i] == 0x78 and (data[i] * 256 + data[i + 1]) % 31 == 0:
                        try:
                            raw = zlib.decompress(data[i:])
                        except zlib.error:
                            continue
                        n += 1
                        with open(os.path.join(out, 'cache%03d' % n), 'wb') as f:
                            f.write(raw)
                        break
if n == 0:
    sys.exit('cache_seeds.py: no caches found')
