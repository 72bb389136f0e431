"""Runs bench_correction_rereads on the 600 s run the recalculation benchmark
makes once (under the build folder).

Usage: correction_rereads.py BENCH_CORRECTION_REREADS BENCH_RECALCULATION"""
import re
import subprocess
import sys


def main():
    ours, recalculation = sys.argv[1], sys.argv[2]
    made = subprocess.run([recalculation, "--file-only"], check=True, capture_output=True, text=True).stdout
    path = re.search(r"^file (.+)$", made, re.M).group(1)
    out = subprocess.run([ours, path], check=True, capture_output=True, text=True).stdout
    print(out, end="")


if __name__ == "__main__":
    main()
