#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora and regressions.

import_entry: one input per selector and a few whole clips, and the faults
the fuzzer found, each cut down to the calls that show it, in the harness's
encoding (import_entry_fuzzer.cpp).

module_resources: a small shared object carrying the built module's own
resources (its bitmap cut to a few rows), whole and cut short at its headers,
inside its section and before its section table (needs cc and objcopy); and
a small DLL with the same resources compiled by windres, whole and cut short
in its headers, in its resource directory and in its resources' bytes (needs
mingw-w64's gcc, windres and strip).

Usage: fuzz/make_seeds.py [MODULE]   (default build/lib/testora/plugins/testora.so;
rewrites fuzz/corpus/<fuzzer>/ and fuzz/regressions/<fuzzer>/)
"""
import pathlib
import struct
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent

INITIALIZE, FRAME, DISPOSE, FILE_TYPE, AUDIO, PIXEL_FORMAT, FIXED, CLIP, PEAK, SETTINGS, OTHER = range(11)


def settings(rate=48000.0, channels=2, mode=0, frequency=1000.0, amplitude=0.25, ident=0):
    return struct.pack("<ifiiiffi", 1, rate, 2, channels, mode, frequency, amplitude, ident)


def from_input(record):
    return b"\x01" + record


def private(index=0):
    return b"\x02" + bytes([index])


NULL = b"\x00"


def frame(width, height, choices, padding=0):
    return struct.pack("<BiiIBB", FRAME, width, height, 0, choices, padding)


def audio(start, count, first, second=NULL, null_mask=0, request=0):
    return struct.pack("<BqI", AUDIO, start, count) + first + second + struct.pack("<HB", null_mask, request)


def peak(start, rate, count, first, second=NULL, request=0):
    return (struct.pack("<Bqfi", PEAK, start, rate, count) + first + second
            + struct.pack("<HHB", 0, 0, request))


def clip(rate, stored=None):
    if stored is None:
        return struct.pack("<BfB", CLIP, rate, 0)
    return struct.pack("<BfB", CLIP, rate, 1) + stored


def settings_request(actions, stored=None, use_defaults=False, rate=48000.0):
    choice = (1 if stored is None else 0) | (2 if use_defaults else 0)
    script = actions.encode()
    return (struct.pack("<BBfB", SETTINGS, choice, rate, len(script)) + script
            + (b"" if stored is None else stored))


SEEDS = {
    "opening": bytes([INITIALIZE, 1, FILE_TYPE, 2, PIXEL_FORMAT, 2, FIXED]),
    "refusals": bytes([INITIALIZE, 0, FILE_TYPE, 3, PIXEL_FORMAT, 1]) + struct.pack("<Bi", OTHER, 50),
    "frame_8bit": frame(720, 486, 0),
    "frame_float_padded": frame(1920, 1080, 1, 16),
    "frame_unknown_format": frame(64, 64, 2),
    "frame_null_pixels": frame(64, 64, 0x10),
    "clip_default": clip(48000.0) + audio(0, 48, private()) + peak(0, 100.0, 10, private())
    + bytes([DISPOSE, 1]),
    "clip_stored_surround": clip(48000.0, settings(rate=44100.0, channels=6))
    + audio(44100, 256, NULL, private()) + bytes([DISPOSE, 0]),
    "audio_no_settings": audio(0, 16, NULL),
    "peak_sine": peak(0, 2000.0, 64, from_input(settings())),
    "peak_zero_rate": peak(0, 0.0, 8, from_input(settings())),
    "settings_size": settings_request(""),
    "settings_defaults": settings_request("", settings(), use_defaults=True, rate=44100.0),
    "settings_tone": settings_request(
        "click steadyTonesBtn; set frequencyHotTextNumber 440; set amplitudeHotTextNumber -6; "
        "press okButton", settings()),
    "settings_identification": settings_request(
        "click identifyChannelsBtn; choose identifierFormatPopup 1; press okButton",
        settings(channels=6, mode=1, ident=3)[:8] + struct.pack("<i", 3) + settings(channels=6)[12:]),
    "settings_cancel": settings_request("set frequencyHotTextNumber 99999; press cancelButton",
                                        settings()),
}
for ident, channels in ((0, 2), (1, 2), (2, 6), (3, 6)):
    record = settings(channels=channels, mode=1, ident=ident)
    SEEDS[f"identification_{ident}"] = (audio(240000 - 100, 4096, from_input(record))
                                        + peak(0, 100.0, 500, from_input(record)))

# Null channel buffers in an audio and a peak request: the oscillator wrote
# through them.
REGRESSIONS = {
    "audio_null_channel_buffer": audio(0, 64, from_input(settings()), null_mask=0b010),
    "peak_null_maximum_buffer": struct.pack("<Bqfi", PEAK, 0, 2000.0, 64)
    + from_input(settings()) + NULL + struct.pack("<HHB", 0b010, 0, 0),
}


def write(inputs, folder, fuzzer="import_entry"):
    out = HERE / folder / fuzzer
    out.mkdir(parents=True, exist_ok=True)
    for old in out.iterdir():
        old.unlink()
    for name, data in inputs.items():
        (out / name).write_bytes(data)
    print(f"{len(inputs)} inputs in {out}")


write(SEEDS, "corpus")
write(REGRESSIONS, "regressions")


def container(resources):
    """A resource container: magic, version, count, entries, then the bytes."""
    table = bytearray(b"TRSC" + struct.pack("<II", 1, len(resources)) + bytes(24 * len(resources)))
    for i, (kind, name, data) in enumerate(resources):
        words = []
        for part, alignment in ((kind.encode(), 1), (name.encode(), 1), (data, 8)):
            table += bytes(-len(table) % alignment)
            words += [len(table), len(part)]
            table += part
        struct.pack_into("<6I", table, 12 + 24 * i, *words)
    return bytes(table)


def shared_object(section):
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        (work / "empty.c").write_text("int testora_seed;\n")
        (work / "section.bin").write_bytes(section)
        subprocess.run(["cc", "-shared", "-nostdlib", "-o", work / "seed.so", work / "empty.c"], check=True)
        subprocess.run(["objcopy", "--add-section", f".testora.resources={work / 'section.bin'}",
                        "--set-section-flags", ".testora.resources=readonly,noload",
                        "--strip-all", work / "seed.so"], check=True)
        return (work / "seed.so").read_bytes()


def module_resources(path):
    """The resources packed into a built module, in order."""
    with tempfile.TemporaryDirectory() as work:
        section = pathlib.Path(work) / "section.bin"
        subprocess.run(["objcopy", "--dump-section", f".testora.resources={section}", path,
                        pathlib.Path(work) / "copy.so"], check=True)
        data = section.read_bytes()
    count = struct.unpack_from("<I", data, 8)[0]
    resources = []
    for i in range(count):
        words = struct.unpack_from("<6I", data, 12 + 24 * i)
        kind, name, content = (data[words[j]:words[j] + words[j + 1]] for j in (0, 2, 4))
        resources.append((kind.decode(), name.decode(), content))
    return resources


def dll(resources):
    """A DLL with no code, its resources compiled from a script as the module's are."""
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        (work / "empty.c").write_text("int testora_seed;\n")
        script = ""
        for i, (kind, name, content) in enumerate(resources):
            (work / f"{i}.bin").write_bytes(content)
            kind = {"BITMAP": "2", "VERSION": "16"}.get(kind, kind)
            name = name[1:] if name.startswith("#") else name
            script += f'{name} {kind} "{i}.bin"\r\n'
        (work / "seed.rc").write_text(script)
        tools = "x86_64-w64-mingw32-"
        subprocess.run([tools + "windres", "seed.rc", "-O", "coff", "-o", "seed.res.o"], cwd=work, check=True)
        subprocess.run([tools + "gcc", "-shared", "-nostdlib", "-Wl,-e,0", "-o", "seed.dll", "empty.c",
                        "seed.res.o"], cwd=work, check=True)
        subprocess.run([tools + "strip", "seed.dll"], cwd=work, check=True)
        return (work / "seed.dll").read_bytes()


