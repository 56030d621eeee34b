"""Builds the module chainsim with CMake and installs it with its type stubs.

The module is the CMake target chainsim_python. By default it is built in a
folder of its own under build-python/ with only the layers it needs; with
CHAINSIM_CMAKE_BUILD naming a configured build folder (build/, say) that
folder's module is brought up to date and taken instead, without compiling
anything twice.
"""

import os
import re
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent
# Not build/: that is the programs' own build folder.
BUILD_BASE = "build-python"


def version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(chainsim VERSION ([0-9.]+)", text).group(1)


def module_file_name():
    return "chainsim" + sysconfig.get_config_var("EXT_SUFFIX")


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        given = os.environ.get("CHAINSIM_CMAKE_BUILD")
        folder = Path(given).resolve() if given else self.configure()
        subprocess.run(
            ["cmake", "--build", str(folder), "--target", "chainsim_python"], check=True
        )
        built = folder / module_file_name()
        if not built.is_file():
            sys.exit(f"{folder} made no {built.name}: is it built for {sys.executable}?")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)
        # The stubs beside the module, where type checkers and editors look.
        shutil.copyfile(SOURCE / "python" / "chainsim.pyi", target.parent / "chainsim.pyi")

    def configure(self):
        folder = Path(self.build_temp).resolve() / "cmake"
        arguments = [
            "cmake", "-S", str(SOURCE), "-B", str(folder),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DCHAINSIM_PYTHON={sys.executable}",
            "-DCHAINSIM_BUILD_PYTHON=ON",
            "-DCHAINSIM_BUILD_UI=OFF",
            "-DCHAINSIM_BUILD_CLI=OFF",
            "-DCHAINSIM_BUILD_TESTS=OFF",
            "-DCHAINSIM_BUILD_BENCH=OFF",
            "-DCHAINSIM_UNOPTIMISED_COPY=OFF",
        ]
        if shutil.which("ninja") and not (folder / "CMakeCache.txt").exists():
            arguments += ["-G", "Ninja"]
        subprocess.run(arguments, check=True)
        return folder


(SOURCE / BUILD_BASE).mkdir(exist_ok=True)
setup(
    version=version(),
    ext_modules=[Extension("chainsim", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
)
