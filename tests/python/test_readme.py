"""The Python examples of the README and the manual (docs/*.md) that show
what they print: each runs as written, in a Python of its own, and prints
what the text after it says.

A number a page shows goes stale when the simulation it comes from
changes (a bath's noise, a step); this keeps the text and the module
together. Run by CTest with the module's folder on PYTHONPATH.
"""

import glob
import os
import re
import subprocess
import sys
import unittest

SOURCE = os.path.join(os.path.dirname(__file__), "..", "..")
PAGES = [os.path.join(SOURCE, "README.md")] + sorted(glob.glob(os.path.join(SOURCE, "docs", "*.md")))

# A ```python block, then the sentence that gives its output: prints `...`.
SHOWN = re.compile(r"```python\n((?:(?!```).)*)```\s*\nprints `([^`]*)`", re.DOTALL)


def shown_examples(text):
    """The (code, printed) pairs of the blocks whose output the text gives."""
    return SHOWN.findall(text)


class ReadmeExamples(unittest.TestCase):
    def test_the_pattern_finds_a_block_and_its_output(self):
        text = ("```python\nx = 1\n```\n\nText.\n\n```python\nprint(1 + 1)\n```\n\n"
                "prints `2`.\n\n```python\ny = 2\n```\n")
        self.assertEqual(shown_examples(text), [("print(1 + 1)\n", "2")])

    def test_every_shown_output_is_what_the_block_prints(self):
        examples = []
        for page in PAGES:
            with open(page, encoding="utf-8") as text:
                examples += [(os.path.basename(page), code, printed)
                             for code, printed in shown_examples(text.read())]
        self.assertIn("python.md", [page for page, _, _ in examples],
                      "the Python page shows no output")
        for page, code, printed in examples:
            with self.subTest(page=page, printed=printed):
                ran = subprocess.run(
                    [sys.executable, "-c", code],
                    capture_output=True,
                    text=True,
                    timeout=600,
                    check=False,
                )
                self.assertEqual(ran.returncode, 0, ran.stderr)
                self.assertEqual(ran.stdout.strip(), printed, code)


if __name__ == "__main__":
    unittest.main()
