"""What ships in Gauges\\, read as files, for the machines the simulators ran on:
every instruction of a module's code (its own and the runtime code linked into it) is
one the 486DX has, so that the Pentium, the Pentium MMX and AMD's K6, which lack the
Pentium Pro's CMOV, FCOMI and FCMOV, run it; no module has a TLS directory, which
Windows 95's LoadLibrary refuses; every function a module imports is one that Windows
95, 98, ME, NT 4, 2000 and XP have, by the table below with its source. The same
check, run on the brake gauge as the compiler's defaults build it, must find what it
is there to find.

  /usr/bin/python3 tests/module_code_test.py --objdump OBJDUMP \\
      --modules MODULE.gau=MODULE.map ... --defaults FIXTURE.gau=FIXTURE.map

Each module comes with the linker's map of it, which names its functions (the
modules ship without symbols)."""
import argparse
import bisect
import os
import re
import subprocess
import sys
import unittest

ARGS = None

# Instructions the 486DX lacks, by what brought them. A mnemonic is matched from its
# start (cmove, cmovne, ... are all CMOV).
LATER_INSTRUCTIONS = [
    (re.compile(r"cmov"), "CMOV, Pentium Pro"),
    (re.compile(r"fcmov"), "FCMOV, Pentium Pro"),
    (re.compile(r"fu?comip?$"), "FCOMI/FUCOMI, Pentium Pro"),
    (re.compile(r"nop[wl]$"), "the long NOP, Pentium Pro"),
    (re.compile(r"(ud2|rdpmc|sysenter|sysexit|fxsave|fxrstor)"), "Pentium Pro or later"),
    (re.compile(r"(cmpxchg8b|rdtsc|rdmsr|wrmsr|rsm|cpuid)"), "Pentium"),
    (re.compile(r"(emms|femms|prefetch|movnt|[lsm]fence|clflush|ldmxcsr|stmxcsr)"), "MMX or SSE"),
]
# Any operand in an MMX, SSE or AVX register.
LATER_REGISTERS = re.compile(r"%(mm\d|[xyz]mm\d+|k[0-7]\b)")
PREFIXES = {"data16", "addr16", "cs", "ds", "es", "fs", "gs", "ss", "lock", "rep", "repz",
            "repe", "repnz", "repne", "bnd", "notrack"}

ALL_SYSTEMS = ("95", "98", "ME", "NT 4", "2000", "XP")
WIN32_REFERENCE = ("Win32 Programmer's Reference (Windows 95 and NT 3.51 SDK, win32.hlp), "
                   "the function's Quick Info: Windows NT yes, Win95 yes")
DIRECTX_REFERENCE = ("DirectX 2 SDK documentation, DirectSound; Windows NT 4.0 Workstation "
                     "Resource Kit: NT 4.0 includes DirectDraw, DirectSound and DirectPlay")
# Every function a shipped module may import: DLL, name, the systems that have it and
# where that is written. A system left out is named in SYSTEMS_LACKING with the reason
# it is acceptable.
SYSTEM_IMPORTS = {
    ("kernel32.dll", name): (ALL_SYSTEMS, WIN32_REFERENCE)
    for name in ("CloseHandle", "CreateFileA", "CreateFileMappingA", "FindResourceA",
                 "GetFileSize", "GetModuleHandleA", "GetProcAddress", "LoadResource",
                 "LockResource", "MapViewOfFile", "SizeofResource", "UnmapViewOfFile")
}
SYSTEM_IMPORTS[("user32.dll", "GetActiveWindow")] = (ALL_SYSTEMS, WIN32_REFERENCE)
SYSTEM_IMPORTS[("dsound.dll", "DirectSoundCreate")] = (
    ("98", "ME", "NT 4", "2000", "XP"), DIRECTX_REFERENCE)
SYSTEMS_LACKING = {
    ("dsound.dll", "95"): "Windows 95 came without DirectX; it has dsound.dll once DirectX "
                          "is installed, and the simulators draw through DirectX themselves",
}


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def pair(text):
    module, _, link_map = text.partition("=")
    return module, link_map


