#!/usr/bin/env python3
"""Counts the valid pixels of a scene from its class map, ClassifiedRGB24.bmp.

   valid_pixels.py CLASSMAP.bmp CLASSES

A pixel is valid when it is not 0 in every band, which is exactly when its class is not 0,
and class c is drawn as the colour value c (red the low byte), so class 0 alone is black
while there are fewer than 2^24 classes. With more, class numbers of 2^24 and above keep
only their low 24 bits and some valid pixels are black too: the count is then unknown and
an empty line is printed.
"""
import struct
import sys


def main():
    path, classes = sys.argv[1], int(sys.argv[2])
    if classes >= 1 << 24:
        print()
        return
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 54 or data[:2] != b"BM":
        sys.exit(f"{path}: not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits != 24 or compression != 0 or width <= 0:
        sys.exit(f"{path}: not an uncompressed 24-bit BMP")
    stride = (width * 3 + 3) & ~3
    if offset + stride * abs(height) > len(data):
        sys.exit(f"{path}: shorter than its header says")
    # Per row: each byte becomes 0 or 1, then one bit per pixel that has any byte set.
    to_bit = bytes([0] + [1] * 255)
    first_byte = int.from_bytes(b"\x01\x00\x00" * width, "little")
    valid = 0
    for row in range(abs(height)):
        start = offset + row * stride
        bits_set = int.from_bytes(data[start : start + width * 3].translate(to_bit), "little")
        valid += ((bits_set | bits_set >> 8 | bits_set >> 16) & first_byte).bit_count()
    print(valid)


if __name__ == "__main__":
    main()
