"""Runs bench_dbc_import and loads the same DBC files with canmatrix, best of
three each; prints both and their ratio per size."""
import logging
import os
import re
import subprocess
import sys
import tempfile
import time

logging.disable(logging.CRITICAL)
import canmatrix.formats  # noqa: E402


def main():
    with tempfile.TemporaryDirectory() as tmp:
        out = subprocess.run([sys.argv[1], tmp], check=True, capture_output=True, text=True).stdout
        print(out.strip())
        for count, ours in re.findall(r'of (\d+) signals: ([0-9.]+) ms', out):
            path = os.path.join(tmp, 'signals-%s.dbc' % count)
            best = 1e300
            for _ in range(3):
                start = time.perf_counter()
                canmatrix.formats.loadp_flat(path, dbcImportEncoding='utf8')
                best = min(best, (time.perf_counter() - start) * 1000)
            print('canmatrix load of %s signals: %.1f ms; ratio ours / canmatrix: %.3f'
                  % (count, best, float(ours) / best))
    return 0


if __name__ == '__main__':
    sys.exit(main())
