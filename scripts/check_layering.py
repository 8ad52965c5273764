#!/usr/bin/env python3
"""Checks that the libraries form layers.

Fails when the link graph of the build (CMake's --graphviz output) has a
cycle, or when a file of one library includes a header that belongs to a
library it does not depend on, directly or through others: a library above
it, or one beside it.

Usage: check_layering.py
It also fails when a library file includes a testing header (one whose
name ends in "Testing.h" or "_testing.h") other than in a source that
defines it: such headers are for tests alone.

It configures the project in a scratch folder, where CMake writes both the
graph and brenik_modules.txt (the files of each library), and leaves every
build folder alone.
"""
import os
import re
import subprocess
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
NODE = re.compile(
    r'^\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)",\s*shape\s*=\s*(\w+)', re.M)
EDGE = re.compile(r'^\s*"(node\d+)"\s*->\s*"(node\d+)"', re.M)
TESTING_HEADER = re.compile(r'(Testing|_testing)\.h$')


def read_modules(build):
    """{target: (files, deps)} from the module map of the configure step."""
    modules = {}
    with open(os.path.join(build, "brenik_modules.txt")) as text:
        for line in text:
            line = line.strip()
            if not line:
                continue
            target, files, deps = line.split("|")
            modules[target] = ([f for f in files.split(",") if f],
                               [d for d in deps.split(",") if d])
    return modules


def configure(source, build):
    """Configures into `build`; returns CMake's graphviz text."""
    dot = os.path.join(build, "graph.dot")
    subprocess.run(["cmake", "-S", source, "-B", build, "--graphviz=" + dot],
                   check=True, stdout=subprocess.DEVNULL)
    with open(dot) as text:
        return text.read()


def link_graph(content):
    """({node: set of nodes it links}, {node: target}) from graphviz text."""
    # Keyed by node, not by label: CMake may draw one target twice. Nothing
    # links an executable (an "egg"), so executables cannot close a cycle;
    # CMake draws an edge from a test executable to itself for its test
    # discovery step.
    nodes = NODE.findall(content)
    names = {node: label for node, label, _ in nodes}
    graph = {node: set() for node, _, shape in nodes if shape != "egg"}
    for start, end in EDGE.findall(content):
        if start in graph and end in graph:
            graph[start].add(end)
    return graph, names


def find_cycle(graph):
    """One cycle as a list of targets, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def reachable(modules, start):
    seen, todo = set(), [start]
    while todo:
        for dep in modules.get(todo.pop(), ((), ()))[1]:
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def include_roots(modules):
    """The folders that quoted includes are resolved against."""
    roots = set()
    for files, _ in modules.values():
        for f in files:
            parts = f.split("/")
            for anchor in ("src", "application"):
                if anchor in parts:
                    index = len(parts) - 1 - parts[::-1].index(anchor)
                    roots.add("/".join(parts[:index + 1]))
    return sorted(roots)


def uses_testing_header(including, name):
    """Whether `including` uses the testing header `name` other than as a
    source that defines it: its own (FooTesting.cpp) or that of what it
    tests (Foo.cpp, where what it reaches is file-local)."""
    found = TESTING_HEADER.search(name)
    if not found:
        return False
    stem = os.path.splitext(os.path.basename(including))[0]
    header = os.path.splitext(os.path.basename(name))[0]
    return stem not in (header, os.path.basename(name[:found.start()]))


def layering_errors(modules):
    owner = {os.path.realpath(f): target
             for target, (files, _) in modules.items() for f in files}
    roots = include_roots(modules)
    errors = []
    for target, (files, _) in sorted(modules.items()):
        allowed = reachable(modules, target) | {target}
        for f in files:
            if not os.path.exists(f):
                continue  # generated at build time, from checked sources
            with open(f, errors="replace") as text:
                includes = INCLUDE.findall(text.read())
            for name in includes:
                if uses_testing_header(f, name):
                    errors.append(f"{f}: {target} includes the testing "
                                  f"header {name}, which is for tests alone")
                for root in roots + [os.path.dirname(f)]:
                    candidate = os.path.realpath(os.path.join(root, name))
                    if candidate in owner:
                        used = owner[candidate]
                        if used not in allowed:
                            errors.append(f"{f}: {target} includes {name} of "
                                          f"{used}, which it does not depend on")
                        break
    return errors


def main():
    if len(sys.argv) != 1:
        sys.exit(__doc__)
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with tempfile.TemporaryDirectory() as scratch:
        content = configure(source, scratch)
        modules = read_modules(scratch)
    problems = layering_errors(modules)
    graph, names = link_graph(content)
    cycle = find_cycle(graph)
    if cycle:
        problems.append("link cycle: " + " -> ".join(names[n] for n in cycle))
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        sys.exit(1)
    print(f"layering: {len(modules)} libraries, no cycle, no upward include")


if __name__ == "__main__":
    main()
