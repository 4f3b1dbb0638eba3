"""What the tests of the code checks share: loading a check script, writing
fixture trees, and a copy of the checkout with text planted in it."""

import importlib.util
import io
import os
import shutil
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def load(name, script):
    """The module of scripts/<script>."""
    source = importlib.util.spec_from_file_location(name, os.path.join(ROOT, "scripts", script))
    module = importlib.util.module_from_spec(source)
    source.loader.exec_module(module)
    return module


def write(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


class CheckoutCopy(unittest.TestCase):
    """engine/ and gui/ of the checkout, copied."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="checkout_copy-")
        self.addCleanup(shutil.rmtree, self.root)
        for d in ("engine", "gui"):
            shutil.copytree(os.path.join(ROOT, d), os.path.join(self.root, d))

    def assert_each_plant_fails(self, check, plants):
        """check(root, out=...) passes on the copy, then fails on each plant
        (file, text replaced, planted text, what the check must say) alone."""
        out = io.StringIO()
        self.assertEqual(check(self.root, out=out), 0, out.getvalue())
        for path, old, new, message in plants:
            with self.subTest(path=path, new=new):
                full = os.path.join(self.root, path)
                with open(full, encoding="utf-8") as f:
                    original = f.read()
                self.assertIn(old, original)
                with open(full, "w", encoding="utf-8") as f:
                    f.write(original.replace(old, new, 1))
                try:
                    out = io.StringIO()
                    rc = check(self.root, out=out)
                finally:
                    with open(full, "w", encoding="utf-8") as f:
                        f.write(original)
                self.assertEqual(rc, 1, out.getvalue())
                self.assertIn(path + ":", out.getvalue())
                self.assertIn(message, out.getvalue())
