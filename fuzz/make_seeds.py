#!/usr/bin/env python3
"""Writes the small seed pictures of the fuzz targets into fuzz/corpus/.

The BMP files are built here byte by byte, independently of Korvanta's codec,
so that the seeds cover the varieties the codec reads (every bit depth, RLE4,
RLE8 with deltas, bit fields, OS/2, V4 and V5 headers, top-down rows) and
not only what Korvanta itself writes. Given --cli PATH, it also hides a small
file in some of them with korvanta-cli, so that the reveal target starts from
pictures that carry a real record. Run it again only when the seeds should
change; its output is committed.
"""
import argparse
import os
import struct
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.abspath(__file__))


def file_header(total, offset):
    return b"BM" + struct.pack("<IHHI", total, 0, 0, offset)


def info_header(size, width, height, bpp, compression=0, image_size=0, colours=0, masks=None):
    """A BITMAPINFOHEADER-style header of `size` bytes (40, 52, 56, 108 or 124)."""
    head = struct.pack("<IiiHHIIiiII", size, width, height, 1, bpp, compression, image_size, 2835, 2835, colours, 0)
    extra = b""
    if size >= 52:
        r, g, b, a = masks if masks else (0, 0, 0, 0)
        extra += struct.pack("<IIII", r, g, b, a)[: (16 if size >= 56 else 12)]
    if size >= 108:
        extra += b"BGRs" + bytes(36) + bytes(12)  # colour space, endpoints, gamma
    if size >= 124:
        extra += struct.pack("<IIII", 4, 0, 0, 0)  # intent, profile offset and size, reserved
    header = head + extra
    assert len(header) == size, (size, len(header))
    return header


def bmp(header, palette, pixels):
    offset = 14 + len(header) + len(palette)
    return file_header(offset + len(pixels), offset) + header + palette + pixels


def palette_entries(colours, quad=True):
    out = b""
    for r, g, b in colours:
        out += bytes([b, g, r]) + (b"\x00" if quad else b"")
    return out


def rows(width, height, bpp, value):
    """Uncompressed rows, each padded to 4 bytes; value(x, y) gives the pixel's bits."""
    data = b""
    for y in range(height):
        bits = 0
        nbits = 0
        row = bytearray()
        for x in range(width):
            v = value(x, y)
            if bpp >= 8:
                row += v.to_bytes(bpp // 8, "little")
            else:
                bits = (bits << bpp) | v
                nbits += bpp
                if nbits == 8:
                    row.append(bits)
                    bits = nbits = 0
        if nbits:
            row.append(bits << (8 - nbits))
        while len(row) % 4:
            row.append(0)
        data += row
    return data


GREYS16 = [(i * 17, i * 17, i * 17) for i in range(16)]
CUBE = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)][:256]


def bmp_seeds():
    w, h = 7, 5  # odd width: every depth needs row padding
    seeds = {}
    seeds["pal1.bmp"] = bmp(info_header(40, w, h, 1, colours=2), palette_entries([(0, 0, 0), (255, 255, 255)]),
                            rows(w, h, 1, lambda x, y: (x + y) & 1))
    seeds["pal4.bmp"] = bmp(info_header(40, w, h, 4, colours=16), palette_entries(GREYS16),
                            rows(w, h, 4, lambda x, y: (x * 3 + y) % 16))
    seeds["pal8.bmp"] = bmp(info_header(40, w, h, 8, colours=32), palette_entries(CUBE[:32]),
                            rows(w, h, 8, lambda x, y: (x * 5 + y) % 32))
    seeds["pal8_topdown_v5.bmp"] = bmp(info_header(124, w, -h, 8, colours=16), palette_entries(GREYS16),
                                       rows(w, h, 8, lambda x, y: (x + 2 * y) % 16))
    seeds["rgb16_555.bmp"] = bmp(info_header(40, w, h, 16), b"", rows(w, h, 16, lambda x, y: (x << 10) | (y << 5) | 7))
    seeds["rgb16_565_bitfields.bmp"] = bmp(
        info_header(40, w, h, 16, compression=3), struct.pack("<III", 0xF800, 0x07E0, 0x001F),
        rows(w, h, 16, lambda x, y: (x << 11) | (y << 6) | 9))
    seeds["rgb24.bmp"] = bmp(info_header(40, w, h, 24), b"", rows(w, h, 24, lambda x, y: x * 0x30 + y * 0x2100 + 0x050000))
    seeds["rgb24_v4.bmp"] = bmp(info_header(108, w, h, 24), b"", rows(w, h, 24, lambda x, y: x * 0x101 + y * 0x10000))
    seeds["rgb32.bmp"] = bmp(info_header(40, w, h, 32), b"", rows(w, h, 32, lambda x, y: x * 0x20 + y * 0x1000 + 0x80000000))
    seeds["rgb32_bitfields_v5.bmp"] = bmp(
        info_header(124, w, h, 32, compression=3, masks=(0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)), b"",
        rows(w, h, 32, lambda x, y: 0xFF000000 | (x << 20) | (y << 10)))
    # OS/2 1.x: 12-byte header with 16-bit dimensions and 3-byte palette entries.
    os2_header = struct.pack("<IHHHH", 12, w, h, 1, 8)
    # OS/2 1.x palettes always hold 2^bpp entries.
    seeds["pal8_os2.bmp"] = bmp(os2_header, palette_entries([(i, i, i) for i in range(256)], quad=False),
                                rows(w, h, 8, lambda x, y: (x * 20 + y) % 256))
    # RLE8: encoded runs, an absolute run, end of line, a delta, end of picture.
    rle8 = bytes([3, 1, 0, 4, 2, 3, 4, 5, 0, 0,  # row 0: run, absolute (padded to a word), end of line
                  7, 6, 0, 0,                    # row 1: one run of the whole row
                  0, 2, 2, 1,                    # delta: right 2, down 1
                  5, 9, 0, 0,                    # rest of row 2
                  0, 1])                         # end of picture (rows 3, 4 stay index 0)
    seeds["pal8_rle8.bmp"] = bmp(info_header(40, w, h, 8, compression=1, image_size=len(rle8), colours=16),
                                 palette_entries(GREYS16), rle8)
    rle4 = bytes([7, 0x12, 0, 0,                 # row 0: alternating 1, 2
                  0, 5, 0x34, 0x56, 0x70, 0,     # row 1: absolute 3 4 5 6 7 (padded to a word)
                  2, 0xFF, 0, 0,                 # row 2: short run then end of line
                  0, 2, 1, 1,                    # delta
                  3, 0xAB, 0, 1])                # run, end of picture
    seeds["pal4_rle4.bmp"] = bmp(info_header(40, w, h, 4, compression=2, image_size=len(rle4), colours=16),
                                 palette_entries(GREYS16), rle4)
    seeds["rgb24_1x1.bmp"] = bmp(info_header(40, 1, 1, 24), b"", rows(1, 1, 24, lambda x, y: 0x123456))
    return seeds


