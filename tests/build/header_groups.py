#!/usr/bin/python3
"""Groups the headers of each library for the compile-each-header-alone check,
so that a group shares one precompiled header made of library headers (Qt's,
the standard library's, the system's) that every one of its headers includes
anyway.

Compiling a header alone costs about two seconds of CPU, nearly all of it
parsing Qt; with a precompiled header of what it includes, a fraction of
that. The check stays sound because what is precompiled is only what the
header itself includes first: every header is still compiled in a unit of its
own, after nothing it does not include before its first line of code. Only
the order of its first includes changes, and a header among them that needs
another one to come first is checked alone in its own unit.

What a header "includes first" is its leading block: the includes before any
other line (the include guard, #pragma once and comments aside), followed
into our own headers' leading blocks. An include under #if, or after the
first declaration, is not counted, so it is parsed as it is today.

Usage: header_groups.py LIST QT_INCLUDE_ROOT SOURCE_ROOT OUTPUT
  LIST has one "library<TAB>absolute header path" a line; OUTPUT gets one
  "library<TAB>group<TAB>precompiled headers (,-separated)<TAB>header" a
  line, where group is empty for a header compiled without any.
"""
import collections
import os
import re
import sys

# Fewer headers than this in a group and making the precompiled header costs
# more than it saves.
MIN_GROUP = 3
# Qt's modules by how much of Qt a header of theirs brings in.
MODULE_WEIGHT = {'QtWidgets': 3, 'QtPrintSupport': 3, 'QtCharts': 3, 'QtGui': 2, 'QtCore': 1}
OTHER_QT_WEIGHT = 2

INCLUDE = re.compile(r'#\s*include\s*([<"])([^>"]+)[>"]')
GUARD = re.compile(r'#\s*(ifndef|define)\s+\w+\s*$')


def leading_block(path):
    """The includes before the first other line: [(is_system, name)]."""
    found = []
    in_comment = False
    try:
        lines = open(path, encoding='utf-8', errors='replace').read().splitlines()
    except OSError:
        return found
    for line in lines:
        text = line.strip()
        if in_comment:
            if '*/' in text:
                in_comment = False
                text = text.split('*/', 1)[1].strip()
            else:
                continue
        if text.startswith('/*'):
            if '*/' not in text:
                in_comment = True
                continue
            text = text.split('*/', 1)[1].strip()
        if not text or text.startswith('//') or re.match(r'#\s*pragma\s+once\b', text):
            continue
        m = INCLUDE.match(text)
        if m:
            rest = text[m.end():].strip()
            if rest and not rest.startswith('//'):
                break
            found.append((m.group(1) == '<', m.group(2)))
            continue
        if GUARD.match(text) and not found:
            continue
        break
    return found


def main():
    listing, qt_root, source_root, output = sys.argv[1:5]
    source_root = os.path.realpath(source_root)
    tops = [os.path.join(source_root, d) for d in sorted(os.listdir(source_root))
            if os.path.isdir(os.path.join(source_root, d)) and not d.startswith('.')
            and not os.path.exists(os.path.join(source_root, d, 'CMakeCache.txt'))]
    # Every header of ours by its name: a library's include path holds each
    # of its folders (and those of what it links).
    by_name = collections.defaultdict(set)
    for top in tops:
        for folder, _, files in os.walk(top):
            for name in files:
                if name.endswith('.h'):
                    by_name[name].add(os.path.realpath(os.path.join(folder, name)))

    def resolve(header, name):
        # The compiler finds a quoted name beside the header first, then on the
        # include path; a name that more than one of our headers ends with is
        # not followed, so nothing is counted that the compiler might not
        # include.
        beside = os.path.join(os.path.dirname(header), name)
        if os.path.isfile(beside):
            return os.path.realpath(beside)
        suffix = os.sep + os.path.normpath(name)
        hits = {path for path in by_name.get(os.path.basename(name), ()) if path.endswith(suffix)}
        return hits.pop() if len(hits) == 1 else None

    def qt_weight(name):
        if '/' in name:
            module = name.split('/', 1)[0]
            if os.path.isfile(os.path.join(qt_root, name)):
                return MODULE_WEIGHT.get(module, OTHER_QT_WEIGHT)
            return 0
        for module in sorted(os.listdir(qt_root)):
            if os.path.isfile(os.path.join(qt_root, module, name)):
                return MODULE_WEIGHT.get(module, OTHER_QT_WEIGHT)
        return 0

    closures = {}

    def closure(header, visiting=()):
        """The library headers (<...>) a header includes first, its own and
        through ours."""
        if header in closures:
            return closures[header]
        found = set()
        for system, name in leading_block(header):
            if system:
                found.add(name)
                continue
            path = resolve(header, name)
            if path and path not in visiting:
                found |= closure(path, visiting + (header,))
        closures[header] = found
        return found

    libraries = collections.defaultdict(list)
    for line in open(listing):
        if line.strip():
            library, header = line.rstrip('\n').split('\t')
            libraries[library].append(header)

    weights = {}
    out = []
    for library, headers in libraries.items():
        own = {h: closure(os.path.realpath(h)) for h in headers}
        counts = collections.Counter(name for names in own.values() for name in names)
        for names in own.values():
            for name in names:
                if name not in weights:
                    weights[name] = qt_weight(name)
        # Each header goes with the heaviest Qt header it includes, the one
        # most of the library includes among equals, so the groups are few.
        groups = collections.defaultdict(list)
        for header, names in own.items():
            qt = [n for n in names if weights[n]]
            if not qt:
                groups[''].append(header)
                continue
            key = max(sorted(qt), key=lambda n: (weights[n], counts[n]))
            groups[key].append(header)
        # A header left in a group too small for its own precompiled header
        # joins the heaviest large group whose header it includes too.
        large = {k for k, v in groups.items() if k and len(v) >= MIN_GROUP}
        for key in [k for k in groups if k and k not in large]:
            for header in list(groups[key]):
                fits = [n for n in own[header] if n in large and weights[n]]
                if fits:
                    groups[key].remove(header)
                    groups[max(sorted(fits), key=lambda n: (weights[n], counts[n]))].append(header)
        for key, members in sorted(groups.items()):
            if not key or len(members) < MIN_GROUP:
                out += [(library, '', '', h) for h in members]
                continue
            # What all of them include, Qt's heaviest first, then the
            # standard library's and the system's.
            common = set.intersection(*(own[h] for h in members))
            ordered = sorted(common, key=lambda n: (-weights[n], n))
            group = re.sub(r'\W', '_', key)
            out += [(library, group, ','.join('<%s>' % n for n in ordered), h) for h in members]
    text = ''.join('\t'.join(row) + '\n' for row in out)
    if not os.path.exists(output) or open(output).read() != text:
        with open(output, 'w') as f:
            f.write(text)


if __name__ == '__main__':
    main()
