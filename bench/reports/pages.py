"""Makes the 600 s full-rate run through the recalculation benchmark when it is
not there yet and runs bench_report_pages on it.
Usage: pages.py <bench_report_pages> <bench_recalculation>"""
import re
import subprocess
import sys


def main():
    pages, recalculation = sys.argv[1], sys.argv[2]
    made = subprocess.run([recalculation, '--file-only'], check=True, capture_output=True, text=True).stdout
    path = re.search(r'^file (.+)$', made, re.M).group(1)
    subprocess.run([pages, path], check=True)


if __name__ == '__main__':
    main()
