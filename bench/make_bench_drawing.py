"""Writes an R2000 drawing of N entities for the DXF benchmark: lines, texts and light-weight
polylines in equal parts, every tenth entity with extended data under LT_VELMO."""
import sys

import ezdxf


def build(count: int) -> "ezdxf.document.Drawing":
    """The drawing of `count` entities in rows of 500 cells 1000 units square, the entity of a
    cell at its lower left corner; the top 400 units of every row are empty."""
    doc = ezdxf.new("R2000")
    doc.appids.new("LT_VELMO")
    msp = doc.modelspace()
    for i in range(count):
        x = (i % 500) * 1000.0
        y = (i // 500) * 1000.0
        kind = i % 3
        if kind == 0:
            e = msp.add_line((x, y), (x + 900.0, y + 450.0), dxfattribs={"layer": "H_HEN"})
        elif kind == 1:
            e = msp.add_text(f"面積 {i}", dxfattribs={"layer": "H_TEXT", "height": 300.0,
                                                      "insert": (x, y)})
        else:
            e = msp.add_lwpolyline([(x, y), (x + 800.0, y), (x + 800.0, y + 600.0), (x, y + 600.0)],
                                   close=True, dxfattribs={"layer": "H_HEN"})
        if i % 10 == 0:
            e.set_xdata("LT_VELMO", [(1010, (3000.0 + i, 4000.0, 5000.0))])
    return doc


def main(path: str, count: int) -> None:
    build(count).saveas(path)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
