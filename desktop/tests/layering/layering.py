#!/usr/bin/env python3
"""Arrows point down only.

Between trees: common/ includes nothing of ours but common/, platform/ never includes the product, the
two programs never include each other, and only tests include the shared test support (tests/support/,
which itself includes nothing above common/). Between the modules of the desktop program: each includes
and links only what its row in desktop/src/modules.txt allows, core/ uses no module, no module uses
program/, and the rows form no cycle. A row may also name, after a `|`, the module's public headers: the
only files of it that code outside the module (its folder under desktop/src/ and its tests under
desktop/tests/) may include. A module appears in one row only. Reads every #include line (sources and *.in
templates) and the library names of every CMake file, and names each problem, one per line.
"""
import re
import sys
from pathlib import Path

SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".cc", ".c", ".in"}
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
LIBRARY = re.compile(r"\bvx_[a-z0-9_]+\b")
DECLARED_MODULE = re.compile(r"vx_desktop_module\(\s*([a-z0-9_]+)")
MODULE_INCLUDE = re.compile(r"^desktop/src/([a-z0-9_]+)/(.+)$")
OWNER = re.compile(r"^desktop/(?:src|tests)/([a-z0-9_]+)/")
TABLE = "desktop/src/modules.txt"

# folder: the trees of ours that files under it must not include
TREE_RULES = {
    "common/": ["platform/", "desktop/", "assistant-server/", "bench/"],
    "platform/": ["desktop/", "assistant-server/", "bench/"],
    "tests/support/": ["platform/", "desktop/", "assistant-server/", "bench/"],
    "assistant-server/": ["desktop/", "bench/"],
    "desktop/": ["assistant-server/", "bench/"],
}


def is_test(path: str) -> bool:
    return path.startswith("tests/") or "/tests/" in path


def sources(root: Path, folder: str):
    base = root / folder
    if not base.is_dir():
        return []
    return sorted(p for p in base.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES and "node_modules" not in p.parts)


def includes(path: Path):
    try:
        lines = path.read_text(errors="replace").splitlines()
    except OSError:
        return
    for number, text in enumerate(lines, 1):
        found = INCLUDE.match(text)
        if found:
            yield number, found.group(1)


def read_table(root: Path, problems):
    """The rows as {module: modules it may use} and {module: its public headers}."""
    allowed, public = {}, {}
    table = root / TABLE
    if not table.is_file():
        problems.append(f"{TABLE} is missing")
        return allowed, public
    for number, row in enumerate(table.read_text().splitlines(), 1):
        row = row.split("#", 1)[0]
        if ":" not in row:
            continue
        module, rest = row.split(":", 1)
        module = module.strip()
        used, _, headers = rest.partition("|")
        if module in allowed:
            problems.append(f"{TABLE}:{number} repeats the row of {module}; a module has one row")
            continue
        allowed[module] = set(used.split())
        public[module] = set(headers.split())
    return allowed, public


def find_cycle(allowed):
    state = {}

    def visit(module, path):
        state[module] = "open"
        for used in sorted(allowed.get(module, ())):
            if state.get(used) == "open":
                return path[path.index(used):] + [used] if used in path else [module, used]
            if used not in state:
                cycle = visit(used, path + [used])
                if cycle:
                    return cycle
        state[module] = "done"
        return None

    for module in sorted(allowed):
        if module not in state:
            cycle = visit(module, [module])
            if cycle:
                return cycle
    return None


