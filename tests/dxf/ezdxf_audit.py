"""Independent check of DXF files written by Velmo: ezdxf reads and audits them.

Usage: /usr/bin/python3 ezdxf_audit.py INPUT OUTPUT [INPUT OUTPUT ...]
       /usr/bin/python3 ezdxf_audit.py --pairs FILE   (one "INPUT<TAB>OUTPUT" a line)

For each pair (a drawing as it was and as Velmo wrote it) prints:
  PAIR <output>
  LOAD <input|output> <ok|fail> [reason]
  AUDIT <input|output> fail <reason>  the audit itself broke down
  NEW <code> <count> <messages>   findings of the audit of the output beyond those of the input
  VELMO <text>|<x>|<y>|<z>        each text of the output with "LT_VELMO" extended data
Reads only; exit status 0 unless ezdxf itself is missing.
"""

import sys
from collections import Counter

import ezdxf
from ezdxf import recover
from ezdxf.lldxf.encoding import decode_dxf_unicode

APPLICATION = "LT_VELMO"


def load(path):
    try:
        return ezdxf.readfile(path), None
    except Exception:  # a strict read failed: try the repairing reader
        try:
            doc, _ = recover.readfile(path)
            return doc, None
        except Exception as error:
            return None, f"{type(error).__name__}: {error}"


def unregistered_applications(doc):
    """Extended data of applications the APPID table lacks: a CAD rejects such a drawing, and
    ezdxf's audit does not look."""
    registered = {appid.dxf.name.upper() for appid in doc.appids}
    for entity in doc.entitydb.values():
        xdata = getattr(entity, "xdata", None)
        for application in (xdata.data.keys() if xdata else ()):
            if application.upper() not in registered:
                yield f"extended data of unregistered application {application}"


def findings(doc):
    """Counts of the audit's errors and fixes by code (and of unregistered applications), and
    their messages; None when the audit itself raises."""
    try:
        auditor = doc.audit()
    except Exception as error:
        return None, f"{type(error).__name__}: {error}"
    found = [(f.code, f.message) for f in list(auditor.errors) + list(auditor.fixes)]
    found += [("APPID", message) for message in unregistered_applications(doc)]
    counts = Counter(code for code, _ in found)
    messages = {}
    for code, message in found:
        messages.setdefault(code, []).append(message)
    return counts, messages


def velmo_texts(doc):
    for text in doc.modelspace().query("TEXT"):
        if not text.has_xdata(APPLICATION):
            continue
        for code, value in text.get_xdata(APPLICATION):
            if code == 1010:
                x, y, z = value
                yield f"{decode_dxf_unicode(text.dxf.text)}|{x:g}|{y:g}|{z:g}"


def main(args):
    inputs = {}  # an input named by several pairs is read and audited once
    for before_path, after_path in zip(args[0::2], args[1::2]):
        print(f"PAIR {after_path}")
        if before_path not in inputs:
            before, before_error = load(before_path)
            inputs[before_path] = (before, before_error,
                                   findings(before) if before is not None else (Counter(), {}))
        before, before_error, (before_counts, before_messages) = inputs[before_path]
        after, after_error = load(after_path)
        print(f"LOAD input {'ok' if before else 'fail ' + before_error}")
        print(f"LOAD output {'ok' if after else 'fail ' + after_error}")
        if after is None:
            continue
        after_counts, after_messages = findings(after)
        if before_counts is None:
            print(f"AUDIT input fail {before_messages}")
        if after_counts is None:
            print(f"AUDIT output fail {after_messages}")
            continue
        new = after_counts - (before_counts or Counter())
        for code, count in sorted(new.items(), key=lambda item: str(item[0])):
            shown = "; ".join(after_messages[code][:3])
            print(f"NEW {code} {count} {shown}")
        for line in velmo_texts(after):
            print(f"VELMO {line}")
    sys.stdout.flush()


if __name__ == "__main__":
    if sys.argv[1:2] == ["--pairs"]:
        with open(sys.argv[2], encoding="utf-8") as listing:
            main([path for line in listing if line.strip() for path in line.rstrip("\n").split("\t")])
    else:
        main(sys.argv[1:])
