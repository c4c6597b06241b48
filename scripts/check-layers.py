#!/usr/bin/env python3
"""Refuses an include that reaches a layer its folder may not use, and an operating-system header
outside foundation/platform. The layer table is the zelto_layer(...) calls of src/CMakeLists.txt; the
layer table of docs/layout.md must list the same folders with the same uses (each difference is named with
its line and the text to write)."""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
SRC = os.path.join(ROOT, 'src')
PLATFORM = 'foundation/platform'
# The native libraries: standalone C libraries, not layers; they may include any system header (X11,
# GeoClue) and nothing of ours.
NATIVE = 'native'
# Headers of POSIX and Linux that are not part of standard C or C++; only the platform layer uses them.
OS_HEADER = re.compile(
    r'^\s*#\s*include\s*<((sys|netinet|arpa|linux|net|asm|bits)/[^>]+|'
    r'(unistd|fcntl|pthread|dirent|poll|spawn|sched|dlfcn|pwd|grp|netdb|termios|semaphore|syslog|'
    r'ifaddrs|signal|time|sys/time|utime|glob|fnmatch|ftw|libgen|elf|link|mqueue|aio)\.h)>')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# Files that still call the operating system directly, until their calls move into the platform layer.
PENDING = os.path.join(ROOT, 'scripts', 'os-headers-pending.txt')


def read_table():
    text = open(os.path.join(SRC, 'CMakeLists.txt')).read()
    text = re.sub(r'#[^\n]*', '', text)
    table = {}
    for m in re.finditer(r'zelto_layer\(\s*([^\s)]+)([^)]*)\)', text):
        words = m.group(2).split()
        uses, mode = [], None
        for w in words:
            if w in ('USES', 'LIBS'):
                mode = w
            elif w == 'UNITY':  # a build option of the call, not a folder
                mode = None
            elif mode == 'USES':
                uses.append(w)
        table[m.group(1)] = uses
    return table


def read_parts(table):
    """Folders below a layer that src/CMakeLists.txt builds into that layer's target (a GLOB of
    "src/<folder>/*.cpp"): each belongs to its nearest enclosing layer."""
    text = re.sub(r'#[^\n]*', '', open(os.path.join(SRC, 'CMakeLists.txt')).read())
    parts = {}
    for m in re.finditer(r'/src/([A-Za-z0-9_/]+)/\*\.cpp', text):
        folder = m.group(1)
        if folder in table:
            continue
        owner = os.path.dirname(folder)
        while owner and owner not in table:
            owner = os.path.dirname(owner)
        if owner:
            parts[folder] = owner
    return parts


LAYOUT = os.path.join(ROOT, 'docs', 'layout.md')
TABLE_HEADER = '| layer (folder of `src/`) | what | may use |'
NAME = re.compile(r'`([^`]+)`')


def folder_name(text):
    return text.strip().rstrip('/')


def read_readme_rows():
    """The rows of the layer table in docs/layout.md: (line number, folders, uses per folder). A row names its
    folders in backticks in its first column; the last column names, in backticks, the folders each may
    use (text outside backticks is a note). A row of several folders gives one list for all of them, or
    one per folder in the same order, separated by " / "."""
    rows = []
    in_table = False
    for n, line in enumerate(open(LAYOUT), 1):
        stripped = line.strip()
        if stripped == TABLE_HEADER:
            in_table = True
            continue
        if not in_table:
            continue
        if not stripped.startswith('|'):
            break
        cells = [c.strip() for c in stripped.strip('|').split('|')]
        if set(stripped) <= set('|-: '):
            continue
        folders = [folder_name(f) for f in NAME.findall(cells[0])]
        parts = cells[-1].split(' / ') if len(cells) >= 3 else ['']
        uses = [sorted(folder_name(u) for u in NAME.findall(part)) for part in parts]
        if len(uses) == 1:
            uses = uses * len(folders)
            parts = parts * len(folders)
        rows.append((n, cells[0], folders, uses, [p.strip() for p in parts]))
    return rows, in_table


def usage_cell(uses):
    return ', '.join(f'`{u}`' for u in uses) if uses else 'the C++ library only'


