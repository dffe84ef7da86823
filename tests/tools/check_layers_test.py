#!/usr/bin/env python3
"""The layer check on small source trees laid out for each case."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402


def lay_out(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def inc(*paths):
    return "".join(f'#include "{p}"\n' for p in paths)


# name, files of the tree, text each error must hold (in order; [] = clean)
CASES = [
    ("downward includes are allowed",
     {"core/bytes.h": "", "data/loader.h": inc("core/bytes.h"),
      "views/ui/divewindow.cpp": inc("data/loader.h", "core/bytes.h"),
      "app/ui/mainwindow.cpp": inc("views/ui/divewindow.h"), "views/ui/divewindow.h": ""},
     []),
    ("a window below the shell includes the main window",
     {"app/ui/mainwindow.h": "", "views/ui/divewindow.cpp": "\n" + inc("app/ui/mainwindow.h")},
     ['src/views/ui/divewindow.cpp:2: includes "app/ui/mainwindow.h": views/ui/ may not include app/ui/']),
    ("the data layer includes a device header",
     {"devices/x1link.h": "", "data/loader.cpp": inc("devices/x1link.h")},
     ['src/data/loader.cpp:1: includes "devices/x1link.h": data/ may not include devices/']),
    ("a layer includes its neighbour",
     {"views/ui/details.h": "", "devices/ui/downloadcontrol.cpp": inc("views/ui/details.h")},
     ["devices/ui/ may not include views/ui/"]),
    ("a folder reaches only through what it sits on",
     {"core/net/httpclient.h": "", "views/graph.cpp": inc("core/net/httpclient.h")},
     ["views/ may not include core/net/"]),
    ("a subfolder does not reach its parent's windows",
     {"views/ui/divewindow.h": "", "views/print/printer.cpp": inc("views/ui/divewindow.h")},
     ["views/print/ may not include views/ui/"]),
    ("includes that name no file of src are left alone",
     {"views/ui/divewindow.cpp": inc("moc_divewindow.cpp", "app/ui/nothere.h")},
     []),
    ("a circle across folders",
     {"data/a.h": "", "data/a.cpp": inc("data/export/b.h"),
      "data/export/b.h": "", "data/export/b.cpp": inc("data/a.h")},
     ["data/ may not include data/export/",
      "include circle across folders data, data/export: data/a <-> data/export/b"]),
    ("a folder outside the layers",
     {"core/bytes.h": "", "gadgets/x.cpp": inc("core/bytes.h")},
     ["folder 'gadgets' has no place in the layers"]),
]


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                lay_out(root, files)
                errors, _ = check_layers.check(root)
                self.assertEqual(len(errors), len(expected), errors)
                for e, want in zip(errors, expected):
                    self.assertIn(want, e)

    def test_a_circle_inside_one_folder_is_only_noted(self):
        with tempfile.TemporaryDirectory() as root:
            lay_out(root, {"devices/a.h": "", "devices/a.cpp": inc("devices/b.h"),
                           "devices/b.h": "", "devices/b.cpp": inc("devices/a.h")})
            errors, notes = check_layers.check(root)
            self.assertEqual(errors, [])
            self.assertEqual(notes, ["include circle inside devices/: devices/a <-> devices/b"])

    def test_the_exit_status_tells_a_broken_rule(self):
        with tempfile.TemporaryDirectory() as root:
            lay_out(root, {"app/ui/mainwindow.h": "", "devices/ui/c.cpp": inc("app/ui/mainwindow.h")})
            self.assertEqual(check_layers.main(["check_layers.py", root]), 1)
            os.remove(os.path.join(root, "devices/ui/c.cpp"))
            self.assertEqual(check_layers.main(["check_layers.py", root]), 0)


if __name__ == "__main__":
    unittest.main()
