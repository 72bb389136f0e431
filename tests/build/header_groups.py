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
into our own headers' leading blocks and into Qt's. An include under #if, or
after the first declaration, is not counted, so it is parsed as it is today.

Following Qt's own leading blocks is what lets a header that names only
<QSpinBox> share a precompiled <QtWidgets/qwidget.h>: qspinbox.h includes
qabstractspinbox.h first, which includes qwidget.h first, so the header
cannot compile without it anyway. A group is therefore made around the
heaviest of a few anchor headers (ANCHORS) that a header surely includes,
which leaves a library a handful of groups: each precompiled header costs
about as much as compiling four headers with it, and a header without one
costs as much as three with one.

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
# The headers a group is made around, heaviest first: the plot library's
# header includes nearly all of Qt Widgets and Gui (about eight seconds
# alone), a widget's brings in most of Qt Gui, and nearly every other header
# of ours includes QObject or QString.
ANCHORS = ('qcustomplot.h', 'QtWidgets/qwidget.h', 'QtCore/qobject.h', 'QtCore/qstring.h')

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

    modules = sorted(os.listdir(qt_root))

    def qt_path(name, within=None):
        """The header under Qt's include root that an include of name finds,
        as "Module/file", or None; within is the Qt header a quoted name is
        included from."""
        if within is not None:
            beside = os.path.normpath(os.path.join(os.path.dirname(within), name))
            if os.path.isfile(os.path.join(qt_root, beside)):
                return beside
        if '/' in name:
            return os.path.normpath(name) if os.path.isfile(os.path.join(qt_root, name)) else None
        for module in modules:
            if os.path.isfile(os.path.join(qt_root, module, name)):
                return module + '/' + name
        return None

    def qt_weight(name):
        path = qt_path(name)
        return MODULE_WEIGHT.get(path.split('/', 1)[0], OTHER_QT_WEIGHT) if path else 0

    qt_closures = {}

    def qt_closure(path):
        """The Qt headers a Qt header includes first, itself among them."""
        if path in qt_closures:
            return qt_closures[path]
        qt_closures[path] = found = {path}
        for system, name in leading_block(os.path.join(qt_root, path)):
            sub = qt_path(name, None if system else path)
            if sub:
                found |= qt_closure(sub)
        return found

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

    # Each header goes with the heaviest anchor it surely includes, by name
    # or through Qt's own first includes.
    own = {}
    anchors = {}
    for headers in libraries.values():
        for header in headers:
            names = own[header] = closure(os.path.realpath(header))
            surely = set(names)
            for name in names:
                path = qt_path(name)
                if path:
                    surely |= qt_closure(path)
            anchors[header] = [a for a in ANCHORS if a in surely]
    groups = collections.defaultdict(list)
    for header, found in anchors.items():
        groups[found[0] if found else ''].append(header)
    # A header left in a group too small for its own precompiled header
    # joins the heaviest large group whose anchor it includes too.
    large = {k for k, v in groups.items() if k and len(v) >= MIN_GROUP}
    for key in [k for k in groups if k and k not in large]:
        for header in list(groups[key]):
            fits = [a for a in anchors[header] if a in large]
            if fits:
                groups[key].remove(header)
                groups[fits[0]].append(header)
    # One precompiled header a group, whatever the library: it is made of
    # library headers only, and with the fewest Qt module macros (CMake).
    pch = {}
    for key, members in groups.items():
        if key and len(members) >= MIN_GROUP:
            # The anchor and what all of them include, Qt's heaviest first,
            # then the standard library's and the system's.
            common = set.intersection(*(own[h] for h in members)) - {key}
            ordered = [key] + sorted(common, key=lambda n: (-qt_weight(n), n))
            pch.update({h: (re.sub(r'\W', '_', key), ','.join('<%s>' % n for n in ordered))
                        for h in members})
    out = [(library, *pch.get(header, ('', '')), header)
           for library, headers in libraries.items() for header in headers]
    text = ''.join('\t'.join(row) + '\n' for row in out)
    if not os.path.exists(output) or open(output).read() != text:
        with open(output, 'w') as f:
            f.write(text)


if __name__ == '__main__':
    main()
