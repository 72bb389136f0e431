#!/usr/bin/python3
"""Fails when two files of one library define a file-local name (a constant,
function, type or variable in an anonymous namespace, or static) and both may
land in the same unity batch: there they would clash, or one would silently
overload the other. Files compiled on their own are listed in
cmake/Zembo.cmake (ZEMBO_UNITY_OWN_UNITS).

Usage: check_unity_collisions.py SOURCE_ROOT
"""
import collections
import json
import os
import re
import subprocess
import sys

# The folders whose files are compiled in unity batches, each as one library
# or as several libraries (counted together here, which can only flag more).
UNITY_FOLDERS = ['platform', 'core', 'uikit', 'channels', 'acquisition', 'runs', 'desktops',
                 'control', 'analysis', 'reports', 'usbserial', 'diagnostics', 'fieldbus',
                 'wizards', 'media', 'app', 'tests/common']
# Plain add_library targets, not batched.
NOT_BATCHED = ['media/midifile/']


def own_units(root):
    text = open(os.path.join(root, 'cmake', 'Zembo.cmake')).read()
    m = re.search(r'set\(ZEMBO_UNITY_OWN_UNITS\s+([^)]*)\)', text)
    if not m:
        sys.exit('ZEMBO_UNITY_OWN_UNITS not found in cmake/Zembo.cmake')
    return {w for w in m.group(1).split() if not w.startswith('#')}


def local_names(root, files):
    """name -> {(file, kind)} of the file-local definitions in files."""
    out = subprocess.run(['ctags', '--output-format=json', '--fields=+fKSZ', '--extras=-q',
                          '--languages=C++', '-f', '-'] + files,
                         cwd=root, capture_output=True, text=True, check=True).stdout
    names = collections.defaultdict(set)
    for line in out.splitlines():
        tag = json.loads(line)
        if tag.get('_type') != 'tag' or tag['kind'] in ('namespace', 'member', 'local',
                                                            'parameter', 'label', 'macro'):
            continue
        scope = tag.get('scope', '')
        anonymous = scope.split('::')[-1].startswith('__anon') if scope else False
        file_static = tag.get('file') is not None and not scope
        if anonymous or file_static:
            names[tag['name']].add((tag['path'], tag['kind']))
    return names


def main():
    root = sys.argv[1]
    listed = own_units(root)
    problems = []
    for folder in UNITY_FOLDERS:
        files = []
        for dirpath, _, filenames in os.walk(os.path.join(root, folder)):
            for f in filenames:
                if f.endswith('.cpp'):
                    rel = os.path.relpath(os.path.join(dirpath, f), root)
                    if not any(rel.startswith(p) for p in NOT_BATCHED):
                        files.append(rel)
        if not files:
            continue
        for name, where in sorted(local_names(root, sorted(files)).items()):
            batched = sorted({path for path, _ in where if path not in listed})
            if len(batched) > 1:
                problems.append('%s: %s' % (name, ', '.join(batched)))
    for path in sorted(listed):
        if not os.path.exists(os.path.join(root, path)):
            problems.append('listed but missing: %s' % path)
    if problems:
        print('File-local names that could meet in one unity batch; rename them, or list all')
        print('but one of the files in ZEMBO_UNITY_OWN_UNITS (cmake/Zembo.cmake):')
        print('\n'.join('  ' + p for p in problems))
        return 1
    print('no file-local name can meet another in a unity batch')
    return 0


if __name__ == '__main__':
    sys.exit(main())
