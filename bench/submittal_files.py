#!/usr/bin/env python3
"""Writes the files of a submittal of COUNT drawings into FOLDER and zips them into ARCHIVE with
Info-ZIP zip: per drawing a 4 KB design file and its attribute XML, a report file, and the
properties file SUB001.P01 listing the drawings, the report and itself with their CRC-32.
usage: submittal_files.py COUNT FOLDER ARCHIVE"""
import os
import random
import struct
import subprocess
import sys
import zlib

count, folder, archive = int(sys.argv[1]), sys.argv[2], sys.argv[3]
os.makedirs(folder, exist_ok=True)
rng = random.Random(660)
entries = []
for k in range(count):
    name = "660-M-%05d_B.DGN" % (10000 + k)
    data = bytes(rng.getrandbits(8) for _ in range(1024)) * 4
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    entries.append((name, zlib.crc32(data)))
    xml = ("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<dmsDocRecord>\n"
           "\t<Description>Drawing %d</Description>\n\t<TITLE1>PUMP HOUSE %d</TITLE1>\n"
           "\t<TITLE2>GENERAL ARRANGEMENT</TITLE2>\n</dmsDocRecord>\n" % (k, k))
    with open(os.path.join(folder, name[:-4] + ".XML"), "w") as f:
        f.write(xml)
report = b"report " * 100
with open(os.path.join(folder, "_Report_001.xls"), "wb") as f:
    f.write(report)
entries.append(("SUB001.P01", 0x5EEDF00D))
props = bytearray(1042400)
for off, text in ((0, "SUBMITTAL BENCH"), (1536, "Plant 660"), (1024, "Issued for review"),
                  (1280, "Consultant A"), (1792, "2026-12-01")):
    props[off:off + len(text)] = text.encode()
struct.pack_into("<i", props, 2388, len(entries))
for k, (name, crc) in enumerate(entries):
    props[2392 + k * 260:2392 + k * 260 + len(name)] = name.encode()
    struct.pack_into("<I", props, 2392 + k * 260 + 256, crc)
struct.pack_into("<I", props, 1042392, zlib.crc32(report))
with open(os.path.join(folder, "SUB001.P01"), "wb") as f:
    f.write(props)
if os.path.exists(archive):
    os.remove(archive)
subprocess.run(["zip", "-q", "-X", "-r", "-j", archive, folder], check=True)