def raw_reveal_seed(passphrase, width, height, pixels):
    """The reveal target's raw-picture input: a 24-bit picture given pixel by pixel."""
    return bytes([0x80 | len(passphrase)]) + passphrase + bytes([width - 1, height - 1]) + pixels


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cli", help="korvanta-cli, to hide a record in some reveal seeds")
    args = parser.parse_args()

    seeds = bmp_seeds()
    for name, data in seeds.items():
        write(os.path.join(ROOT, "corpus", "bmp_load"), name, data)

    reveal = os.path.join(ROOT, "corpus", "reveal")
    for name in ("rgb24.bmp", "pal8.bmp", "pal4_rle4.bmp", "rgb24_1x1.bmp"):
        write(reveal, name, b"\x05kunci" + seeds[name])
    write(reveal, "raw_1x1", raw_reveal_seed(b"kunci", 1, 1, b"\xff\x00\x80"))
    write(reveal, "raw_16x8", raw_reveal_seed(b"kata sandi", 16, 8, bytes((i * 37) & 0xFF for i in range(16 * 8 * 3))))

    if args.cli:
        with tempfile.TemporaryDirectory() as tmp:
            cover = os.path.join(tmp, "cover.bmp")
            w, h = 24, 16
            write(tmp, "cover.bmp", bmp(info_header(40, w, h, 24), b"",
                                         rows(w, h, 24, lambda x, y: (x * 9 + y * 0x0B00 + 0x300000) & 0xFFFFFF)))
            write(tmp, "pesan.txt", b"Halo dari Korvanta!\n")
            env = dict(os.environ, KORVANTA_PASSPHRASE="kunci")
            out = os.path.join(tmp, "stego.bmp")
            subprocess.run([args.cli, "hide", cover, os.path.join(tmp, "pesan.txt"), "-o", out], check=True, env=env)
            with open(out, "rb") as f:
                stego = f.read()
            write(reveal, "record_right_passphrase.bmp", b"\x05kunci" + stego)
            write(reveal, "record_wrong_passphrase.bmp", b"\x05kunca" + stego)
            # The same picture as raw pixels (red, green, blue, top row first),
            # so that mutations reach the record's bits directly.
            offset, = struct.unpack_from("<I", stego, 10)
            sw, sh = struct.unpack_from("<ii", stego, 18)
            bpp, = struct.unpack_from("<H", stego, 28)
            assert (sw, sh, bpp) == (w, h, 24), (sw, sh, bpp)
            stride = (w * 3 + 3) & ~3
            pixels = bytearray()
            for y in range(h):
                row = stego[offset + (h - 1 - y) * stride:][: w * 3]
                for x in range(w):
                    b, g, r = row[3 * x: 3 * x + 3]
                    pixels += bytes([r, g, b])
            write(reveal, "raw_record_24x16", raw_reveal_seed(b"kunci", w, h, bytes(pixels)))

    names = os.path.join(ROOT, "corpus", "stored_name")
    for i, name in enumerate([b"data.txt", b"LaporanK.doc", b"../etc/pwd", b"a\\b\x01c", b"..", b".", b"",
                              b"\xc3\xa9t\xc3\xa9.jpg", b"nul\x00byte", b"\x7f\x1b[2J"]):
        write(names, "name%02d" % i, name)


if __name__ == "__main__":
    main()
