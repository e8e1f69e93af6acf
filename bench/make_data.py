#!/usr/bin/env python3
"""Makes the benchmark's data sets under ROOT: ROOT/s1/source, ROOT/s2/source, ROOT/s3/source.

S1: 10,000 files of 4 KiB matching "*.pas" and 10,000 that do not match.
S2: 4 files of 512 MiB matching "*.pas".
S3: 100,000 files of 1 KiB matching "*.pas".
With --quick, each set is a hundredth of that (S2's files a thousandth), for a smoke run; with
--only=s1,s3 only the sets named.
"""

import os
import sys

KIB = 1024
MIB = 1024 * KIB
CHUNK = 8 * MIB


# One random block, with a running number up front, keeps the writing fast while no two files or
# chunks are alike.
def write_small_files(folder, names, size):
    block = os.urandom(size)
    for number, name in enumerate(names):
        with open(os.path.join(folder, name), "wb") as file:
            file.write(number.to_bytes(8, "little") + block[8:])


def write_big_file(path, size):
    block = bytearray(os.urandom(CHUNK))
    with open(path, "wb") as file:
        for number in range(size // CHUNK):
            block[:8] = number.to_bytes(8, "little")
            file.write(block)
        file.write(block[: size % CHUNK])


def make_source(root, set_name):
    folder = os.path.join(root, set_name, "source")
    os.makedirs(folder)
    return folder


def make_s1(root, scale):
    s1 = make_source(root, "s1")
    s1_files = 10_000 // scale
    write_small_files(s1, [f"unit{n:05}.pas" for n in range(s1_files)], 4 * KIB)
    write_small_files(s1, [f"unit{n:05}.dcu" for n in range(s1_files)], 4 * KIB)


def make_s2(root, quick):
    s2 = make_source(root, "s2")
    s2_size = 512 * MIB // (1000 if quick else 1)
    for n in range(4):
        write_big_file(os.path.join(s2, f"big{n}.pas"), s2_size)


def make_s3(root, scale):
    s3 = make_source(root, "s3")
    write_small_files(s3, [f"u{n:06}.pas" for n in range(100_000 // scale)], KIB)


def main():
    args = sys.argv[1:]
    quick = "--quick" in args
    if quick:
        args.remove("--quick")
    only = {"s1", "s2", "s3"}
    for arg in list(args):
        if arg.startswith("--only="):
            only = set(arg[len("--only="):].split(","))
            args.remove(arg)
    if len(args) != 1:
        sys.exit("usage: make_data.py [--quick] [--only=SETS] ROOT")
    root = args[0]
    scale = 100 if quick else 1
    if "s1" in only:
        make_s1(root, scale)
    if "s2" in only:
        make_s2(root, quick)
    if "s3" in only:
        make_s3(root, scale)


main()
