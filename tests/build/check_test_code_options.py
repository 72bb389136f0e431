#!/usr/bin/python3
"""Fails when the options of the test programs' own files (ZEMBO_TEST_CODE_OPTIONS,
unoptimised) reach a file of the program or its libraries, which would then be
tested, and shipped, built otherwise than the build type says; or when no test
file gets them (the saving is gone). Read from the build's compile commands.

Usage: check_test_code_options.py BUILD_DIR OPTION...
"""
import json
import os
import shlex
import sys


def main():
    build = os.path.abspath(sys.argv[1])
    options = sys.argv[2:]
    if not options:
        print('no test code options in this build: nothing to check')
        return 0
    commands = json.load(open(os.path.join(build, 'compile_commands.json')))
    tests = os.path.join(build, 'tests') + os.sep
    test_pch = os.path.join(build, 'CMakeFiles', 'zembo_pch_test.dir') + os.sep
    leaked = []
    test_files = 0
    for entry in commands:
        words = shlex.split(entry['command'])
        output = os.path.normpath(os.path.join(entry['directory'], words[words.index('-o') + 1]))
        # What follows the build type's flags decides: the last -O wins.
        levels = [w for w in words if w.startswith('-O')]
        has = all(o in words for o in options) and (not levels or levels[-1] in options)
        if output.startswith(tests) or output.startswith(test_pch):
            test_files += has
        elif has:
            leaked.append(entry['file'])
    for path in leaked:
        print('built with the test programs\' options %s: %s' % (' '.join(options), path))
    if not test_files:
        print('no test file is built with %s' % ' '.join(options))
    print('%d test files built with %s, %d other files' % (test_files, ' '.join(options), len(leaked)))
    return 1 if leaked or not test_files else 0


if __name__ == '__main__':
    sys.exit(main())
