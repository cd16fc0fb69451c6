from typing import Dict, List, Literal, Optional, TypedDict

__all__ = [
    "version",
    "check",
    "brachy",
    "plero",
    "outline",
    "endo",
    "dialektos",
    "std_dialektoi",
    "VelraError",
]

# Stub-only names: the module builds these as plain dicts.
class _OutlineBlock(TypedDict):
    kind: Literal["para", "stichoi", "diaphane", "englossis"]
    symbol: Optional[str]
    name: Optional[str]
    depth: int
    start: int
    end: int
    lemma: str
    onym: Optional[str]
    genoses: List[str]

class _LocatedKey(TypedDict):
    key: str
    line: int

class _Outline(TypedDict):
    dialektos: str
    blocks: List[_OutlineBlock]
    milestones: List[_LocatedKey]
    onyms: List[_LocatedKey]
    deixes: List[_LocatedKey]

class VelraError(Exception): ...

def version() -> str: ...
def check(text: str, path: str = "doc.vld") -> Literal["document", "dialektos"]: ...
def brachy(text: str, path: str = "doc.vld") -> str: ...
def plero(text: str, lang: Optional[str] = None, path: str = "doc.vld") -> str: ...
def outline(text: str, path: str = "doc.vld") -> _Outline: ...
def endo(format: str, text: str, scheme: Optional[str] = None) -> str: ...
def dialektos(id: str, dir: Optional[str] = None, sources: Optional[Dict[str, str]] = None) -> str: ...
def std_dialektoi() -> List[str]: ...