def pe_section(image, wanted):
    """(file offset, size) of the named section of a PE image."""
    header = struct.unpack_from("<I", image, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", image, header + 6)
    table = header + 24 + optional_size
    for i in range(sections):
        name, _, _, size, offset = struct.unpack_from("<8sIIII", image, table + 40 * i)
        if name.rstrip(b"\0") == wanted:
            return offset, size
    raise ValueError(f"no {wanted} section")


built = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else HERE.parent / "build/lib/testora/plugins/testora.so")
module = shared_object(container([
    (kind, name, content[:512] if kind == "BITMAP" else content)
    for kind, name, content in module_resources(built)]))
section_offset = module.find(b"TRSC")
section_table = struct.unpack_from("<Q", module, 0x28)[0]
seeds = {
    "module": module,
    "module_cut_in_headers": module[:40],
    "module_cut_in_resources": module[:section_offset + 40],
    "module_cut_before_sections": module[:section_table],
    "not_elf": b"TRSC" + bytes(60),
}
resources = [(kind, name, content[:512] if kind == "BITMAP" else content)
             for kind, name, content in module_resources(built)]
windows_module = dll(resources)
rsrc_offset, rsrc_size = pe_section(windows_module, b".rsrc")
seeds.update({
    "dll": windows_module,
    "dll_cut_in_headers": windows_module[:0x90],
    "dll_cut_in_resource_directory": windows_module[:rsrc_offset + 40],
    "dll_cut_in_resources": windows_module[:rsrc_offset + rsrc_size // 2],
})
write(seeds, "corpus", "module_resources")
