#!/usr/bin/python3
"""Fails when a page of docs/ names code that is not in the source tree, so the
map and the how-tos stay true when code is renamed or removed.

Checked are the names between backticks that look like code:
- file and folder paths (`channels/ActiveProjectSnapshot.h`, `app/remote/`,
  `RunThreadInputs.cpp`): some file or folder of the tree ends with the path;
- qualified names (`ServerThread::serveLine`, `RMdiWidgetType::image`,
  `DynoPhysics::correctionFactor`): the name is written so in the code, or
  the member is declared in the body of the class, struct, enum or namespace;
- single identifiers (`theRunController`, `registerRunWidget<>`,
  `StoredChoices<CorrectionStandard>`): each identifier is a word of the code,
  comments left out (a comment that still names a removed symbol keeps
  nothing true).
Shell lines, settings keys and prose in backticks are not checked. The code is
every file of the tree but the Markdown pages and the build folders.

Usage: check_doc_symbols.py SOURCE_ROOT [PAGE ...]   (default: docs/*.md)
Prints one line per name not found: the page, its line, the name and why.
"""
import os
import re
import sys

SKIP_DIRS = {'.git', '.cache', '__pycache__', 'node_modules'}
CODE_SUFFIXES = ('.h', '.cpp', '.c', '.py', '.cmake', '.txt', '.sh', '.in', '.qrc', '.ui', '.xml', '.json', '.ini')
PATH_SUFFIXES = ('.h', '.cpp', '.c', '.py', '.cmake', '.txt', '.sh', '.md', '.ini', '.xml', '.qrc', '.db', '.in')
IDENT = r'[A-Za-z_][A-Za-z0-9_]*'
WORD_RE = re.compile(IDENT)
BRACE_RE = re.compile(r'[{}]')
QUALIFIED_RE = re.compile(rf'{IDENT}(?:\s*::\s*~?{IDENT})+')
DECL_RE = re.compile(rf'\b(?:class|struct|union|namespace|enum\s+class|enum\s+struct|enum)\s+(?:\[\[[^\]]*\]\]\s*)?'
                     rf'(?:[A-Z_]+_EXPORT\s+)?({IDENT})\b[^;{{()]*\{{')


def is_build_dir(root, path):
    name = os.path.basename(path)
    return name.startswith('build') or os.path.exists(os.path.join(path, 'CMakeCache.txt'))


def tree_files(root):
    for directory, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS
                         and not (directory == root and is_build_dir(root, os.path.join(directory, d))))
        for name in files:
            yield os.path.relpath(os.path.join(directory, name), root)


