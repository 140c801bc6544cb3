"""Fixtures of the zelkorin package's tests.

The tests run the zelkorin command beside the package: ZELKORIN_PROGRAM
names it (CTest sets it to the one built), and PICTURES the folder of the
demonstration's pictures.
"""

import os
import subprocess
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = os.environ.get("ZELKORIN_PROGRAM", "zelkorin")
PICTURES = os.environ.get("PICTURES", os.path.join(HERE, "..", "..", "pictures"))


def run_zelkorin(*args, env=None):
    """Runs the command; its exit status and standard error."""
    done = subprocess.run([PROGRAM, *args], capture_output=True, text=True, env=env, timeout=120)
    return done.returncode, done.stderr


@pytest.fixture
def scratch():
    """A folder of the test's own, removed afterwards."""
    with tempfile.TemporaryDirectory(prefix="zelkorin-test-") as folder:
        yield folder


@pytest.fixture(scope="session")
def pictures():
    """Input files of every kind the operations treat apart, by name: the
    demonstration's 24-bit and palette PCX files, and BMP and PNG files
    made from them by the command (gray, 24-bit of an odd width, whose rows
    are padded, and a palette PNG)."""
    with tempfile.TemporaryDirectory(prefix="zelkorin-pictures-") as folder:
        made = {
            "rgb.pcx": os.path.join(PICTURES, "repulo.pcx"),
            "palette.pcx": os.path.join(PICTURES, "ures.pcx"),
        }
        recipes = {
            "gray.bmp": ("repulo.pcx", ["grayscale"]),
            "odd.bmp": ("halasz.pcx", ["resize=157,101"]),
            "gray-odd.png": ("korona.pcx", ["resize=131,77", "grayscale"]),
            "palette.png": ("ures.pcx", ["resize=203,150"]),
        }
        for name, (source, operations) in recipes.items():
            path = os.path.join(folder, name)
            status, errors = run_zelkorin(os.path.join(PICTURES, source), path, *operations)
            assert status == 0, errors
            made[name] = path
        yield made
