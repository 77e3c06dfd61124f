"""The velmo program as a process: signals during a save, a reader that stops early, device
nodes, pipes and sockets as outputs, temporary files in use or left behind, and text for a
terminal. Everything happens in a temporary folder.

Usage: process_safety.py VELMO PARCEL_DXF
"""

import fcntl
import math
import os
import pty
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

VELMO = ""
PARCEL = ""


def listing(folder):
    return sorted(os.listdir(folder))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def big_drawing(path, lines):
    """An R12 drawing of many lines, large enough that loading and saving take a while."""
    with open(path, "w", newline="\n") as f:
        f.write("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n")
        f.write("0\nSECTION\n2\nENTITIES\n")
        for i in range(lines):
            f.write(f"0\nLINE\n8\n0\n10\n{i}.5\n20\n0.0\n30\n0.0\n11\n{i}.5\n21\n100.0\n31\n0.0\n")
        f.write("0\nENDSEC\n0\nEOF\n")


class ProcessSafety(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="velmo-process-")
        self.drawing = os.path.join(self.folder, "parcel.dxf")
        shutil.copy(PARCEL, self.drawing)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def run_velmo(self, *args, **kwargs):
        return subprocess.run([VELMO, *args], capture_output=True, cwd=self.folder, **kwargs)

    def measured(self):
        result = self.run_velmo("auto", self.drawing, "--at", "10000,10000", "--in-place")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_reader_that_stops_early_does_not_stop_the_save(self):
        self.measured()
        out = self.path("table.dxf")
        args = [VELMO, "table", self.drawing, "--at", "33000,30000", "-o", out]
        # The pipe is closed before velmo writes anything.
        process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        process.stdout.close()
        _, err = process.communicate()
        self.assertEqual(process.returncode, 0, err)
        self.assertTrue(os.path.exists(out))
        os.remove(out)
        # As a user types it, with the pipeline's status counting every stage.
        shell = subprocess.run(
            ["bash", "-c", 'set -o pipefail; "$@" | head -1', "bash", *args],
            capture_output=True)
        self.assertEqual(shell.returncode, 0, shell.stderr)
        self.assertEqual(shell.stdout, "No.\ta\tb\tc\t面積\n".encode())
        self.assertTrue(os.path.exists(out))

    def test_outputs_that_are_not_files_are_refused_and_left_alone(self):
        def device(path):
            os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))

        def named_pipe(path):
            os.mkfifo(path)

        sockets = []

        def unix_socket(path):
            s = socket.socket(socket.AF_UNIX)
            s.bind(path)
            sockets.append(s)

        self.measured()
        for make, kind in ((device, "a device"), (named_pipe, "a named pipe"),
                           (unix_socket, "a socket")):
            for option in ("-o", "--csv"):
                with self.subTest(kind=kind, option=option):
                    target = self.path("target")
                    try:
                        make(target)
                    except PermissionError:
                        self.skipTest("cannot make device nodes here")
                    before = listing(self.folder)
                    mode = os.lstat(target).st_mode
                    args = ["table", self.drawing, "--at", "0,0"]
                    args += ["-o", target] if option == "-o" else ["-o", self.path("o.dxf"),
                                                                   "--csv", target]
                    result = self.run_velmo(*args, timeout=60)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(f"is {kind}, not a file".encode(), result.stderr)
                    self.assertEqual(listing(self.folder), before)
                    self.assertEqual(os.lstat(target).st_mode, mode)
                    os.remove(target)
        for s in sockets:
            s.close()

    def test_temporary_files_in_use_stay_and_stale_ones_go(self):
        out = self.path("out.dxf")
        temporary = out + ".velmo-tmp"
        with open(temporary, "wb") as held:
            held.write(b"being written")
            held.flush()
            fcntl.flock(held, fcntl.LOCK_EX)
            result = self.run_velmo("convert", self.drawing, "-o", out)
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn(b"in use", result.stderr)
            self.assertEqual(read(temporary), b"being written")
            self.assertFalse(os.path.exists(out))
        # The lock went with the writer: the file is stale now.
        result = self.run_velmo("convert", self.drawing, "-o", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(listing(self.folder), ["out.dxf", "parcel.dxf"])

    def test_a_signal_during_a_save_loses_nothing_and_leaves_nothing(self):
        big = self.path("big.dxf")
        big_drawing(big, 150000)
        original = read(big)

        def took(*args):
            start = time.monotonic()
            result = self.run_velmo(*args)
            self.assertEqual(result.returncode, 0, result.stderr)
            return time.monotonic() - start

        # The save happens between the time a load takes and the time a whole run takes.
        loading = min(took("info", big) for _ in range(2))
        whole = min(took("convert", big, "--in-place") for _ in range(2))
        os.remove(self.path("big.bak"))
        kills = [(sig, loading + max(whole - loading, 0.05) * step / 5)
                 for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGKILL)
                 for step in range(6)]
        for sig, delay in kills:
            with self.subTest(signal=sig.name, delay=round(delay, 3)):
                process = subprocess.Popen([VELMO, "convert", big, "--in-place"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(delay)
                process.send_signal(sig)
                process.wait()
                # convert saves the drawing byte for byte, so old or new, the bytes are these.
                self.assertEqual(read(big), original)
                names = listing(self.folder)
                if sig != signal.SIGKILL:
                    self.assertFalse([n for n in names if n.endswith(".velmo-tmp")], names)
                if os.path.exists(self.path("big.bak")):
                    self.assertEqual(read(self.path("big.bak")), original)
        # Whatever a SIGKILL left, the next save removes.
        result = self.run_velmo("convert", big, "--in-place")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(listing(self.folder), ["big.bak", "big.dxf", "parcel.dxf"])

    def test_a_long_split_shows_progress_on_a_terminal_and_ctrl_c_ends_it_unsaved(self):
        import ezdxf

        def write_star(count):
            # A star of shallow spikes: the ear split runs into its pass limit, which takes long.
            doc = ezdxf.new("R2000")
            points = []
            for i in range(count):
                a = 2 * math.pi * i / count
                r = 50000 if i % 2 == 0 else 49900
                points.append((round(r * math.cos(a), 3), round(r * math.sin(a), 3)))
            doc.modelspace().add_lwpolyline(points, close=True)
            doc.saveas(star)

        def read_some(leader, left):
            # What the terminal shows within `left` seconds; b"" once velmo is gone (reading a
            # terminal whose other end is closed fails with EIO on Linux) or nothing came.
            if left <= 0 or not select.select([leader], [], [], left)[0]:
                return b""
            try:
                return os.read(leader, 4096)
            except OSError:
                return b""

        star = self.path("star.dxf")
        out = self.path("out.dxf")
        deadline = time.monotonic() + 120
        # Progress shows once a step has run for half a second: a fast machine splits the
        # smaller star sooner than that, so the star grows until the split lasts.
        sizes = (40000, 160000)
        for count in sizes:
            write_star(count)
            original = read(star)
            leader, follower = pty.openpty()
            process = subprocess.Popen([VELMO, "split", star, "--at", "0,0", "-o", out],
                                       stdout=subprocess.DEVNULL, stderr=follower)
            os.close(follower)
            shown = b""
            while b"ear split: " not in shown:
                chunk = read_some(leader, deadline - time.monotonic())
                if not chunk:
                    break
                shown += chunk
            if b"ear split: " in shown or process.poll() is None or count == sizes[-1]:
                break
            # Ended before its progress was due.
            process.wait()
            os.close(leader)
            self.assertFalse(os.path.exists(out))
        try:
            if b"ear split: " not in shown and process.poll() is None:
                # A slow build (a sanitizer's) has not reached the split in time.
                self.skipTest("the ear split did not start within 120 s on this build")
            self.assertIn(b"ear split: ", shown, "no progress shown")
            process.send_signal(signal.SIGINT)
            while True:
                chunk = read_some(leader, 20)
                if not chunk:
                    break
                shown += chunk
            self.assertEqual(process.wait(timeout=20), 130)
        finally:
            os.close(leader)
            if process.poll() is None:
                process.kill()
                process.wait()
        self.assertIn(b"interrupted; nothing was saved", shown)
        self.assertFalse(os.path.exists(out))
        self.assertEqual(read(star), original)
        self.assertEqual(listing(self.folder), ["parcel.dxf", "star.dxf"])

        # Where nobody watches, no progress.
        piped = self.run_velmo("auto", self.drawing, "--at", "10000,10000", "-o", out)
        self.assertEqual(piped.returncode, 0, piped.stderr)
        self.assertNotIn(b"\r", piped.stderr)

    def test_control_characters_are_shown_escaped_on_a_terminal(self):
        drawing = self.path("escape.dxf")
        with open(drawing, "wb") as f:
            f.write(b"0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n1\n"
                    b"0\nLAYER\n2\n\x1b[31mRED\n70\n0\n62\n7\n6\nCONTINUOUS\n0\nENDTAB\n0\nENDSEC\n"
                    b"0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n")
        piped = self.run_velmo("info", drawing)
        self.assertEqual(piped.returncode, 0, piped.stderr)
        self.assertIn(b"\x1b[31mRED", piped.stdout)

        leader, follower = pty.openpty()
        process = subprocess.Popen([VELMO, "info", drawing], stdout=follower,
                                   stderr=subprocess.DEVNULL)
        os.close(follower)
        shown = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        os.close(leader)
        self.assertEqual(process.wait(), 0)
        self.assertIn(b"\\x1B[31mRED", shown)
        self.assertNotIn(b"\x1b", shown)


if __name__ == "__main__":
    VELMO, PARCEL = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
