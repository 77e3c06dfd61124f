"""Compares two DXF drawings entity by entity with handles ignored: the entities of model space
and of every block, in file order, each by its type and its tags (extended data included;
handles, owner and reactor groups left out; numbers equal to 1e-9), and the layer names.
Exits 0 when they agree, 1 with the first differences otherwise.

    /usr/bin/python3 compare_drawings.py EXPECTED.dxf ACTUAL.dxf
"""

import io
import math
import sys

import ezdxf
from ezdxf.lldxf.tagger import ascii_tags_loader, tag_compiler

# Group codes that hold a handle: the entity's own, its owner's, other objects' and 1005 in
# extended data.
HANDLE_CODES = {5, 105, 330, 340, 350, 360, 1005}


def same_value(a, b):
    if isinstance(a, tuple) and isinstance(b, tuple):
        return len(a) == len(b) and all(same_value(x, y) for x, y in zip(a, b))
    if isinstance(a, float) and isinstance(b, float):
        return math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-9)
    return a == b


def entities(path):
    """{space name: [[type, (code, value), ...], ...]} and the sorted layer names."""
    doc = ezdxf.readfile(path)
    with open(path, "rb") as f:
        text = f.read().decode(doc.encoding, errors="strict")
    spaces = {}
    section = block = current = None
    in_group = False
    expect_name = None
    for code, value in tag_compiler(iter(ascii_tags_loader(io.StringIO(text)))):
        if code == 0:
            current, in_group, expect_name = None, False, None
            if value == "SECTION":
                expect_name = "section"
            elif value == "ENDSEC":
                section = None
            elif value == "BLOCK" and section == "BLOCKS":
                expect_name = "block"
            elif value == "ENDBLK":
                block = None
            elif section in ("ENTITIES", "BLOCKS"):
                current = [value]
                spaces.setdefault("*Model_Space" if section == "ENTITIES" else block, []).append(
                    current)
            continue
        if code == 2 and expect_name == "section":
            section, expect_name = value, None
        elif code == 2 and expect_name == "block":
            block, expect_name = value, None
        if current is None:
            continue
        if code == 102:
            in_group = value != "}"
        elif not in_group and code not in HANDLE_CODES:
            current.append((code, value))
    return spaces, sorted(layer.dxf.name for layer in doc.layers)


def main():
    expected_path, actual_path = sys.argv[1], sys.argv[2]
    expected, expected_layers = entities(expected_path)
    actual, actual_layers = entities(actual_path)
    problems = []
    if expected_layers != actual_layers:
        problems.append(f"layers {expected_layers} against {actual_layers}")
    for name in sorted(set(expected) | set(actual), key=str):
        a, b = expected.get(name, []), actual.get(name, [])
        if len(a) != len(b):
            problems.append(f"{name}: {len(a)} entities against {len(b)}")
        for index, (x, y) in enumerate(zip(a, b)):
            if len(x) != len(y) or not all(same_value(p, q) for p, q in zip(x, y)):
                problems.append(f"{name} entity {index} ({x[0]}): {x[1:]} against {y[1:]}")
    if problems:
        print(f"{actual_path} differs from {expected_path}:")
        for problem in problems[:10]:
            print("  " + problem)
        sys.exit(1)
    count = sum(len(v) for v in expected.values())
    print(f"{actual_path}: the same {count} entities as {expected_path}")


if __name__ == "__main__":
    main()