def check(root: Path):
    problems = []
    rel = lambda p: p.relative_to(root).as_posix()

    for folder, forbidden in TREE_RULES.items():
        for path in sources(root, folder):
            name = rel(path)
            if folder == "desktop/" and name.startswith("desktop/ui/"):
                continue
            for number, target in includes(path):
                for tree in forbidden:
                    if target.startswith(tree):
                        problems.append(f"{name}:{number} includes {target}, but {folder} must not include {tree}")
                if target.startswith("tests/") and not is_test(name):
                    problems.append(f"{name}:{number} includes {target}, but only tests include tests/")

    allowed, public = read_table(root, problems)
    src = root / "desktop/src"
    folders = sorted(p.name for p in src.iterdir() if p.is_dir()) if src.is_dir() else []
    for module in folders:
        if module not in ("core", "program") and module not in allowed:
            problems.append(f"desktop/src/{module}/ has no row in {TABLE}")
    for module, used_set in sorted(allowed.items()):
        if module not in folders:
            problems.append(f"{TABLE} names {module}, which is not a folder of desktop/src/")
        for used in sorted(used_set - set(allowed) - {"core"}):
            problems.append(f"{TABLE}: {module} may use {used}, which is not a module")
        for header in sorted(public.get(module, ())):
            if module in folders and not (src / module / header).is_file():
                problems.append(f"{TABLE}: {module} names the public header {header}, which it does not have")

    def check_use(where, module, used, verb):
        if used == module:
            return
        if module == "core":
            problems.append(f"{where} {verb} {used}, but core/ uses no module")
        elif used == "program":
            problems.append(f"{where} {verb} program/, but modules never use the program")
        elif used != "core" and module in allowed and used not in allowed[module]:
            problems.append(f"{where} {verb} {used}, which the row of {module} in {TABLE} does not allow")

    for module in folders:
        if module == "program":
            continue
        for path in sources(root, f"desktop/src/{module}"):
            for number, target in includes(path):
                found = MODULE_INCLUDE.match(target)
                if found:
                    check_use(f"{rel(path)}:{number}", module, found.group(1), "includes")

    # What a module keeps to itself: outside its own folder and its own tests, only the headers its row
    # names as public may be included. core/ and program/ have no row and keep nothing private.
    for tree in ("desktop", "bench", "tests"):
        for path in sources(root, tree):
            name = rel(path)
            if name.startswith("desktop/ui/"):
                continue
            owner = OWNER.match(name)
            for number, target in includes(path):
                found = MODULE_INCLUDE.match(target)
                if not found or found.group(1) not in public:
                    continue
                module, header = found.groups()
                if owner and owner.group(1) == module:
                    continue
                if header not in public[module]:
                    problems.append(f"{name}:{number} includes {target}, which {module} keeps private (its row in {TABLE} does not name it public)")

    # Library names, so that links read as module uses.
    library_module = {"vx_core": "core", "vx_program": "program"}
    for module in folders:
        build = src / module / "CMakeLists.txt"
        if build.is_file():
            for name in DECLARED_MODULE.findall(build.read_text()):
                library_module[f"vx_{name}"] = module

    def linked(build: Path):
        for number, text in enumerate(build.read_text().splitlines(), 1):
            for name in LIBRARY.findall(text.split("#", 1)[0]):
                if name in library_module:
                    yield number, name, library_module[name], text

    for module in folders:
        build = src / module / "CMakeLists.txt"
        if module != "program" and build.is_file():
            for number, _, used, _ in linked(build):
                check_use(f"{rel(build)}:{number}", module, used, "links")
    top = src / "CMakeLists.txt"
    if top.is_file():
        for number, _, used, text in linked(top):
            if "vx_core" in text and "vx_program" not in text and used != "core":
                problems.append(f"{rel(top)}:{number} links {used}, but core/ uses no module")
    for tree in ("common", "platform", "assistant-server"):
        for build in sorted((root / tree).rglob("CMakeLists.txt")) if (root / tree).is_dir() else []:
            for number, name, _, _ in linked(build):
                problems.append(f"{rel(build)}:{number} links {name}, but {tree}/ must not use the desktop program")
            if tree == "common":
                for number, text in enumerate(build.read_text().splitlines(), 1):
                    for name in re.findall(r"\bvx_platform_[a-z0-9_]+\b", text):
                        problems.append(f"{rel(build)}:{number} links {name}, but common/ must not use platform/")

    cycle = find_cycle(allowed)
    if cycle:
        problems.append(f"{TABLE}: the modules {' -> '.join(cycle)} use each other in a cycle")
    return problems


def main():
    if len(sys.argv) != 2:
        print("usage: layering.py <repository root>")
        return 2
    problems = check(Path(sys.argv[1]).resolve())
    for line in problems:
        print(line)
    if problems:
        print(f"layering: {len(problems)} problem(s)")
        return 1
    print("layering: every include and link points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
