#!/usr/bin/python3
"""Checks header_groups.py on a small tree of its own: a header is given a
precompiled header only of what it surely includes before its first line of
code, by name, through our headers or through Qt's own first includes, and
never of what it includes late, under #if, or what Qt includes only after a
line of its own. A precompiled header holding more than that would hide the
very missing include the check is there to find.

Usage: check_header_groups.py HEADER_GROUPS_PY
"""
import os
import subprocess
import sys
import tempfile

QT = {
    'QtCore/QString': '#include "qstring.h"\n',
    'QtCore/qstring.h': '#ifndef QSTRING_H\n#define QSTRING_H\nclass QString {};\n#endif\n',
    'QtCore/QObject': '#include "qobject.h"\n',
    'QtCore/qobject.h': '// Copyright\n#ifndef QOBJECT_H\n#define QOBJECT_H\n'
                        '#include <QtCore/qstring.h>\nclass QObject {};\n#endif\n',
    'QtWidgets/QWidget': '#include "qwidget.h"\n',
    'QtWidgets/qwidget.h': '#include <QtCore/qobject.h>\nclass QWidget {};\n',
    'QtWidgets/QSpinBox': '#include "qspinbox.h"\n',
    'QtWidgets/qspinbox.h': '#include <QtWidgets/qwidget.h>\nclass QSpinBox {};\n',
    # Qt's conditional headers name their requirement before their includes.
    'QtWidgets/QMessageBox': '#include "qmessagebox.h"\n',
    'QtWidgets/qmessagebox.h': 'QT_REQUIRE_CONFIG(messagebox);\n'
                               '#include <QtWidgets/qwidget.h>\nclass QMessageBox {};\n',
}

# header: (text, expected group, expected precompiled headers)
WIDGET = ('QtWidgets_qwidget_h', '<QtWidgets/qwidget.h>')
STRING = ('QtCore_qstring_h', '<QtCore/qstring.h>')
OURS = {
    'Spin.h': ('#pragma once\n\n#include <QSpinBox>\n\nclass Spin;\n', WIDGET),
    'Widget.h': ('#pragma once\n#include <QWidget>\n#include <vector>\n', WIDGET),
    'Guarded.h': ('#ifndef GUARDED_H\n#define GUARDED_H\n/* a comment\n   of two lines */\n'
                  '#include <QWidget>\n#include <vector>\n#endif\n', WIDGET),
    'Through.h': ('#pragma once\n#include "Spin.h"\n', WIDGET),
    'Late.h': ('#pragma once\nclass Late;\n#include <QWidget>\n', ('', '')),
    'Conditional.h': ('#pragma once\n#ifdef WITH_WIDGETS\n#include <QWidget>\n#endif\n', ('', '')),
    'Message.h': ('#pragma once\n#include <QMessageBox>\n', ('', '')),
    'Text1.h': ('#pragma once\n#include <QString>\n', STRING),
    'Text2.h': ('#pragma once\n#include <QString>\n', STRING),
    'Text3.h': ('#pragma once\n#include <QString>\n#include <vector>\n', STRING),
    # Alone in its group, it joins the larger one it surely includes too.
    'Object.h': ('#pragma once\n#include <QObject>\n', STRING),
    'Plain.h': ('#pragma once\n#include <vector>\n', ('', '')),
}


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write(text)


def main():
    script = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        qt_root = os.path.join(work, 'qt')
        source = os.path.join(work, 'source')
        for name, text in QT.items():
            write(os.path.join(qt_root, name), text)
        listing = ''
        for name, (text, _) in OURS.items():
            path = os.path.join(source, 'lib', name)
            write(path, text)
            listing += f'zembo_lib\t{path}\n'
        write(os.path.join(work, 'headers.txt'), listing)
        output = os.path.join(work, 'groups.txt')
        subprocess.check_call([sys.executable, script, os.path.join(work, 'headers.txt'),
                               qt_root, source, output])
        found = {}
        for line in open(output):
            library, group, pch, header = line.rstrip('\n').split('\t')
            found[os.path.basename(header)] = (group, pch)
    failures = [f'{name}: group and precompiled headers {found.get(name)}, expected {expected}'
                for name, (_, expected) in OURS.items() if found.get(name) != expected]
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
