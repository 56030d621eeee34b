"""The type stubs python/chainsim.pyi against the module: the same public
names, each a function, class, method or property in both, and every
function and method with the parameters, defaults and keyword catch-all the
module's signature gives it.
"""

import ast
import inspect
import os
import re
import unittest

import chainsim

STUBS = os.path.join(os.path.dirname(__file__), "..", "..", "python", "chainsim.pyi")


def public(name):
    return not name.startswith("_") or name in ("__init__", "__version__")


def split_top_level(text):
    """Splits at the commas outside brackets and quotes."""
    parts, depth, quote, start = [], 0, None, 0
    for i, c in enumerate(text):
        if quote:
            quote = None if c == quote else quote
        elif c in "'\"":
            quote = c
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    if text[start:].strip():
        parts.append(text[start:].strip())
    return parts


def module_signature(function):
    """(name, default or None, kind) of each parameter but self, from the
    signature line pybind11 puts first in the docstring."""
    line = function.__doc__.splitlines()[0]
    match = re.match(r"\w+\((.*)\) -> .*$", line)
    assert match, f"no signature line in {function.__qualname__}: {line!r}"
    parameters = []
    for part in split_top_level(match.group(1)):
        if part.startswith("**"):
            parameters.append(("**", None, "keywords"))
            continue
        if part.startswith("*"):
            parameters.append(("*", None, "positional"))
            continue
        name, _, rest = part.partition(":")
        default = rest.partition("=")[2].strip() or None
        if name.strip() != "self":
            parameters.append((name.strip(), default and ast.literal_eval(default), "named"))
    return parameters


def stub_signature(function):
    arguments = function.args
    named = arguments.posonlyargs + arguments.args + arguments.kwonlyargs
    defaults = [None] * (len(arguments.posonlyargs + arguments.args) - len(arguments.defaults))
    defaults += [ast.literal_eval(d) for d in arguments.defaults]
    defaults += [d and ast.literal_eval(d) for d in arguments.kw_defaults]
    parameters = [
        (a.arg, d, "named") for a, d in zip(named, defaults) if a.arg != "self"
    ]
    if arguments.vararg:
        parameters.append(("*", None, "positional"))
    if arguments.kwarg:
        parameters.append(("**", None, "keywords"))
    return parameters


def is_property(function):
    return any(isinstance(d, ast.Name) and d.id == "property" for d in function.decorator_list)


def stub_members(node):
    """name -> ("function", node), ("property", node), ("class", node) or
    ("value", node), of the public names a module or class body defines."""
    members = {}
    for item in node.body:
        if isinstance(item, ast.FunctionDef) and public(item.name):
            members[item.name] = ("property" if is_property(item) else "function", item)
        elif isinstance(item, ast.ClassDef) and public(item.name):
            members[item.name] = ("class", item)
        elif isinstance(item, ast.AnnAssign) and public(item.target.id):
            members[item.target.id] = ("value", item)
    return members


def module_members(namespace):
    members = {}
    for name, value in namespace.items():
        if not public(name):
            continue
        if isinstance(value, property):
            members[name] = "property"
        elif inspect.isclass(value):
            members[name] = "class"
        elif callable(value):
            members[name] = "function"
        else:
            members[name] = "value"
    return members


class StubsMatchTheModule(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(STUBS) as text:
            cls.stubs = ast.parse(text.read(), STUBS)

    def compare(self, where, owner, stub_node):
        namespace = dict(vars(owner))
        stubs = stub_members(stub_node)
        module = module_members(namespace)
        # pybind11 gives every class an __init__; one the stubs leave out is
        # a class that cannot be made from Python.
        if "__init__" in module and "__init__" not in stubs:
            with self.assertRaisesRegex(TypeError, "No constructor defined", msg=where):
                owner()
            del module["__init__"]
        self.assertEqual(
            {n: kind for n, (kind, _) in stubs.items()}, module, f"the public names of {where}"
        )
        for name, (kind, node) in stubs.items():
            with self.subTest(name=f"{where}.{name}"):
                if kind == "function":
                    self.assertEqual(
                        stub_signature(node), module_signature(namespace[name]), "parameters"
                    )
                elif kind == "class":
                    self.compare(name, namespace[name], node)

    def test_names_kinds_and_signatures(self):
        self.compare("chainsim", chainsim, self.stubs)

    def test_the_stubs_name_the_module_version_as_text(self):
        self.assertIsInstance(chainsim.__version__, str)
        self.assertEqual(stub_members(self.stubs)["__version__"][1].annotation.id, "str")


if __name__ == "__main__":
    unittest.main()
