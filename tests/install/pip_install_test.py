"""`pip install --no-build-isolation` of the source tree, with Debian's
setuptools and nothing from an index: into a folder (--target) and into a
virtual environment that sees the system's packages. Each install must
bring the module with its stubs, and the module must run a chain.

CHAINSIM_SOURCE names the source tree, copied first so that the build's own
folders land in a temporary folder; CHAINSIM_CMAKE_BUILD, when set, the
build folder whose module the installs take (setup.py then compiles nothing
of its own). PYTHON is the interpreter the module is built for.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ["CHAINSIM_SOURCE"]
PYTHON = os.environ.get("PYTHON", sys.executable)

# Run from elsewhere, so that nothing is imported from the current folder.
CHECK = """
import os, chainsim
chain = chainsim.Chain("chainsim71")
chain.step(20)
print(os.path.dirname(os.path.realpath(chainsim.__file__)), chain.steps, chain.norm > 0.99)
"""


def run(arguments, **options):
    result = subprocess.run(arguments, capture_output=True, text=True, timeout=600, **options)
    if result.returncode != 0:
        raise AssertionError(
            f"{arguments} ended with {result.returncode}:\n{result.stdout}{result.stderr}"
        )
    return result.stdout


class PipInstall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="chainsim-pip-")
        cls.source = os.path.join(cls.scratch.name, "source")
        shutil.copytree(
            SOURCE,
            cls.source,
            ignore=shutil.ignore_patterns(".git", "build", "build-*", "DATA", "run-*"),
        )

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def install(self, python, *options):
        run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--quiet",
             *options, self.source])

    def assert_installed_in(self, folder, python, environment=None):
        names = os.listdir(folder)
        modules = [n for n in names if n.startswith("chainsim.") and n.endswith(".so")]
        self.assertEqual(len(modules), 1, names)
        self.assertIn("chainsim.pyi", names)
        with open(os.path.join(folder, "chainsim.pyi")) as installed, open(
            os.path.join(SOURCE, "python", "chainsim.pyi")
        ) as written:
            self.assertEqual(installed.read(), written.read())
        elsewhere = tempfile.mkdtemp(dir=self.scratch.name)
        output = run([python, "-c", CHECK], cwd=elsewhere, env=environment)
        self.assertEqual(output, f"{os.path.realpath(folder)} 20 True\n")

    def test_into_a_target_folder_then_imported_from_it(self):
        target = os.path.join(self.scratch.name, "target")
        # --no-deps: a target folder would otherwise want its own NumPy.
        self.install(PYTHON, "--no-deps", "--target", target)
        environment = dict(os.environ, PYTHONPATH=target)
        self.assert_installed_in(target, PYTHON, environment)

    def test_into_a_virtual_environment_with_the_system_packages(self):
        venv = os.path.join(self.scratch.name, "venv")
        run([PYTHON, "-m", "venv", "--system-site-packages", venv])
        python = os.path.join(venv, "bin", "python")
        # NumPy, the module's one requirement, comes from the system.
        self.install(python)
        site = run([python, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"])
        environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        self.assert_installed_in(site.strip(), python, environment)


if __name__ == "__main__":
    unittest.main()
