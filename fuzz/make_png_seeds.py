#!/usr/bin/env python3
"""Writes the small seed pictures of the png_load fuzz target into fuzz/corpus/png_load/.

The PNG files are built here with zlib, independently of Korvanta's codec and
of libspng, so that the seeds cover what the codec reads (every colour type and
bit depth it takes, Adam7 interlacing, transparency, the metadata it keeps and
the chunks it drops) and what it refuses (16 bits per channel). Run it again
only when the seeds should change; its output is committed.
"""
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.abspath(__file__))
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def sample(x, y, c, limit):
    return (x * 7 + y * 13 + c * 29 + x * y) % limit


def png(width, height, colour, depth, interlaced=False, palette=0, before=(), after=()):
    channels = CHANNELS[colour]
    limit = palette if colour == 3 else 1 << depth
    passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
    raw = b""
    for x0, y0, dx, dy in passes:
        if x0 >= width or y0 >= height:
            continue
        for y in range(y0, height, dy):
            bits = ""
            row = b""
            for x in range(x0, width, dx):
                for c in range(channels):
                    v = sample(x, y, c, limit)
                    if depth == 16:
                        row += struct.pack(">H", v)
                    else:
                        bits += format(v, "0%db" % depth)
            bits += "0" * (-len(bits) % 8)
            row += bytes(int(bits[i : i + 8], 2) for i in range(0, len(bits), 8))
            raw += b"\0" + row
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, int(interlaced)))
    if palette:
        out += chunk(b"PLTE", bytes((i * 37 + c * 91) % 256 for i in range(palette) for c in range(3)))
    for kind, data in before:
        out += chunk(kind, data)
    out += chunk(b"IDAT", zlib.compress(raw, 9))
    for kind, data in after:
        out += chunk(kind, data)
    return out + chunk(b"IEND", b"")


def main():
    folder = os.path.join(ROOT, "corpus", "png_load")
    os.makedirs(folder, exist_ok=True)
    gama = (b"gAMA", struct.pack(">I", 45455))
    chrm = (b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000))
    phys = (b"pHYs", struct.pack(">IIB", 2835, 2835, 1))
    iccp = (b"iCCP", b"profil\0\0" + zlib.compress(b"icc" * 40))
    exif = (b"eXIf", b"MM\0*\0\0\0\x08")
    seeds = {
        "rgb8.png": png(5, 4, 2, 8, before=[gama, chrm, (b"sRGB", b"\0"), phys]),
        "rgba8.png": png(4, 3, 6, 8, after=[exif]),
        "pal1.png": png(9, 2, 3, 1, palette=2),
        "pal2_interlaced.png": png(7, 6, 3, 2, interlaced=True, palette=3),
        "pal4_trns.png": png(6, 3, 3, 4, palette=12, before=[(b"tRNS", b"\0\x80")]),
        "pal8.png": png(3, 3, 3, 8, palette=200, before=[(b"bKGD", b"\x05"), (b"hIST", b"\0\1" * 200)]),
        "grey1.png": png(10, 2, 0, 1),
        "grey4_trns.png": png(4, 4, 0, 4, before=[(b"tRNS", b"\0\x03"), (b"sBIT", b"\x03")]),
        "grey8_iccp.png": png(3, 2, 0, 8, before=[iccp]),
        "greyalpha8_interlaced.png": png(9, 9, 4, 8, interlaced=True, after=[(b"tEXt", b"Comment\0seed")]),
        "rgb8_trns_time.png": png(3, 3, 2, 8, before=[(b"tRNS", b"\0\0\0\x0d\0\x1a")], after=[(b"tIME", b"\x07\xe8\1\2\3\4\5")]),
        "rgb16.png": png(2, 2, 2, 16),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