class LinkMap:
    """What the linker's map says of a module: where each function starts (with its
    name and the file it came from), the data words the linker puts among the code
    (the constructor and destructor lists), and the input sections of static
    constructors."""

    def __init__(self, path):
        self.starts, self.names, self.data, self.constructors = [], [], [], []
        section_file = None
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
        for line in lines:
            m = re.match(r"^\s{16,}0x([0-9a-f]+)\s+0x([0-9a-f]+) LONG ", line)
            if m:
                self.data.append((int(m.group(1), 16), int(m.group(1), 16) + int(m.group(2), 16)))
                continue
            # An input section: " .text  0xADDR  0xSIZE  file", its address on the next
            # line when the section's name is long.
            m = re.match(r"^ (\.\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if m:
                section_file = os.path.basename(m.group(4))
                if m.group(1) and re.match(r"\.(ctors|dtors|init_array|fini_array)", m.group(1)) \
                        and int(m.group(3), 16) > 0 and int(m.group(2), 16) > 0:
                    self.constructors.append(f"{m.group(1)} of {section_file}")
                self.starts.append(int(m.group(2), 16))
                self.names.append((None, section_file))
                continue
            m = re.match(r"^\s{16,}0x([0-9a-f]+)\s{2,}(\S.*)$", line)
            if m and section_file and not m.group(2).startswith("0x") and " = " not in m.group(2):
                self.starts.append(int(m.group(1), 16))
                self.names.append((m.group(2), section_file))
        order = sorted(range(len(self.starts)), key=lambda i: (self.starts[i], self.names[i][0] is not None))
        self.starts = [self.starts[i] for i in order]
        self.names = [self.names[i] for i in order]
        self.data.sort()

    def name_at(self, address):
        i = bisect.bisect_right(self.starts, address) - 1
        if i < 0:
            return f"0x{address:x}"
        name, source = self.names[i]
        return f"{name or 'code'}+0x{address - self.starts[i]:x} ({source})"

    def code_ranges(self, start, end):
        """[start, end) without the data words among the code."""
        ranges = []
        for data_start, data_end in self.data:
            if data_end <= start or data_start >= end:
                continue
            if data_start > start:
                ranges.append((start, data_start))
            start = max(start, data_end)
        if start < end:
            ranges.append((start, end))
        return ranges


def code_sections(module):
    """(address, end) of each section of the module that holds code."""
    sections, lines = [], run(ARGS.objdump, "-h", module).split("\n")
    for line, flags in zip(lines, lines[1:]):
        m = re.match(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s", line)
        if m and "CODE" in flags:
            sections.append((int(m.group(3), 16), int(m.group(3), 16) + int(m.group(2), 16)))
    return sections


def later_instructions(module, link_map):
    """Every instruction of the module's code that the 486DX lacks, as
    "function+offset (file): instruction [what brought it]"."""
    names = LinkMap(link_map)
    found = []
    for section in code_sections(module):
        for start, end in names.code_ranges(*section):
            listing = run(ARGS.objdump, "-d", "--no-show-raw-insn", f"--start-address=0x{start:x}",
                          f"--stop-address=0x{end:x}", module)
            for line in listing.split("\n"):
                m = re.match(r"^\s*([0-9a-f]+):\s+(.*)$", line)
                if not m:
                    continue
                text = m.group(2).strip()
                words = text.split()
                while words and words[0] in PREFIXES:
                    words.pop(0)
                mnemonic = words[0] if words else ""
                why = "no instruction at all" if mnemonic == "(bad)" else None
                for pattern, brought_by in LATER_INSTRUCTIONS:
                    if pattern.match(mnemonic):
                        why = brought_by
                if LATER_REGISTERS.search(text):
                    why = "MMX, SSE or AVX registers"
                if why:
                    found.append(f"{names.name_at(int(m.group(1), 16))}: {text} [{why}]")
    return found


def private_headers(module):
    return run(ARGS.objdump, "-p", module)


def tls_directory(headers):
    """The TLS entry of the data directory as (address, size)."""
    m = re.search(r"^Entry 9 ([0-9a-f]+) ([0-9a-f]+) Thread Storage Directory", headers, re.M)
    if not m:
        raise AssertionError("no data directory in objdump's output")
    return int(m.group(1), 16), int(m.group(2), 16)


def imports_of(headers):
    """(dll, function) of every import. objdump's table is "vma hint name" up to
    binutils 2.42 and "vma ordinal hint name" from 2.43 (Debian 13)."""
    dll, found = None, []
    for line in headers.split("\n"):
        m = re.match(r"^\tDLL Name: (\S+)", line)
        if m:
            dll = m.group(1).lower()
            continue
        words = line.split()
        if dll and line.startswith("\t") and len(words) >= 3 and re.fullmatch(r"[0-9a-f]+", words[0]):
            found.append((dll, words[-1]))
        elif not line.strip():
            dll = None
    return found


class Instructions(unittest.TestCase):
    def test_every_instruction_is_one_the_486dx_has(self):
        for module, link_map in ARGS.modules:
            with self.subTest(os.path.basename(module)):
                found = later_instructions(module, link_map)
                self.assertEqual(found, [], "\n".join(found[:40]))

    def test_the_defaults_build_is_caught_and_named(self):
        module, link_map = ARGS.defaults
        found = later_instructions(module, link_map)
        text = "\n".join(found)
        # The gauge's own update and needle callback, and mingw's start-up code.
        self.assertRegex(text, r"brakegauge::\S*.*fu?comip?\b.*\[FCOMI/FUCOMI, Pentium Pro\]")
        self.assertRegex(text, r"\(libmingw32\.a\(\S+\.o\)\): cmov\S* .*\[CMOV, Pentium Pro\]")

    def test_the_map_names_the_code(self):
        # A module's entry point and records are where its map says.
        for module, link_map in ARGS.modules:
            with self.subTest(os.path.basename(module)):
                headers = private_headers(module)
                base = int(re.search(r"^ImageBase\s+([0-9a-f]+)", headers, re.M).group(1), 16)
                entry = int(re.search(r"^AddressOfEntryPoint\s+([0-9a-f]+)", headers, re.M).group(1), 16)
                self.assertRegex(LinkMap(link_map).name_at(base + entry), r"^DllMain@12\+0x0 ")


class Loader(unittest.TestCase):
    def test_no_static_constructors(self):
        # Nothing runs them without the C runtime's start-up.
        for module, link_map in ARGS.modules:
            with self.subTest(os.path.basename(module)):
                self.assertEqual(LinkMap(link_map).constructors, [])

    def test_no_tls_directory(self):
        for module, _ in ARGS.modules:
            with self.subTest(os.path.basename(module)):
                self.assertEqual(tls_directory(private_headers(module)), (0, 0))

    def test_the_defaults_build_has_them(self):
        module, link_map = ARGS.defaults
        self.assertNotEqual(tls_directory(private_headers(module)), (0, 0))
        self.assertTrue(any("crtend.o" in c for c in LinkMap(link_map).constructors))


class Imports(unittest.TestCase):
    def test_every_import_is_one_every_system_has(self):
        for module, _ in ARGS.modules:
            with self.subTest(os.path.basename(module)):
                imports = imports_of(private_headers(module))
                if os.path.basename(module) == "KX_915_GPWS.gau":
                    self.assertIn(("dsound.dll", "DirectSoundCreate"), imports, "the table was not read")
                for dll, name in imports:
                    self.assertIn((dll, name), SYSTEM_IMPORTS, f"imports {dll}!{name}, not in the table")
                    systems, source = SYSTEM_IMPORTS[(dll, name)]
                    for system in ALL_SYSTEMS:
                        if system not in systems:
                            self.assertIn((dll, system), SYSTEMS_LACKING,
                                          f"{dll}!{name}: Windows {system} lacks it ({source})")

    def test_the_defaults_build_imports_what_the_table_lacks(self):
        outside = [i for i in imports_of(private_headers(ARGS.defaults[0])) if i not in SYSTEM_IMPORTS]
        self.assertIn(("kernel32.dll", "TlsGetValue"), outside)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--modules", nargs="+", type=pair, required=True)
    parser.add_argument("--defaults", type=pair, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
