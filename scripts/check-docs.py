#!/usr/bin/env python3
"""Checks that the developers' docs name what a newcomer looks for, and
fails naming what they leave out:

- every folder of src/ (any depth) in docs/map.md, and every top-level
  folder of src/ in README.md as well;
- every registration point of src/ (a `set...` function at namespace scope,
  or a static one, that takes the object a higher layer fills in: a
  std::shared_ptr<T>, or a ...Provider, ...Maker, ...Rule, ...Keeper or
  ...Factory) by the name of T, and every wiring header (*Services.h,
  *Host.h, *Clients.h, *Registration.h, *Wiring.h, *Peers.h) in
  docs/map.md;
- every target of the Makefile as "make <target>" in README.md or docs/*.md;
- every control road of the stand-ins ("/standins/control/<road>" in
  tools/standins) in README.md or docs/*.md;
- the stand-ins' kinds of fault: the list of docs/standins.md (its bullets
  that begin "- `fault=NAME`") and the code's (FaultKind("NAME", ...) in
  tools/standins) name the same kinds.

    scripts/check-docs.py [ROOT]     checks the tree at ROOT (default: this
                                     script's repository)
    scripts/check-docs.py --self-test
                                     checks that the check fails on trees
                                     that leave each kind out

Exit status 0 when nothing is missing, 1 otherwise."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

WIRING_HEADER = re.compile(r"(Services|Host|Clients|Registration|Wiring|Peers)\.h$")
# A registration point: set...(std::shared_ptr<T> ...) at namespace scope or
# static, and set...(SomethingProvider ...) at namespace scope.
SHARED_SETTER = re.compile(r"^(?:\s*static\s+)?void\s+set\w*\(\s*std::shared_ptr<\s*(?:\w+::)*(\w+)\s*>", re.M)
NAMED_SETTER = re.compile(r"^void\s+set\w*\(\s*(?:\w+::)*(\w+(?:Provider|Maker|Rule|Keeper|Factory))\s+\w+\s*\)",
                          re.M)
MAKE_TARGET = re.compile(r"^([a-z][a-z0-9-]*)\s*:(?!=)", re.M)
CONTROL_ROAD = re.compile(r"/standins/control/([a-z][a-z0-9-]*(?:/[a-z][a-z0-9-]*)*)")
CODE_FAULT_KIND = re.compile(r'\bFaultKind\("([a-z][a-z0-9-]*)"')
# A bullet of the docs' list of faults: its head, up to the first "`:".
DOCS_FAULT_BULLET = re.compile(r"^- (`fault=.*?)`:", re.M | re.S)
DOCS_FAULT_KIND = re.compile(r"`fault=([a-z][a-z0-9-]*)`")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def named(text, name):
    """The name stands in the text as a whole path or word: "src/app" is not
    named by "src/app/shell", nor "make test" by "make test-asan"."""
    return re.search(re.escape(name) + r"(?![\w-]|/\w)", text) is not None


def named_as_start(text, name):
    """The road stands in the text, also as the start of a longer road
    ("/standins/control/webstore" in "/standins/control/webstore/orders")."""
    return re.search(re.escape(name) + r"(?![\w-])", text) is not None


def named_word(text, name):
    return re.search(r"(?<![\w])" + re.escape(name) + r"(?![\w])", text) is not None


def src_folders(root):
    found = []
    for folder, dirs, _ in os.walk(os.path.join(root, "src")):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d != "__pycache__")
        for d in dirs:
            found.append(os.path.relpath(os.path.join(folder, d), root).replace(os.sep, "/"))
    return found


def src_headers(root):
    for folder, dirs, files in os.walk(os.path.join(root, "src")):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(".h"):
                yield os.path.join(folder, name)


def registration_points(root):
    """(interface name, header) of every registration point."""
    points = {}
    for header in src_headers(root):
        text = read(header)
        rel = os.path.relpath(header, os.path.join(root, "src")).replace(os.sep, "/")
        for pattern in (SHARED_SETTER, NAMED_SETTER):
            for match in pattern.finditer(text):
                points.setdefault(match.group(1), rel)
    return sorted(points.items())


def wiring_headers(root):
    return sorted(os.path.basename(h) for h in src_headers(root) if WIRING_HEADER.search(os.path.basename(h)))


def make_targets(root):
    return sorted(set(MAKE_TARGET.findall(read(os.path.join(root, "Makefile")))))


def control_roads(root):
    roads = set()
    folder = os.path.join(root, "tools", "standins")
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if name.endswith((".h", ".cpp")):
            roads.update(CONTROL_ROAD.findall(read(os.path.join(folder, name))))
    return sorted(roads)


def code_fault_kinds(root):
    kinds = set()
    folder = os.path.join(root, "tools", "standins")
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if name.endswith((".h", ".cpp")):
            kinds.update(CODE_FAULT_KIND.findall(read(os.path.join(folder, name))))
    return kinds


def docs_fault_kinds(root):
    path = os.path.join(root, "docs", "standins.md")
    kinds = set()
    for head in DOCS_FAULT_BULLET.findall(read(path) if os.path.exists(path) else ""):
        kinds.update(DOCS_FAULT_KIND.findall(head + "`"))
    return kinds


def check(root):
    """The list of what the docs leave out, each as one line."""
    readme = read(os.path.join(root, "README.md"))
    docs_dir = os.path.join(root, "docs")
    pages = [read(os.path.join(docs_dir, n)) for n in sorted(os.listdir(docs_dir)) if n.endswith(".md")]
    all_docs = "\n".join([readme] + pages)
    map_path = os.path.join(docs_dir, "map.md")
    the_map = read(map_path) if os.path.exists(map_path) else ""

    missing = []
    folders = src_folders(root)
    for folder in folders:
        if not named(the_map, folder):
            missing.append("folder %s is not in docs/map.md" % folder)
        if folder.count("/") == 1 and not named(readme, folder):
            missing.append("folder %s is not in README.md's table" % folder)
    points = registration_points(root)
    for name, header in points:
        if not named_word(the_map, name):
            missing.append("registration point %s (src/%s) is not in docs/map.md's wiring" % (name, header))
    headers = wiring_headers(root)
    for header in headers:
        if not named_word(the_map, header):
            missing.append("wiring header %s is not in docs/map.md" % header)
    targets = make_targets(root)
    for target in targets:
        if not named(all_docs, "make " + target):
            missing.append("make target %s is named in no doc (\"make %s\")" % (target, target))
    roads = control_roads(root)
    for road in roads:
        if not named_as_start(all_docs, "/standins/control/" + road):
            missing.append("stand-ins control road /standins/control/%s is named in no doc" % road)
    in_code, in_docs = code_fault_kinds(root), docs_fault_kinds(root)
    for kind in sorted(in_code - in_docs):
        missing.append("fault kind %s (tools/standins) is not in docs/standins.md's list of faults" % kind)
    for kind in sorted(in_docs - in_code):
        missing.append("fault kind %s of docs/standins.md's list of faults is none the code gives" % kind)
    counts = ("%d folders, %d registration points, %d wiring headers, %d make targets, %d control roads, "
              "%d fault kinds") % (len(folders), len(points), len(headers), len(targets), len(roads), len(in_code))
    return missing, counts


def main_check(root):
    missing, counts = check(root)
    for line in missing:
        print("check-docs: " + line)
    if missing:
        print("check-docs: %d missing from the docs (of %s); name each in the page given" % (len(missing), counts))
        return 1
    print("check-docs: the docs name all %s" % counts)
    return 0


# ---- Self-test -----------------------------------------------------------------

SMALL_MAP = """# Map
`src/base`, `src/base/parts`, `src/top`.
`QVThingServices` (ThingServices.h) is filled in by `src/top`; `PageProvider`.
"""
SMALL_README = "# Small\n\n| `src/base` | base |\n| `src/top` | top |\n\n`make run`, `make test`.\n"
SMALL_MAKEFILE = "JOBS := 3\n.PHONY: run test\nrun:\n\ttrue\ntest: run\n\ttrue\n"
# The code tests the web store's roads by their start.
SMALL_ROADS = ('const char *Road = "/standins/control/account";\nbool w = p.startsWith("/standins/control/webstore/");\n'
               'kinds{FaultKind("refuse", {"postage"}), FaultKind("lost-drop", charging),\n'
               '      FaultKind("lost-late", charging)};\n')
SMALL_FAULTS = ("# Stand-ins\n\n- `fault=refuse`: the next reply is a refusal.\n"
                "- `fault=lost-drop`,\n  `fault=lost-late`: the reply is lost; see `fault=refuse` too.\n")
SMALL_HEADER = ("class QVThingServices;\nvoid setThingServices(std::shared_ptr<QVThingServices> s);\n"
                "void setPageProvider(PageProvider provider);\n")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def small_tree(root):
    write(os.path.join(root, "README.md"), SMALL_README)
    write(os.path.join(root, "docs", "map.md"), SMALL_MAP)
    write(os.path.join(root, "docs", "testing.md"),
          "Roads: `/standins/control/account`, `/standins/control/webstore/orders`.\n")
    write(os.path.join(root, "docs", "standins.md"), SMALL_FAULTS)
    write(os.path.join(root, "Makefile"), SMALL_MAKEFILE)
    write(os.path.join(root, "tools", "standins", "Roads.h"), SMALL_ROADS)
    write(os.path.join(root, "src", "base", "parts", "Part.h"), "")
    write(os.path.join(root, "src", "base", "ThingServices.h"), SMALL_HEADER)
    write(os.path.join(root, "src", "top", "Top.h"), "")


def run_on(root):
    """Exit status and output of the check run as a program on the tree."""
    done = subprocess.run([sys.executable, os.path.abspath(__file__), root], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout


def self_test():
    # Each case: what is done to a tree whose docs name everything, and the
    # words the failing check must print.
    cases = [
        ("a folder of src/ named nowhere", lambda r: os.makedirs(os.path.join(r, "src", "base", "hidden")),
         "folder src/base/hidden is not in docs/map.md"),
        ("a top-level folder missing from the README",
         lambda r: (os.makedirs(os.path.join(r, "src", "more")),
                    write(os.path.join(r, "docs", "map.md"), SMALL_MAP + "`src/more`\n")),
         "folder src/more is not in README.md's table"),
        ("a make target named nowhere", lambda r: write(os.path.join(r, "Makefile"), SMALL_MAKEFILE + "lint:\n\ttrue\n"),
         "make target lint is named in no doc"),
        ("a make target named only as the start of another",
         lambda r: write(os.path.join(r, "Makefile"), SMALL_MAKEFILE + "te:\n\ttrue\n"), "make target te is"),
        ("a control road named nowhere",
         lambda r: write(os.path.join(r, "tools", "standins", "More.cpp"), '"/standins/control/slow-down?x=1"'),
         "control road /standins/control/slow-down is named in no doc"),
        ("a registration point named nowhere",
         lambda r: write(os.path.join(r, "src", "top", "Top.h"),
                         "static void setLog(std::shared_ptr<QVLogServicesX> log);\n"),
         "registration point QVLogServicesX (src/top/Top.h)"),
        ("a wiring header named nowhere", lambda r: write(os.path.join(r, "src", "top", "TopHost.h"), ""),
         "wiring header TopHost.h is not in docs/map.md"),
        ("a fault kind the docs' list leaves out",
         lambda r: write(os.path.join(r, "tools", "standins", "More.cpp"), 'FaultKind("explode", {"zones"})'),
         "fault kind explode (tools/standins) is not in docs/standins.md's list of faults"),
        ("a fault kind only named in the text of another's bullet",
         lambda r: write(os.path.join(r, "tools", "standins", "More.cpp"), 'FaultKind("late", {"zones"})') or
         write(os.path.join(r, "docs", "standins.md"), SMALL_FAULTS + "- `fault=hold`: unlike `fault=late`.\n"),
         "fault kind late (tools/standins) is not in docs/standins.md's list of faults"),
        ("a fault kind the code does not give",
         lambda r: write(os.path.join(r, "docs", "standins.md"), SMALL_FAULTS.replace("`fault=lost-drop`,",
                                                                                      "`fault=lost-drop`, `fault=vanish`,")),
         "fault kind vanish of docs/standins.md's list of faults is none the code gives"),
    ]
    failures = []
    with tempfile.TemporaryDirectory(prefix="check-docs-") as scratch:
        clean = os.path.join(scratch, "clean")
        small_tree(clean)
        status, output = run_on(clean)
        if status != 0:
            failures.append("a tree whose docs name everything fails:\n" + output)
        for title, change, expected in cases:
            tree = os.path.join(scratch, "case")
            shutil.rmtree(tree, ignore_errors=True)
            shutil.copytree(clean, tree)
            change(tree)
            status, output = run_on(tree)
            if status != 1 or expected not in output:
                failures.append("%s: exit status %d, expected 1 and %r in:\n%s" % (title, status, expected, output))
        # The real tree's docs with one folder added to src/: the check names
        # it, whatever else it finds.
        here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        real = os.path.join(scratch, "real")
        shutil.copytree(os.path.join(here, "docs"), os.path.join(real, "docs"))
        for name in ("README.md", "Makefile"):
            shutil.copy(os.path.join(here, name), os.path.join(real, name))
        shutil.copytree(os.path.join(here, "tools", "standins"), os.path.join(real, "tools", "standins"))
        shutil.copytree(os.path.join(here, "src"), os.path.join(real, "src"),
                        ignore=lambda folder, names: [n for n in names if os.path.isfile(os.path.join(folder, n))
                                                      and not n.endswith(".h")])
        os.makedirs(os.path.join(real, "src", "printing", "undocumented"))
        status, output = run_on(real)
        expected = "folder src/printing/undocumented is not in docs/map.md"
        if status != 1 or expected not in output:
            failures.append("the real docs with a new folder: exit status %d, expected 1 and %r in:\n%s" %
                            (status, expected, output))
    for failure in failures:
        print("check-docs self-test: " + failure)
    print("check-docs self-test: %d cases, %d failed" % (len(cases) + 2, len(failures)))
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) > 2:
        print(__doc__)
        return 2
    root = argv[1] if len(argv) == 2 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return main_check(root)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