TOKEN_RE = re.compile(r'//[^\n]*|/\*.*?(?:\*/|\Z)|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def strip_comments(text, keep_strings):
    """The text without // and /* */ comments (and without the contents of
    string and character literals unless keep_strings); line breaks stay."""
    def replace(m):
        token = m.group(0)
        if token.startswith('/'):
            return '\n' * token.count('\n')
        return token if keep_strings else token[0] * 2
    return TOKEN_RE.sub(replace, text)


def strip_python_comments(text):
    return re.sub(r'(?m)^\s*#.*$', '', text)


class Code:
    def __init__(self, root):
        self.paths = []
        self.path_set = set()
        self.dirs = set()
        self.words = set()
        self.qualified = set()
        # Name of a class, struct, enum or namespace -> the words of its bodies.
        self.members = {}
        for rel in tree_files(root):
            self.paths.append(rel)
            self.path_set.add(rel)
            parent = os.path.dirname(rel)
            while parent:
                self.dirs.add(parent)
                parent = os.path.dirname(parent)
            if not rel.endswith(CODE_SUFFIXES) or rel.startswith('docs/'):
                continue
            try:
                with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
                    text = f.read()
            except OSError:
                continue
            if rel.endswith(('.h', '.cpp', '.c')):
                self.add_cpp(text)
            else:
                plain = strip_python_comments(text) if rel.endswith('.py') else text
                self.words.update(WORD_RE.findall(plain))

    def add_cpp(self, text):
        code = strip_comments(text, keep_strings=True)
        self.words.update(WORD_RE.findall(code))
        bare = strip_comments(text, keep_strings=False)
        for m in QUALIFIED_RE.finditer(bare):
            self.qualified.add(re.sub(r'\s+', '', m.group(0)))
        closing = {}
        stack = []
        for brace in BRACE_RE.finditer(bare):
            if brace.group() == '{':
                stack.append(brace.start())
            elif stack:
                closing[stack.pop()] = brace.start()
        for m in DECL_RE.finditer(bare):
            start = m.end() - 1
            end = closing.get(start, len(bare))
            self.members.setdefault(m.group(1), set()).update(WORD_RE.findall(bare, start, end))

    def has_path(self, path):
        path = path.strip('/')
        # `app/run/RunController` names the class's files.
        candidates = [path] if '.' in os.path.basename(path) else [path, path + '.h', path + '.cpp']
        for candidate in candidates:
            if candidate in self.dirs or candidate in self.path_set:
                return True
            tail = '/' + candidate
            if any(p.endswith(tail) for p in self.paths) or any(d.endswith(tail) for d in self.dirs):
                return True
        return False

    def has_qualified(self, name):
        parts = name.split('::')
        if name in self.qualified or any(q.endswith('::' + name) for q in self.qualified):
            return True
        # Declared inside its scope, each part inside the one before.
        for outer, inner in zip(parts, parts[1:]):
            inner = inner.lstrip('~')
            if inner not in self.members.get(outer, ()) and outer + '::' + inner not in self.qualified:
                return False
        return True


def is_placeholder(token):
    # What a how-to asks the reader to make: `fieldbus/YourTool.h`; and what
    # the build makes: `build/app/zembo`.
    return 'Your' in token or 'your' in token or token.startswith('build/')


def looks_like_path(token):
    if re.search(r'\s', token) or '*' in token or token.startswith(('-', '$', '~', 'http')):
        return False
    if token.startswith(':/') or token.startswith('/'):
        # A resource path or an absolute path of the machine, not of the tree.
        return False
    if '/' in token and re.fullmatch(r'[A-Za-z0-9_.\-/]+', token):
        return not re.search(r'::', token)
    return bool(re.fullmatch(r'[A-Za-z0-9_\-]+(\.[A-Za-z0-9_\-]+)*', token)) and token.endswith(PATH_SUFFIXES) \
        and not token.endswith('.txt') or token == 'CMakeLists.txt'


def code_name(token):
    """The code a backticked token names, as (kind, name), or None for prose,
    shell lines and keys."""
    token = token.strip()
    # A call or a declaration as written in code: the name before its arguments.
    head = re.split(r'\(', token, maxsplit=1)[0].strip()
    if not head:
        return None
    # `registerRunWidget<>`, `QList<canFrame_t>`, `enumLabels[0]`.
    simple = re.fullmatch(rf'({IDENT}(?:::~?{IDENT})*)((?:<[^<>]*(?:<[^<>]*>[^<>]*)*>)?)(\[[^\]]*\])?', head)
    if not simple:
        return None
    name, template, _ = simple.groups()
    if '(' in token and not token.rstrip().endswith(')') and not token.rstrip().endswith(');'):
        return None
    if '::' in name:
        return ('qualified', name, template)
    return ('word', name, template)


def check_page(code, root, page):
    failures = []
    with open(os.path.join(root, page), encoding='utf-8') as f:
        lines = f.read().split('\n')
    in_fence = False
    for number, line in enumerate(lines, 1):
        if line.lstrip().startswith('```'):
            in_fence = not in_fence
            continue
        if in_fence:
            continue
        for token in re.findall(r'`([^`]+)`', line):
            reason = None
            if is_placeholder(token):
                continue
            if looks_like_path(token):
                if not code.has_path(token):
                    reason = 'no such file or folder in the tree'
            else:
                named = code_name(token)
                if named is None:
                    continue
                kind, name, template = named
                if kind == 'qualified':
                    if not code.has_qualified(name):
                        reason = 'no such member in the code'
                elif name not in code.words:
                    reason = 'no such name in the code'
                if reason is None and template:
                    for word in WORD_RE.findall(template):
                        if word not in code.words:
                            reason = f'no such name in the code: {word}'
                            break
            if reason:
                failures.append(f'{page}:{number}: `{token}`: {reason}')
    return failures


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    root = os.path.abspath(sys.argv[1])
    pages = sys.argv[2:] or sorted(os.path.join('docs', p) for p in os.listdir(os.path.join(root, 'docs'))
                                   if p.endswith('.md'))
    code = Code(root)
    failures = []
    for page in pages:
        page_failures = check_page(code, root, page)
        failures += page_failures
    for failure in failures:
        print(failure)
    if failures:
        print('Each line above is a page of docs/, its line and a name it writes between backticks that the '
              'tree does not have: write the name the code has now, or drop it from the page.')
    checked = len(pages)
    bad_pages = len({f.split(':', 1)[0] for f in failures})
    print(f'{checked - bad_pages} passed, {bad_pages} failed'
          + (f' ({len(failures)} names the code does not have)' if failures else ''))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
