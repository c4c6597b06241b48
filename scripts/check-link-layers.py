#!/usr/bin/env python3
"""After a build: refuses a layer library that needs a symbol defined only in a library it may not use
(a declaration below whose definition lives above). Usage: check-link-layers.py BUILD_DIR"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import importlib.util

spec = importlib.util.spec_from_file_location('layers', os.path.join(os.path.dirname(__file__), 'check-layers.py'))
layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(layers)


def target(folder):
    if folder.startswith('foundation/'):
        return 'zelto_' + folder.split('/', 1)[1]
    return 'zelto_' + folder.replace('/', '_')


def symbols(lib):
    out = subprocess.run(['nm', '-C', '--defined-only', '-g', lib], capture_output=True, text=True).stdout
    defined = {l.split(' ', 2)[2] for l in out.splitlines() if l.count(' ') >= 2 and l.split(' ')[1] not in 'Uw'}
    out = subprocess.run(['nm', '-C', '-u', lib], capture_output=True, text=True).stdout
    undefined = {l.strip().split(' ', 1)[1] for l in out.splitlines() if l.strip().startswith('U ')}
    return defined, undefined


def main():
    build = sys.argv[1]
    table = layers.read_table()
    allowed = layers.closure(table)
    libs = {}
    for folder in table:
        path = os.path.join(build, 'src', 'lib' + target(folder) + '.a')
        if os.path.exists(path):
            libs[folder] = symbols(path)
    owner = {}
    for folder, (defined, _) in libs.items():
        for s in defined:
            owner.setdefault(s, folder)
    problems = []
    for folder, (defined, undefined) in libs.items():
        for s in sorted(undefined - defined):
            o = owner.get(s)
            if o and o != folder and o not in allowed[folder]:
                problems.append(f'{target(folder)} needs {s}, defined in {target(o)} above it')
    for p in problems[:40]:
        print(p)
    print(f'check-link-layers: {len(libs)} libraries, {len(problems)} upward symbol(s)')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
