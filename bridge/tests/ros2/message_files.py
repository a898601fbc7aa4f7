"""Readers of the two ways the bridge's types are written down: ROS 2 .msg files and the IDL the
bridge is built from. Both come out in one form, so that they compare field by field:

    Struct(fields=[Field(name, Type), ...], constants=[Constant(name, base, value), ...])

with a Type of (base, kind, size): base is a ROS 2 type name ("int32", "float64", "bool",
"string", "builtin_interfaces/Time"), kind one of "", "array" (size elements), "bounded"
(at most size) or "unbounded".
"""

from __future__ import annotations

import re
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional


@dataclass(frozen=True)
class Type:
    base: str
    kind: str = ""
    size: Optional[int] = None


@dataclass(frozen=True)
class Field:
    name: str
    type: Type


@dataclass(frozen=True)
class Constant:
    name: str
    base: str
    value: int


@dataclass
class Struct:
    fields: List[Field] = field(default_factory=list)
    constants: List[Constant] = field(default_factory=list)


MSG_PRIMITIVES = {"bool", "byte", "char", "float32", "float64", "int8", "uint8", "int16", "uint16", "int32",
                  "uint32", "int64", "uint64", "string", "wstring"}

IDL_PRIMITIVES = {"boolean": "bool", "octet": "byte", "char": "char", "float": "float32", "double": "float64",
                  "int8": "int8", "uint8": "uint8", "int16": "int16", "uint16": "uint16", "int32": "int32",
                  "uint32": "uint32", "int64": "int64", "uint64": "uint64", "short": "int16",
                  "unsigned short": "uint16", "long": "int32", "unsigned long": "uint32", "long long": "int64",
                  "unsigned long long": "uint64", "string": "string", "wstring": "wstring"}


def _integer(text: str) -> int:
    return int(text, 0)


# -- .msg ------------------------------------------------------------------------------------

_MSG_TYPE = re.compile(r"^(?P<base>[A-Za-z][\w/]*)(?:<=(?P<strbound>\d+))?(?:\[(?P<array>(?:<=)?\d*)\])?$")


def _msg_type(text: str, package: str) -> Type:
    match = _MSG_TYPE.match(text)
    if match is None:
        raise ValueError(f"not a message type: {text!r}")
    base = match["base"]
    if match["strbound"] is not None:
        raise ValueError(f"bounded strings are not used by the bridge: {text!r}")
    if base not in MSG_PRIMITIVES and "/" not in base:
        base = f"{package}/{base}"  # a type of the same package
    array = match["array"]
    if array is None:
        return Type(base)
    if array == "":
        return Type(base, "unbounded")
    if array.startswith("<="):
        return Type(base, "bounded", int(array[2:]))
    return Type(base, "array", int(array))


def parse_msg(text: str, package: str) -> Struct:
    struct = Struct()
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        constant = re.match(r"^(\S+)\s+([A-Z][A-Z0-9_]*)\s*=\s*(\S+)$", line)
        if constant:
            struct.constants.append(Constant(constant[2], _msg_type(constant[1], package).base,
                                             _integer(constant[3])))
            continue
        words = line.split()
        if len(words) != 2:  # a default value would be a third word: the bridge's types have none
            raise ValueError(f"line {number}: not a field: {raw!r}")
        if not re.match(r"^[a-z][a-z0-9_]*$", words[1]):
            raise ValueError(f"line {number}: {words[1]!r} is not a ROS 2 field name")
        struct.fields.append(Field(words[1], _msg_type(words[0], package)))
    return struct


# -- IDL -------------------------------------------------------------------------------------

_TOKEN = re.compile(r"::|<|>|,|;|\{|\}|\[|\]|=|@\w+|-?\w+|\S")


def _tokens(text: str) -> List[str]:
    text = re.sub(r"//[^\n]*", " ", text)
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"^\s*#[^\n]*", " ", text, flags=re.M)  # #include: the types are found by name
    return _TOKEN.findall(text)


