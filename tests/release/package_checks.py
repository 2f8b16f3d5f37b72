"""What every release package is held to, for the tests of each package."""
import os
import struct
import subprocess
import time


# What makes two builds give the same bytes: order, time, mode, no extra fields.
def assert_stored_alike(test, zip_file, zip_path, epoch):
    infos = zip_file.infolist()
    names = [i.filename for i in infos]
    test.assertEqual(names, sorted(set(names)), "sorted, each once")
    test.assertEqual(zip_file.comment, b"")
    stamp = time.gmtime(epoch)[:6]
    with open(zip_path, "rb") as raw:
        for info in infos:
            with test.subTest(entry=info.filename):
                test.assertFalse(info.is_dir())
                test.assertEqual(info.date_time, stamp)
                test.assertEqual(info.create_system, 3)
                test.assertEqual(info.external_attr >> 16, 0o100644)
                test.assertEqual(info.extra, b"")
                test.assertEqual(info.comment, b"")
                test.assertEqual(info.flag_bits & 0x08, 0, "no data descriptor")
                raw.seek(info.header_offset)
                local = raw.read(30)
                test.assertEqual(local[:4], b"PK\x03\x04")
                test.assertEqual(struct.unpack_from("<H", local, 28)[0], 0,
                                 "local header without extra field")


# Every text is read in Notepad, which shows a bare LF as nothing and wraps no line
# unless told to. A sum's line is the checkers' format (a sum, two spaces, a path),
# whatever its length.
def notepad_lines(test, name, text, width=80):
    test.assertEqual(text.count(b"\n"), text.count(b"\r\n"), f"{name}: CR+LF lines")
    test.assertTrue(text.endswith(b"\r\n"), f"{name} ends its last line")
    lines = text.decode("ascii").split("\r\n")[:-1]
    if width:
        test.assertEqual([l for l in lines if len(l) > width], [], f"{name}: over {width} columns")
    return lines


def sha256sum_check(test, folder, listing):
    """The names `listing` holds, once sha256sum has checked each in `folder`."""
    run = subprocess.run(["sha256sum", "--check", "--strict", listing], cwd=folder,
                         capture_output=True, text=True)
    test.assertEqual(run.returncode, 0, run.stdout + run.stderr)
    with open(os.path.join(folder, listing), encoding="ascii") as f:
        return [line.split("  ", 1)[1] for line in f.read().splitlines()]


def samples(wave_path):
    """The bytes of a RIFF/WAVE file's data chunk."""
    with open(wave_path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise AssertionError(f"{wave_path} is not a RIFF/WAVE file")
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        if tag == b"data":
            return data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    raise AssertionError(f"{wave_path} has no data chunk")
