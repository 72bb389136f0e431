#!/usr/bin/python3
"""Checks check_headers_alone.py on a small tree of its own, with the build's
compiler: the units of one batch share a compiler process but never what they
include or define, so a header that forgets an include fails even when the
unit before it in the batch includes what it needs; the failure names that
header; a passing batch writes a dependency file naming every header read,
its stamp the target, so that editing one checks its batch again.

Usage: check_headers_alone_batch.py CHECK_HEADERS_ALONE_PY COMPILER
"""
import os
import subprocess
import sys
import tempfile

HEADERS = {
    'Holder.h': '#pragma once\n#include <vector>\n#define HOLDER_SIZE 3\nstruct Holder { std::vector<int> v; };\n',
    'Once.h': '#pragma once\nstruct Once {};\n',
    'UsesOnce.h': '#pragma once\n#include "Once.h"\nstruct UsesOnce { Once once; };\n',
    # Each uses what only the header before it in the batch brought in.
    'ForgetsVector.h': '#pragma once\nstruct ForgetsVector { std::vector<int> v; };\n',
    'ForgetsMacro.h': '#pragma once\nstruct ForgetsMacro { int a[HOLDER_SIZE]; };\n',
    'ForgetsType.h': '#pragma once\nstruct ForgetsType { Holder h; };\n',
}


def main():
    script, compiler = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        units = {}
        for name, text in HEADERS.items():
            with open(os.path.join(work, name), 'w') as f:
                f.write(text)
            units[name] = os.path.join(work, name + '.cpp')
            with open(units[name], 'w') as f:
                f.write(f'#include "{name}"\n')
        stamp = os.path.join(work, 'batch.stamp')

        def batch(*names):
            return subprocess.run(
                [sys.executable, script, stamp, stamp + '.d', compiler, '-std=c++17',
                 '-Wall', '-Werror', '--'] + [units[n] for n in names],
                capture_output=True, text=True)

        good = batch('Holder.h', 'Once.h', 'UsesOnce.h')
        if good.returncode != 0 or not os.path.exists(stamp):
            failures.append(f'headers that stand alone failed: {good.stderr}')
        else:
            deps = open(stamp + '.d').read()
            if not deps.startswith(stamp + ':'):
                failures.append(f'dependency file is not for the stamp: {deps[:200]}')
            for name in ('Holder.h', 'Once.h', 'UsesOnce.h'):
                if os.path.join(work, name) not in deps:
                    failures.append(f'dependency file does not name {name}')
        for forgetful in ('ForgetsVector.h', 'ForgetsMacro.h', 'ForgetsType.h'):
            os.path.exists(stamp) and os.unlink(stamp)
            bad = batch('Holder.h', 'UsesOnce.h', forgetful, 'Once.h')
            if bad.returncode == 0:
                failures.append(f'{forgetful} passed after a header that includes what it forgot')
            elif forgetful not in bad.stderr:
                failures.append(f'the failure does not name {forgetful}: {bad.stderr}')
            if os.path.exists(stamp):
                failures.append(f'a failing batch ({forgetful}) left its stamp')
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
