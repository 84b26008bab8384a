#!/usr/bin/env python3
"""The include check on small source trees made for each case."""
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_includes  # noqa: E402


def faults_of(files):
    """The check's faults for a tree holding `files` (path -> text)."""
    with tempfile.TemporaryDirectory() as folder:
        root = Path(folder)
        for path, text in files.items():
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            (root / path).write_text(text)
        return check_includes.check(root)


# Every tree also holds the headers the includes name.
HEADERS = {
    "core/helpers.h": "",
    "panels/toolkit.h": "",
    "link/port.h": "",
    "link/receive_ring.h": "",
    "logging/logging.h": "",
    "engine/engine.h": "",
}


class IncludeCheck(unittest.TestCase):
    def test_cases(self):
        cases = [
            # (file, its text, the fault's start or None when it passes)
            ("engine/a.cpp", '#include "link/port.h"\n', None),
            ("engine/a.cpp", '#include "logging/logging.h"\n', 'engine/a.cpp:1: engine may not include'),
            ("link/a.cpp", '#include "core/helpers.h"\n', None),
            ("link/a.cpp", '#include "panels/toolkit.h"\n', 'link/a.cpp:1: link may not include'),
            ("engine/a.cpp", '#include "../logging/logging.h"\n',
             'engine/a.cpp:1: relative include "../logging/logging.h"'),
            ("engine/a.cpp", '#include "../link/port.h"\n',
             'engine/a.cpp:1: relative include "../link/port.h"'),
            ("link/a.cpp", '#include "./port.h"\n', 'link/a.cpp:1: relative include "./port.h"'),
            ("link/a.cpp", '#include "port.h"\n', 'link/a.cpp:1: relative include "port.h"'),
            # A generated header found on the include path, not beside the file.
            ("app/a.cpp", '#include "qnl_version.h"\n', None),
            ("core/a.cpp", "#include <QString>\n", "core/a.cpp:1: Qt header <QString>"),
        ]
        for path, text, fault in cases:
            with self.subTest(path=path, text=text):
                faults = faults_of({**HEADERS, path: text})
                if fault is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertTrue(faults[0].startswith(fault), faults[0])


if __name__ == "__main__":
    unittest.main()
