#!/usr/bin/env python3
"""Checks that each Windows program carries the application manifest Windows reads at start
(resource type RT_MANIFEST, id 1) and that it declares what the programs rely on: per-monitor
DPI awareness version 2 (what Qt 6 sets), Windows 10/11 as supported, long paths, Common
Controls 6, and no elevation. Reads the resource straight from the .exe's resource section.
    scripts/check-manifest.py PROGRAM.exe...
Exit 0 when every program passes; otherwise each fault is printed and the exit is 1.
"""
import struct
import sys
import xml.etree.ElementTree as ET

RT_MANIFEST = 24
WIN10_ID = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
SMI_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SMI_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
COMPAT = "urn:schemas-microsoft-com:compatibility.v1"
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"


def manifests(data):
    """The RT_MANIFEST resources of a PE image: {id: bytes}."""
    if data[:2] != b"MZ":
        raise ValueError("not a Windows program (no MZ header)")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    sections, opt_size = struct.unpack_from("<H12xH", data, pe + 6)
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    dirs = opt + (112 if magic == 0x20B else 96)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, dirs + 2 * 8)
    if not rsrc_rva:
        return {}
    table = opt + opt_size
    spans = []
    for i in range(sections):
        vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", data, table + i * 40 + 8)
        spans.append((va, max(vsize, rawsize), rawptr))

    def offset(rva):
        for va, size, raw in spans:
            if va <= rva < va + size:
                return rva - va + raw
        raise ValueError("resource outside every section")

    base = offset(rsrc_rva)

    def entries(at):
        named, ids = struct.unpack_from("<HH", data, base + at + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + at + 16 + i * 8)
            yield name, target

    found = {}
    for type_id, type_at in entries(0):
        if type_id != RT_MANIFEST or not type_at & 0x80000000:
            continue
        for res_id, res_at in entries(type_at & 0x7FFFFFFF):
            for _lang, leaf in entries(res_at & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                found[res_id] = data[offset(rva):offset(rva) + size]
    return found


def faults(program):
    with open(program, "rb") as f:
        data = f.read()
    found = manifests(data)
    if 1 not in found:
        return ["no application manifest (RT_MANIFEST 1)"]
    root = ET.fromstring(found[1])
    out = []

    def text(path):
        node = root.find(path)
        return None if node is None else (node.text or "").strip()

    settings = f"{{{ASM_V3}}}application/{{{ASM_V3}}}windowsSettings"
    awareness = text(f"{settings}/{{{SMI_2016}}}dpiAwareness") or ""
    if awareness.split(",")[0].strip() != "PerMonitorV2":
        out.append(f"dpiAwareness is {awareness!r}, not PerMonitorV2")
    if (text(f"{settings}/{{{SMI_2005}}}dpiAware") or "").lower() != "true/pm":
        out.append("dpiAware is not true/pm")
    if (text(f"{settings}/{{{SMI_2016}}}longPathAware") or "").lower() != "true":
        out.append("longPathAware is not true")
    ids = [n.get("Id", "").lower() for n in root.iter(f"{{{COMPAT}}}supportedOS")]
    if WIN10_ID not in ids:
        out.append("Windows 10/11 is not among the supported systems")
    controls = [n for n in root.iter(f"{{{ASM_V1}}}assemblyIdentity")
                if n.get("name") == "Microsoft.Windows.Common-Controls"
                and n.get("version", "").startswith("6.")]
    if not controls:
        out.append("no dependency on Common Controls 6")
    levels = [n.get("level") for n in root.iter(f"{{{ASM_V3}}}requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        out.append(f"execution level {levels}, not asInvoker")
    return out


def main(programs):
    failed = False
    for program in programs:
        try:
            problems = faults(program)
        except (OSError, ValueError, struct.error, ET.ParseError) as e:
            problems = [str(e)]
        for p in problems:
            print(f"{program}: {p}")
        failed = failed or bool(problems)
        if not problems:
            print(f"{program}: manifest ok")
    return 1 if failed or not programs else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
