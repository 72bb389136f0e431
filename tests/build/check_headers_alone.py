#!/usr/bin/python3
"""Compiles a batch of the one-line header units (tests/build/CMakeLists.txt)
in as few compiler processes as it can, each unit still a translation unit of
its own, and writes one dependency file for the batch.

A unit costs about a third of a second of parsing after its precompiled
header, and starting the compiler (clang loads and relocates its two large
shared libraries) about as much again: one step per header paid that start
some seven hundred times in every clean build. Clang's front end, given
several files, compiles them one after the other in one process, each a
translation unit of its own from nothing (a fresh preprocessor and AST: what
one header defines or includes is not seen by the next), and gathers the
files they all read into one dependency file; its driver would start one
process per file instead, so the front end's own command line is asked of
the driver and run with all the units. Only syntax is checked: no code is
ever generated from a header that declares. Errors name the header as before
("In file included from .../Foo.h.cpp:1"). Another compiler compiles each
unit in a process of its own.

Usage: check_headers_alone.py STAMP DEPFILE COMPILER [OPTION ...] -- UNIT ...
  Touches STAMP and writes DEPFILE (STAMP: every file the units read) when
  every unit compiles; exits with the compiler's status otherwise.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile


def front_end(command, unit):
    """Clang's front-end command for one unit, without the unit; None when
    the compiler has no such single command."""
    out = subprocess.run(command + ['-fsyntax-only', '-###', unit], capture_output=True, text=True)
    jobs = [shlex.split(line) for line in out.stderr.splitlines() if '"-cc1"' in line]
    if out.returncode != 0 or len(jobs) != 1 or jobs[0][-1] != unit:
        return None
    return jobs[0][:-1]


def dependencies(path):
    text = open(path).read().replace('\\\n', ' ')
    # "target: dep dep ..."; a space inside a name is written as "\ ".
    text = text.split(':', 1)[1] if ':' in text else ''
    return {dep.replace('\\ ', ' ') for dep in re.split(r'(?<!\\)\s+', text) if dep}


def main(argv):
    if len(argv) < 5 or '--' not in argv:
        sys.stderr.write(__doc__)
        return 2
    stamp, depfile = argv[1], argv[2]
    split = argv.index('--')
    command, units = argv[3:split], [os.path.abspath(u) for u in argv[split + 1:]]
    folder = tempfile.mkdtemp(prefix='headers-alone.', dir=os.path.dirname(os.path.abspath(stamp)))
    try:
        cc1 = front_end(command, units[0])
        deps = set()
        runs = [cc1 + units] if cc1 else [command + ['-fsyntax-only', u] for u in units]
        for index, run in enumerate(runs):
            found = os.path.join(folder, f'{index}.d')
            status = subprocess.call(run + ['-MD', '-MF', found] if not cc1 else
                                     run + ['-dependency-file', found, '-MT', 'stamp'])
            if status != 0:
                return status
            deps |= dependencies(found)
        if not deps:
            # Without them a later edit of a header would not check it again.
            sys.stderr.write(f'{argv[0]}: the compiler wrote no dependency files\n')
            return 1
        with open(depfile + '.tmp', 'w') as out:
            out.write(stamp.replace(' ', '\\ ') + ': ' +
                      ' \\\n  '.join(d.replace(' ', '\\ ') for d in sorted(deps)) + '\n')
        os.replace(depfile + '.tmp', depfile)
        with open(stamp, 'w') as out:
            out.write(''.join(u + '\n' for u in units))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