def _idl_base(name: str) -> str:
    if name in IDL_PRIMITIVES:
        return IDL_PRIMITIVES[name]
    parts = name.split("::")
    if len(parts) == 4 and parts[1] == "msg" and parts[2] == "dds_" and parts[3].endswith("_"):
        return f"{parts[0]}/{parts[3][:-1]}"
    raise ValueError(f"not a ROS 2 type on the wire: {name!r}")


class _IdlReader:
    def __init__(self, text: str):
        self.tokens = _tokens(text)
        self.at = 0
        self.structs: Dict[str, Struct] = {}  # by the scoped name, "pkg::msg::dds_::Type_"
        self.constants: Dict[str, List[Constant]] = {}  # by the scope they are declared in

    def peek(self) -> str:
        return self.tokens[self.at] if self.at < len(self.tokens) else ""

    def take(self, expected: Optional[str] = None) -> str:
        token = self.peek()
        if expected is not None and token != expected:
            raise ValueError(f"IDL: expected {expected!r}, found {token!r}")
        self.at += 1
        return token

    def scoped_name(self) -> str:
        name = self.take()
        while self.peek() == "::":
            name += self.take() + self.take()
        return name

    def type_name(self) -> Type:
        if self.peek() == "sequence":
            self.take()
            self.take("<")
            base = _idl_base(self.scoped_name())
            bound = None
            if self.peek() == ",":
                self.take()
                bound = _integer(self.take())
            self.take(">")
            return Type(base, "bounded" if bound is not None else "unbounded", bound)
        name = self.scoped_name()
        while name in ("unsigned", "long", "unsigned long") and self.peek() in ("long", "short"):
            name += " " + self.take()
        return Type(_idl_base(name))

    def read(self, scope: List[str]) -> None:
        while self.peek() not in ("", "}"):
            token = self.take()
            if token.startswith("@"):
                continue
            if token == "module":
                name = self.take()
                self.take("{")
                self.read(scope + [name])
                self.take("}")
                self.take(";")
            elif token == "const":
                base = self.type_name().base
                name = self.take()
                self.take("=")
                value = _integer(self.take())
                self.take(";")
                self.constants.setdefault("::".join(scope), []).append(Constant(name, base, value))
            elif token == "struct":
                name = self.take()
                self.take("{")
                struct = Struct()
                while self.peek() != "}":
                    member_type = self.type_name()
                    member = self.take()
                    if self.peek() == "[":
                        self.take()
                        member_type = Type(member_type.base, "array", _integer(self.take()))
                        self.take("]")
                    self.take(";")
                    struct.fields.append(Field(member, member_type))
                self.take("}")
                self.take(";")
                self.structs["::".join(scope + [name])] = struct
            else:
                raise ValueError(f"IDL: unexpected {token!r}")


def parse_idl(text: str) -> Dict[str, Struct]:
    """The structs of an IDL file by scoped name, each with the constants declared beside it."""
    reader = _IdlReader(text)
    reader.read([])
    if reader.peek():
        raise ValueError(f"IDL: unexpected {reader.peek()!r}")
    for name, struct in reader.structs.items():
        struct.constants = reader.constants.get(name.rsplit("::", 1)[0], [])
    return reader.structs


def read_idl(path: Path) -> Dict[str, Struct]:
    return parse_idl(path.read_text())


def differences(msg: Struct, idl: Struct) -> List[str]:
    """What differs between a message and its IDL, in words; empty when they agree."""
    found = []
    for i in range(max(len(msg.fields), len(idl.fields))):
        a = msg.fields[i] if i < len(msg.fields) else None
        b = idl.fields[i] if i < len(idl.fields) else None
        if a != b:
            found.append(f"field {i + 1}: .msg has {a}, the IDL {b}")
    if sorted(msg.constants, key=lambda c: c.name) != sorted(idl.constants, key=lambda c: c.name):
        found.append(f"constants: .msg has {msg.constants}, the IDL {idl.constants}")
    return found
