"""What editors and help() see: stubs that match the native modules, docstrings on public names."""

import ast
import inspect
import pathlib

import pytest

import morvik
from morvik import _link_hardware, _link_sim

PACKAGE = pathlib.Path(morvik.__file__).parent


def stub_functions(name):
    tree = ast.parse((PACKAGE / f"{name}.pyi").read_text())
    return {node.name for node in tree.body if isinstance(node, ast.FunctionDef)}


def native_functions(module):
    return {n for n, v in vars(module).items() if callable(v) and not n.startswith("_")}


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
