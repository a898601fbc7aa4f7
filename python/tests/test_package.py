"""What editors and help() see: stubs that match the native modules, docstrings on public names."""

import ast
import inspect
import pathlib
import re

import pytest

import morvik
from morvik import _link_hardware, _link_sim

PACKAGE = pathlib.Path(morvik.__file__).parent


def stub_functions(name):
    tree = ast.parse((PACKAGE / f"{name}.pyi").read_text())
    return {node.name for node in tree.body if isinstance(node, ast.FunctionDef)}


def native_functions(module):
    names = {n for n, v in vars(module).items() if callable(v) and not n.startswith("_")}
    # The camera tracker's functions are there only where it was built (it needs OpenCV).
    if not hasattr(module, "morvikTrackOpen"):
        names |= {n for n in stub_functions("_link_hardware") if n.startswith("morvikTrack")}
    return names


def test_stubs_name_exactly_what_the_native_modules_define():
    assert stub_functions("_link_hardware") == native_functions(_link_hardware)
    assert stub_functions("_link_hardware") | stub_functions("_link_sim") == native_functions(_link_sim)


@pytest.mark.parametrize("owner", [morvik.Swarm, morvik.Robot, morvik.sim])
def test_every_public_name_has_a_docstring(owner):
    missing = [name for name, value in vars(owner).items()
               if not name.startswith("_") and (inspect.isfunction(value) or isinstance(value, property))
               and not inspect.getdoc(value)]
    assert missing == []
    assert inspect.getdoc(owner)


def stub_constants(name):
    tree = ast.parse((PACKAGE / f"{name}.pyi").read_text())
    return {node.target.id for node in tree.body if isinstance(node, ast.AnnAssign)}


@pytest.mark.parametrize("module", [_link_hardware, _link_sim], ids=["hardware", "sim"])
def test_stubs_name_the_native_modules_constants(module):
    constants = {n for n, v in vars(module).items() if isinstance(v, (int, str)) and not n.startswith("__")}
    assert stub_constants("_link_hardware") - {"__version__"} == constants


def test_one_version_for_the_package_both_modules_and_the_library_header():
    header = (pathlib.Path(__file__).resolve().parents[2] / "library" / "include" / "morvik-link.h").read_text()
    parts = [re.search(rf"#define MORVIK_LINK_VERSION_{p} (\d+)", header).group(1) for p in ("MAJOR", "MINOR", "PATCH")]
    assert morvik.__version__ == _link_hardware.__version__ == _link_sim.__version__ == ".".join(parts)