def check_layout_table(table):
    """The layer table of docs/layout.md must list every layer of src/CMakeLists.txt once, with the same USES."""
    rows, found = read_readme_rows()
    if not found:
        return [f'docs/layout.md: no layer table (its header row "{TABLE_HEADER}" is missing)']
    problems = []
    seen = {}
    for n, first, folders, uses, texts in rows:
        if not folders:
            problems.append(f'docs/layout.md:{n}: the row {first} names no folder in backticks')
            continue
        if len(uses) != len(folders):
            problems.append(f'docs/layout.md:{n}: the row {first} has {len(folders)} folders but {len(uses)} '
                            f'lists of uses (one for all, or one per folder separated by " / ")')
            continue
        for folder, listed, text in zip(folders, uses, texts):
            if folder in seen:
                problems.append(f'docs/layout.md:{n}: `{folder}/` has a row already (line {seen[folder]})')
                continue
            seen[folder] = n
            if folder not in table:
                problems.append(f'docs/layout.md:{n}: the row for `{folder}/` names no layer of src/CMakeLists.txt '
                                f'(remove the row, or add its zelto_layer call)')
                continue
            want = sorted(table[folder])
            if listed != want:
                problems.append(f'docs/layout.md:{n}: `{folder}/` may use "{text}" in docs/layout.md (folders in '
                                f'backticks: {", ".join(listed) or "none"}) but {usage_cell(want)} in '
                                f'src/CMakeLists.txt (write "{usage_cell(want)}" in its "may use" column)')
    for folder, uses in table.items():
        if folder not in seen:
            problems.append(f'docs/layout.md: the layer table has no row for `{folder}/`; add: '
                            f'| `{folder}/` | <what it holds> | {usage_cell(sorted(uses))} |')
    return problems


def closure(table):
    result = {}

    def reach(folder, seen):
        for u in table.get(folder, []):
            if u not in seen:
                seen.add(u)
                reach(u, seen)
        return seen

    for folder in table:
        result[folder] = reach(folder, set())
    return result


def inner_cycles(edges):
    """The cycles among the folders of one layer (its own and those built into it): each folder may
    include the folders below it, as layers do."""
    problems = []
    state = {}

    def visit(folder, path):
        state[folder] = 1
        path.append(folder)
        for t in sorted(edges.get(folder, ())):
            if state.get(t) == 1:
                cycle = path[path.index(t):] + [t]
                problems.append('src/: folders include each other (a cycle): ' + ' -> '.join(cycle))
            elif t not in state:
                visit(t, path)
        path.pop()
        state[folder] = 2

    for folder in sorted(edges):
        if folder not in state:
            visit(folder, [])
    return problems


def main():
    table = read_table()
    allowed = closure(table)
    pending = set()
    if os.path.exists(PENDING):
        pending = {l.strip() for l in open(PENDING) if l.strip() and not l.startswith('#')}
    problems = []
    for folder, uses in table.items():
        for u in uses:
            if u not in table:
                problems.append(f'src/CMakeLists.txt: {folder} uses {u}, which is no layer')
        if folder in allowed[folder]:
            problems.append(f'src/CMakeLists.txt: {folder} reaches itself through its USES (a cycle)')
    problems += check_layout_table(table)
    parts = read_parts(table)
    # Includes between a layer's own folder and the folders built into it: they point down too.
    inner = {}
    for d, _, files in os.walk(SRC):
        for f in sorted(files):
            if not f.endswith(('.h', '.hpp', '.cpp', '.cc', '.c')):
                continue
            rel = os.path.relpath(os.path.join(d, f), SRC)
            folder = os.path.dirname(rel)
            folder = parts.get(folder, folder)
            if folder == NATIVE or folder.startswith(NATIVE + '/'):
                with open(os.path.join(d, f), errors='replace') as fh:
                    for n, line in enumerate(fh, 1):
                        m = INCLUDE.match(line)
                        if m and (os.path.dirname(m.group(1)) in table or m.group(1).startswith('../')):
                            problems.append(f'src/{rel}:{n}: includes "{m.group(1)}"; native libraries use nothing of ours')
                continue
            if folder not in table:
                problems.append(f'src/{rel}: its folder {folder} is no layer of src/CMakeLists.txt')
                continue
            with open(os.path.join(d, f), errors='replace') as fh:
                for n, line in enumerate(fh, 1):
                    m = INCLUDE.match(line)
                    if m:
                        target = os.path.dirname(m.group(1))
                        real = os.path.dirname(rel)
                        if target != real and parts.get(target, target) == folder:
                            inner.setdefault(real, set()).add(target)
                        if target in table and target != folder and target not in allowed[folder]:
                            problems.append(f'src/{rel}:{n}: includes "{m.group(1)}", but {folder} may not use {target}')
                    elif folder != PLATFORM and OS_HEADER.match(line) and f'src/{rel}' not in pending:
                        problems.append(f'src/{rel}:{n}: {line.strip()} — operating-system headers belong to {PLATFORM}')
    problems += inner_cycles(inner)
    for p in problems:
        print(p)
    if problems:
        print(f'check-layers: {len(problems)} problem(s)')
        return 1
    print(f'check-layers: {len(table)} layers, every include points down')
    return 0


if __name__ == '__main__':
    sys.exit(main())
