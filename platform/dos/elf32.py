"""A small reader for the 32-bit little-endian ELF files the real-mode
link produces: section headers, program headers and the symbol table."""

import struct
from dataclasses import dataclass

SHT_PROGBITS = 1
SHT_SYMTAB = 2
SHT_NOBITS = 8
SHF_ALLOC = 0x2
SHF_EXECINSTR = 0x4
PT_LOAD = 1
STT_FUNC = 2


@dataclass
class Section:
    name: str
    type: int
    flags: int
    addr: int
    offset: int
    size: int


@dataclass
class Segment:
    type: int
    offset: int
    vaddr: int
    filesz: int
    memsz: int
    flags: int


@dataclass
class Symbol:
    name: str
    value: int
    size: int
    type: int
    bind: int
    shndx: int


class Elf32:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:4] != b"\x7fELF" or d[4] != 1 or d[5] != 1:
            raise ValueError(f"{path}: not a 32-bit little-endian ELF file")
        (self.type, self.machine, _, self.entry, phoff, shoff, _, _, phentsize, phnum, shentsize,
         shnum, shstrndx) = struct.unpack_from("<HHIIIIIHHHHHH", d, 16)
        raw = [struct.unpack_from("<IIIIIIIIII", d, shoff + i * shentsize) for i in range(shnum)]
        names = raw[shstrndx]
        self.sections = [
            Section(self._str(names[4] + s[0]), s[1], s[2], s[3], s[4], s[5]) for s in raw
        ]
        self._raw_sections = raw
        self.segments = [
            Segment(*(lambda p: (p[0], p[1], p[2], p[4], p[5], p[6]))(
                struct.unpack_from("<IIIIIIII", d, phoff + i * phentsize)))
            for i in range(phnum)
        ]
        self.symbols = []
        for s in raw:
            if s[1] != SHT_SYMTAB:
                continue
            strtab = raw[s[6]][4]
            for k in range(s[5] // 16):
                name, value, size, info, _, shndx = struct.unpack_from("<IIIBBH", d, s[4] + k * 16)
                self.symbols.append(
                    Symbol(self._str(strtab + name), value, size, info & 0xF, info >> 4, shndx))

    def _str(self, off):
        end = self.data.index(b"\0", off)
        return self.data[off:end].decode()

    def section(self, name):
        for s in self.sections:
            if s.name == name:
                return s
        return None

    def symbol(self, name):
        for s in self.symbols:
            if s.name == name:
                return s
        return None

    def functions(self):
        return [s for s in self.symbols if s.type == STT_FUNC and s.size > 0]
