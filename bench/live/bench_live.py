#!/usr/bin/env python3
"""The frontend and its player against a bare mplayer (and mpv, when installed) on the same
loopback icecast2 MP3 stream and on a generated video, run side by side, interleaved with the
order rotated each pair. Prints min/median/max of each ratio and "met" or "MISSED" per goal.

    bench/live/bench_live.py [--build build] [--seconds 60] [--pairs 7] [--only audio,quiet,video,start,keys]

CPU is the scheduler's run time of every thread of the processes (/proc/PID/task/*/schedstat),
memory the proportional set size (smaps_rollup) of every process that carries the run's
environment (mplayer's cache process, the frontend's guards). The stream's source is a thread of
this script: no other program shares the players' libraries. First audio is the moment the player's sample
export file holds its first block: the same for both sides, and for ours it needs the screen up.
A key press repainted is measured by bench_keypress (bench/keys) on the same display: the stream
screen against a bare Qt list, in one process.
Everything runs on a private Xvfb display and 127.0.0.1. Exit status 1 when a goal is missed.
"""
import argparse
import base64
import ctypes
import glob
import os
import random
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(SRC, "data")
WINDOW = "1280x720"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_ns(pid):
    """Run time of each thread of the process, by thread id."""
    times = {}
    for task in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(task) as f:
                times[task.split("/")[4]] = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return times


def cpu_spent(before, after):
    """The run time between two readings. A thread that ended in between (an idle pool thread
    expires after 30 s) takes its whole time out of a plain sum, which then reads less than
    nothing; only the threads alive at the second reading count, each from its first."""
    return sum(ns - before.get(tid, 0) for tid, ns in after.items())


def pss_kib(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_pids(home):
    """Every process that carries a run's environment (its own HOME): what the program started,
    whether or not it is still its child. mplayer's cache is a process of its own, which shares
    most of its pages with the player; the frontend's guard of each child detaches itself."""
    key = ("HOME=%s" % home).encode()
    out = []
    for path in glob.glob("/proc/[0-9]*/environ"):
        try:
            with open(path, "rb") as f:
                if key in f.read().split(b"\0"):
                    out.append(int(path.split("/")[2]))
        except OSError:
            continue
    return out


def run_pss_kib(home):
    return sum(pss_kib(p) for p in run_pids(home))


def children(pid):
    out = []
    for path in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(path) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[1]) == pid:
            out.append(int(path.split("/")[2]))
    return out


def descendants(pid):
    out = []
    for c in children(pid):
        out += [c] + descendants(c)
    return out


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def cmdline(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return [a.decode() for a in f.read().split(b"\0") if a]


def first_block(patterns):
    """True when a sample export file matching one of the patterns holds a block."""
    for path in [p for pattern in patterns for p in glob.glob(pattern)]:
        try:
            with open(path, "rb") as f:
                head = f.read(16)
        except OSError:
            continue
        if len(head) == 16:
            channels, size, counter = struct.unpack("=iiQ", head)
            if channels > 0 and size > 0 and counter != 0:
                return True
    return False


def wait_for(check, timeout, step=0.002):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(step)
    return False


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def kill_tree(proc):
    """The frontend, its player and the player's cache process, which would play on."""
    leftover = descendants(proc.pid)
    proc.kill()
    proc.wait()
    for c in leftover:
        try:
            os.kill(c, signal.SIGKILL)
        except OSError:
            pass


class Drain(threading.Thread):
    """Reads a pipe to its end, as the frontend reads its player's console."""

    def __init__(self, pipe):
        super().__init__(daemon=True)
        self.pipe = pipe
        self.start()

    def run(self):
        while self.pipe.read1(65536):
            pass


class Stage:
    """A home and shared folder for the frontend, as an installation lays them out."""

    def __init__(self, root, build, records, spectrum):
        self.build = os.path.abspath(build)
        self.root = root
        self.home = os.path.join(root, "home")
        self.shared = os.path.join(root, "shared")
        self.plugins = os.path.join(root, "plugins")
        self.tmp = os.path.join(root, "tmp")
        self.runtime = os.path.join(root, "runtime")  # where the frontend keeps its run's folder
        for d in (self.home, self.shared, self.plugins, self.tmp, self.runtime, os.path.join(self.home, ".mplayer"),
                  os.path.join(self.shared, "demo"), os.path.join(self.home, ".orvane", "quivaner")):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.tmp, 0o700)
        os.chmod(self.runtime, 0o700)
        for name in ("player.xml", "yp_parser.sh"):
            shutil.copy(os.path.join(DATA, name), self.shared)
        shutil.copy(os.path.join(DATA, "demo", "welcome.ogg"), os.path.join(self.shared, "demo"))
        shutil.copytree(os.path.join(DATA, "parsers"), os.path.join(self.shared, "parsers"))
        with open(os.path.join(DATA, "streams.res"), "rb") as f:
            default = f.read()
        first = b"".join(("\n[item]\n" + "\n".join(r) + "\n").encode() for r in records)
        with open(os.path.join(self.shared, "streams.res"), "wb") as f:
            f.write(first + default)
        shutil.copy(os.path.join(build, "src", "libquivaner.so"), self.plugins)
        # No sound card here: both players play into nothing at the pace of the media.
        with open(os.path.join(self.home, ".mplayer", "config"), "w") as f:
            f.write("ao=null\n")
        # The user's folder as the first start leaves it, so that every run starts alike.
        user = os.path.join(self.home, ".orvane", "quivaner")
        with open(os.path.join(user, "peercast.conf"), "w") as f:
            f.write("\n[item]\n*\nfile\nstreams in homedir\n%s/streams.res\n\n" % user)
        with open(os.path.join(user, "streams.res"), "wb") as f:
            f.write(first + default.replace(b"\n[shared]/", ("\n%s/" % self.shared).encode()))
        shutil.copy(os.path.join(DATA, "yp_parser.sh"), user)
        shutil.copytree(os.path.join(DATA, "parsers"), os.path.join(user, "parsers"))
        open(os.path.join(user, "parserupdate0.24_done"), "w").close()
        os.makedirs(os.path.join(user, "cache"))
        with open(os.path.join(user, "settings.conf"), "w") as f:
            f.write("spectrum=%d\n" % (1 if spectrum else 0))

    def env(self, display):
        env = dict(os.environ)
        env.update(XDG_RUNTIME_DIR=self.runtime, HOME=self.home, QUIVANER_SHARED_DIR=self.shared, ORVANE_PLUGIN_DIR=self.plugins,
                   ORVANE_THEME_DIR=os.path.join(DATA, "theme"), ORVANE_WINDOW=WINDOW, DISPLAY=display,
                   TMPDIR=self.tmp, QT_QPA_PLATFORM="xcb",
                   QUIVANER_GUARD_PROGRAM=os.path.join(self.build, "src", "quivaner-guard"))
        return env

    def samples(self):
        # The frontend's in its run's folder, the bare player's where the benchmark put it.
        return [os.path.join(self.runtime, "quivaner", "*", "quivaner-samples-*", "samples"),
                os.path.join(self.tmp, "quivaner-samples-*", "samples")]


class Source(threading.Thread):
    """An icecast source client: sends an MP3 file over and over at its byte rate."""

    def __init__(self, port, password, path, rate):
        super().__init__(daemon=True)
        with open(path, "rb") as f:
            self.data = f.read()
        self.rate = rate
        self.done = threading.Event()
        self.sock = socket.create_connection(("127.0.0.1", port), 5)
        auth = base64.b64encode(("source:%s" % password).encode()).decode()
        self.sock.sendall(("PUT /bench.mp3 HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAuthorization: Basic %s\r\n"
                           "Content-Type: audio/mpeg\r\nIce-Name: Bench radio\r\nIce-Public: 0\r\n"
                           "Expect: 100-continue\r\n\r\n" % (port, auth)).encode())
        answer = self.sock.recv(4096).decode("latin-1")
        if " 100 " not in answer.split("\r\n")[0] and " 200 " not in answer.split("\r\n")[0]:
            sys.exit("icecast2 refuses the source: %s" % answer.split("\r\n")[0])
        self.start()

    def run(self):
        chunk = 418  # about one MP3 frame at 128 kbit/s
        t0 = time.monotonic()
        sent = 0
        try:
            while not self.done.is_set():
                at = sent % len(self.data)
                piece = self.data[at:at + chunk]
                self.sock.sendall(piece)
                sent += len(piece)
                delay = t0 + sent / self.rate - time.monotonic()
                if delay > 0:
                    self.done.wait(delay)
        except OSError:
            pass

    def close(self):
        self.done.set()
        self.join(5)
        self.sock.close()


class Icecast:
    def __init__(self, root):
        self.dir = os.path.join(root, "icecast")
        os.makedirs(os.path.join(self.dir, "log"))
        self.port = free_port()
        self.password = "%x" % random.getrandbits(64)
        security = ""
        if os.geteuid() == 0:
            # icecast2 changes to nobody, who must reach its log folder.
            os.chmod(root, 0o755)
            os.chmod(self.dir, 0o755)
            shutil.chown(os.path.join(self.dir, "log"), "nobody", "nogroup")
            security = ("<security><chroot>0</chroot><changeowner><user>nobody</user>"
                        "<group>nogroup</group></changeowner></security>")
        config = os.path.join(self.dir, "icecast.xml")
        with open(config, "w") as f:
            f.write("<icecast><limits><clients>20</clients><sources>4</sources>"
                    "<burst-on-connect>1</burst-on-connect><burst-size>65535</burst-size></limits>"
                    "<authentication><source-password>%s</source-password>"
                    "<admin-user>admin</admin-user><admin-password>%s</admin-password></authentication>"
                    "<hostname>127.0.0.1</hostname><listen-socket><port>%d</port>"
                    "<bind-address>127.0.0.1</bind-address></listen-socket>"
                    "<paths><basedir>/usr/share/icecast2</basedir><logdir>%s/log</logdir>"
                    "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>"
                    "</paths><logging><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>%s</icecast>\n"
                    % (self.password, self.password, self.port, self.dir, security))
        self.server = subprocess.Popen(["icecast2", "-c", config], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        if not wait_for(lambda: self.server.poll() is not None or self.listening(), 10, 0.05) \
                or self.server.poll() is not None:
            sys.exit("icecast2 does not listen")
        self.url = "http://127.0.0.1:%d/bench.mp3" % self.port
        # The stream is encoded once and then fed to the server at its own pace by a thread of
        # ours: a running ffmpeg would share its codec libraries' pages with both players and
        # so halve a part of their proportional memory that the frontend's Qt keeps whole.
        audio = os.path.join(self.dir, "source.mp3")
        subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=44100", "-t", "60", "-ac", "2", "-c:a", "libmp3lame",
                        "-b:a", "128k", "-id3v2_version", "0", "-write_xing", "0", "-f", "mp3", audio], check=True)
        self.source = Source(self.port, self.password, audio, 128000 // 8)
        time.sleep(3)  # a few seconds of burst for every listener

    def listening(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), 0.2).close()
            return True
        except OSError:
            return False

    def close(self):
        self.source.close()
        stop(self.server)


def make_video(root, seconds):
    path = os.path.join(root, "video.avi")
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                    "testsrc=size=640x360:rate=25", "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100",
                    "-t", str(seconds), "-c:v", "mpeg4", "-q:v", "4", "-c:a", "libmp3lame", "-b:a", "128k",
                    path], check=True)
    return path


class Runner:
    def __init__(self, args, root, display):
        self.args = args
        self.root = root
        self.display = display
        self.frontend = os.path.join(args.build, "host", "frontend", "orvane-frontend")
        self.player_args = None  # our player's command line, for the bare player
        self.window_size = None  # and the size it shows a video at
        self.runs = 0

    def log(self):
        return open(os.path.join(self.args.log, "frontend-%d.log" % self.runs), "w") if self.args.log else subprocess.DEVNULL

    def stage(self, address, spectrum):
        self.runs += 1
        records = [["Bench", "Bench stream", address, "The benchmark's stream", "[emptystring]"]]
        return Stage(os.path.join(self.root, "run%d" % self.runs), self.args.build, records, spectrum)

    def measure(self, pids, settle, stage):
        time.sleep(settle)
        before = [cpu_ns(p) for p in pids]
        t0 = time.monotonic()
        time.sleep(self.args.seconds)
        span = (time.monotonic() - t0) * 1e9
        cpu = sum(cpu_spent(b, cpu_ns(p)) for b, p in zip(before, pids)) / span
        return cpu, run_pss_kib(stage.home) / 1024.0

    def ours(self, address, spectrum=True, settle=3.0):
        """CPU share of the frontend and of its mplayer, their memory, and the first audio."""
        stage = self.stage(address, spectrum)
        t0 = time.monotonic()
        proc = subprocess.Popen([self.frontend, address], env=stage.env(self.display),
                                stdout=subprocess.DEVNULL, stderr=self.log())
        try:
            if not wait_for(lambda: first_block(stage.samples()), 30):
                raise RuntimeError("our frontend plays nothing")
            first = time.monotonic() - t0
            players = [c for c in children(proc.pid) if comm(c) == "mplayer"]
            if len(players) != 1:
                raise RuntimeError("no single player under the frontend")
            player = players[0]
            if self.player_args is None or address not in self.player_args:
                self.player_args = cmdline(player)
                self.window_size = self.video_window(self.player_args)
            time.sleep(settle)
            pids = [proc.pid, player]
            before = [cpu_ns(p) for p in pids]
            m0 = time.monotonic()
            time.sleep(self.args.seconds)
            span = (time.monotonic() - m0) * 1e9
            after = [cpu_ns(p) for p in pids]
            memory = run_pss_kib(stage.home) / 1024.0
            return {"frontend": cpu_spent(before[0], after[0]) / span, "player": cpu_spent(before[1], after[1]) / span,
                    "first": first, "memory": memory}
        finally:
            kill_tree(proc)
            shutil.rmtree(stage.root, ignore_errors=True)

    def video_window(self, arguments):
        """The size of the window our player draws the video into, after the player's start."""
        if "-wid" not in arguments:
            return None
        time.sleep(1)
        wid = arguments[arguments.index("-wid") + 1]
        info = subprocess.run(["xwininfo", "-id", wid], env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, text=True).stdout
        size = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            if key in ("Width", "Height"):
                size[key] = value.strip()
        return (size["Width"], size["Height"]) if len(size) == 2 else None

    def bare_arguments(self, address, export_dir, window=None):
        """Our player's own arguments, with a sample folder of its own, drawing a video into the
        given window (-wid) or, without one, into a window of its own."""
        if self.player_args is None:
            raise RuntimeError("run our frontend first")
        out = []
        skip = False
        for a in self.player_args[1:]:
            if skip:
                skip = False
                continue
            if a == "-wid":
                skip = True
                continue
            if a.startswith("export="):
                a = "export=%s/samples:512" % export_dir
            out.append(a)
        if window is not None:
            out[0:0] = ["-wid", window]
        elif self.window_size and address.endswith(".avi"):
            # The same work as ours: the picture scaled to the size of our preview.
            out[-1:-1] = ["-x", self.window_size[0], "-y", self.window_size[1]]
        return ["mplayer"] + out

    def plain_window(self):
        """A window of another client at the size of our preview, for the bare mplayer's -wid:
        mplayer asks the server for the geometry of a window it did not make on every frame
        (two round trips), which it does not for its own window."""
        helper = os.path.join(self.args.build, "bench", "live", "bench_window")
        proc = subprocess.Popen([helper, self.window_size[0], self.window_size[1]],
                                env=dict(os.environ, DISPLAY=self.display), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE)
        window = proc.stdout.readline().decode().strip()
        if not window:
            stop(proc)
            raise RuntimeError("bench_window made no window")
        return proc, window

    def bare(self, address, settle=3.0, foreign=False):
        stage = self.stage(address, True)
        export = tempfile.mkdtemp(dir=stage.tmp, prefix="quivaner-samples-")
        helper, window = self.plain_window() if foreign else (None, None)
        t0 = time.monotonic()
        proc = subprocess.Popen(self.bare_arguments(address, export, window), env=stage.env(self.display),
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        Drain(proc.stdout)
        try:
            if not wait_for(lambda: first_block(stage.samples()), 30):
                raise RuntimeError("the bare mplayer plays nothing")
            first = time.monotonic() - t0
            cpu, memory = self.measure([proc.pid], settle, stage)
            return {"player": cpu, "first": first, "memory": memory}
        finally:
            kill_tree(proc)
            if helper:
                stop(helper)
            shutil.rmtree(stage.root, ignore_errors=True)

    def mpv(self, address, video, settle=3.0):
        stage = self.stage(address, True)
        arguments = ["mpv", "--no-config", "--ao=null", "--really-quiet", "--input-terminal=no", address]
        arguments.insert(1, "--vo=x11" if video else "--no-video")
        if video and self.window_size:
            # The same work as ours and the bare player's: the picture scaled to our preview.
            arguments.insert(2, "--geometry=%sx%s" % self.window_size)
        proc = subprocess.Popen(arguments, env=stage.env(self.display), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(2)
            if proc.poll() is not None:
                raise RuntimeError("mpv ended")
            cpu, memory = self.measure([proc.pid], settle, stage)
            return {"player": cpu, "memory": memory}
        finally:
            stop(proc)
            shutil.rmtree(stage.root, ignore_errors=True)

    def enter(self, address):
        """From Enter on a station in a running frontend to the first audio."""
        stage = self.stage(address, True)
        proc = subprocess.Popen([self.frontend], env=stage.env(self.display), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        sender = KeySender(self.display)
        try:
            time.sleep(3)
            sender.press("Return")  # the main menu's first entry: the stream browser
            time.sleep(3)
            t0 = sender.press("Return")  # the first station of the first folder
            if not wait_for(lambda: first_block(stage.samples()), 30):
                raise RuntimeError("Enter plays nothing")
            return {"first": time.monotonic() - t0}
        finally:
            sender.close()
            kill_tree(proc)
            shutil.rmtree(stage.root, ignore_errors=True)


class KeySender:
    """Presses keys through XTest from a connection opened beforehand: the moment a key is sent
    carries no program's start, which a new xdotool for the timed key would put on our side."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open the display %s" % display)

    def press(self, name):
        """Sends the key's press and release; returns the monotonic time the press went out."""
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        if not code:
            raise RuntimeError("no key code for %s" % name)
        sent = time.monotonic()
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XFlush(self.display)
        self.x11.XSync(self.display, 0)
        return sent

    def close(self):
        self.x11.XCloseDisplay(self.display)


def summary(name, values, limit, below=True):
    low, mid, high = min(values), statistics.median(values), max(values)
    met = mid <= limit if below else mid >= limit
    print("  %-58s min %6.3f  median %6.3f  max %6.3f  goal <= %.2f  %s"
          % (name, low, mid, high, limit, "met" if met else "MISSED"))
    sys.stdout.flush()
    return met


def pairs(count, sides):
    """Each pair runs every side once, the order rotated by one from pair to pair."""
    for i in range(count):
        k = i % len(sides)
        yield i, sides[k:] + sides[:k]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(SRC, "build"))
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--only", default="audio,quiet,video,start,keys")
    parser.add_argument("--log", help="a folder for the frontends' standard error")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    parts = set(args.only.split(","))
    have_mpv = shutil.which("mpv") is not None

    root = tempfile.mkdtemp(prefix="quivaner-bench-")
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", WINDOW + "x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    display = ":" + xvfb.stdout.readline().decode().strip()
    icecast = Icecast(root)
    runner = Runner(args, root, display)
    all_met = True
    print("frontend and player vs bare mplayer%s, %d pairs of %g s, interleaved"
          % (" and mpv" if have_mpv else " (mpv not installed: skipped)", args.pairs, args.seconds))
    try:
        runner.ours(icecast.url, settle=0)  # learns our player's command line
        if "audio" in parts:
            print("audio stream, spectrum drawn:")
            r = {"ours": [], "bare": [], "mpv": []}
            sides = ["ours", "bare"] + (["mpv"] if have_mpv else [])
            for _, order in pairs(args.pairs, sides):
                for side in order:
                    if side == "ours":
                        r[side].append(runner.ours(icecast.url))
                    elif side == "bare":
                        r[side].append(runner.bare(icecast.url))
                    else:
                        r[side].append(runner.mpv(icecast.url, False))
            bare = [b["player"] for b in r["bare"]]
            front = [o["frontend"] for o in r["ours"]]
            both = [o["frontend"] + o["player"] for o in r["ours"]]
            print("  CPU of one core, medians: frontend %.2f %%, its mplayer %.2f %%, bare mplayer %.2f %%%s"
                  % (100 * statistics.median(front), 100 * statistics.median(o["player"] for o in r["ours"]),
                     100 * statistics.median(bare),
                     ", mpv %.2f %%" % (100 * statistics.median(m["player"] for m in r["mpv"])) if have_mpv else ""))
            print("  memory, medians: frontend and mplayer %.1f MB, bare mplayer %.1f MB%s"
                  % (statistics.median(o["memory"] for o in r["ours"]), statistics.median(b["memory"] for b in r["bare"]),
                     ", mpv %.1f MB" % statistics.median(m["memory"] for m in r["mpv"]) if have_mpv else ""))
            all_met &= summary("goal 1: frontend / bare mplayer", [f / b for f, b in zip(front, bare)], 0.5)
            all_met &= summary("goal 1: frontend + mplayer / bare mplayer", [f / b for f, b in zip(both, bare)], 1.5)
            if have_mpv:
                all_met &= summary("goal 1: frontend + mplayer / mpv", [f / m["player"] for f, m in zip(both, r["mpv"])], 1.0)
            all_met &= summary("goal 2: our mplayer / bare mplayer (audio)",
                               [o["player"] / b for o, b in zip(r["ours"], bare)], 1.05)
        if "quiet" in parts:
            print("audio stream, spectrum off:")
            r = {"ours": [], "bare": []}
            for _, order in pairs(args.pairs, ["ours", "bare"]):
                for side in order:
                    r[side].append(runner.ours(icecast.url, spectrum=False) if side == "ours" else runner.bare(icecast.url))
            both = [o["frontend"] + o["player"] for o in r["ours"]]
            bare = [b["player"] for b in r["bare"]]
            print("  CPU of one core, medians: frontend %.2f %%, its mplayer %.2f %%, bare mplayer %.2f %%"
                  % (100 * statistics.median(o["frontend"] for o in r["ours"]),
                     100 * statistics.median(o["player"] for o in r["ours"]), 100 * statistics.median(bare)))
            all_met &= summary("goal 1: frontend + mplayer / bare mplayer, spectrum off",
                               [f / b for f, b in zip(both, bare)], 1.25)
        if "video" in parts:
            print("video file:")
            video = make_video(root, int(args.seconds + 30))
            runner.ours(video, settle=0)
            if runner.window_size is None:
                raise RuntimeError("our player draws the video into no window")
            # "bare": the same command line drawing into a plain window of another client at our
            # preview's size, as ours draws into the frontend's; "own": into a window of its own
            # at that size, for the price of drawing into a window it did not make.
            r = {"ours": [], "bare": [], "own": [], "mpv": []}
            sides = ["ours", "bare", "own"] + (["mpv"] if have_mpv else [])
            for _, order in pairs(args.pairs, sides):
                for side in order:
                    if side == "ours":
                        r[side].append(runner.ours(video))
                    elif side == "bare":
                        r[side].append(runner.bare(video, foreign=True))
                    elif side == "own":
                        r[side].append(runner.bare(video))
                    else:
                        r[side].append(runner.mpv(video, True))
            both = [o["frontend"] + o["player"] for o in r["ours"]]
            bare = [b["player"] for b in r["bare"]]
            own = [b["player"] for b in r["own"]]
            print("  CPU of one core, medians: frontend %.2f %%, its mplayer %.2f %%, bare mplayer %.2f %% "
                  "(in its own window %.2f %%)%s"
                  % (100 * statistics.median(o["frontend"] for o in r["ours"]),
                     100 * statistics.median(o["player"] for o in r["ours"]), 100 * statistics.median(bare),
                     100 * statistics.median(own),
                     ", mpv %.2f %%" % (100 * statistics.median(m["player"] for m in r["mpv"])) if have_mpv else ""))
            print("  memory, medians: frontend and mplayer %.1f MB, bare mplayer %.1f MB%s"
                  % (statistics.median(o["memory"] for o in r["ours"]), statistics.median(b["memory"] for b in r["bare"]),
                     ", mpv %.1f MB" % statistics.median(m["memory"] for m in r["mpv"]) if have_mpv else ""))
            all_met &= summary("goal 2: our mplayer / bare mplayer (video, both into another's window)",
                               [o["player"] / b for o, b in zip(r["ours"], bare)], 1.05)
            for what, values in (("the bare mplayer into another's window / into its own",
                                  [b / o for b, o in zip(bare, own)]),
                                 ("our mplayer / the bare mplayer into its own window",
                                  [o["player"] / b for o, b in zip(r["ours"], own)])):
                print("  %s: min %.3f median %.3f max %.3f (not a goal)"
                      % (what, min(values), statistics.median(values), max(values)))
            if have_mpv:
                all_met &= summary("goal 5: frontend + mplayer / mpv, CPU",
                                   [f / m["player"] for f, m in zip(both, r["mpv"])], 1.0)
                all_met &= summary("goal 5: frontend + mplayer / mpv, memory",
                                   [o["memory"] / m["memory"] for o, m in zip(r["ours"], r["mpv"])], 1.0)
            else:
                print("  goal 5: mpv not installed, not measured")
            runner.ours(icecast.url, settle=0)
        if "start" in parts:
            print("first audio:")
            saved = args.seconds
            args.seconds = 0
            r = {"ours": [], "bare": [], "enter": []}
            for _, order in pairs(args.pairs, ["ours", "bare", "enter"]):
                for side in order:
                    if side == "ours":
                        r[side].append(runner.ours(icecast.url, settle=0))
                    elif side == "bare":
                        r[side].append(runner.bare(icecast.url, settle=0))
                    else:
                        r[side].append(runner.enter(icecast.url))
            args.seconds = saved
            bare = [b["first"] for b in r["bare"]]
            print("  medians: orvane-frontend ADDRESS %.3f s, Enter %.3f s, bare mplayer %.3f s"
                  % (statistics.median(o["first"] for o in r["ours"]), statistics.median(e["first"] for e in r["enter"]),
                     statistics.median(bare)))
            all_met &= summary("goal 3: orvane-frontend ADDRESS / bare mplayer",
                               [o["first"] / b for o, b in zip(r["ours"], bare)], 1.05)
            all_met &= summary("goal 3: Enter in a running frontend / bare mplayer",
                               [e["first"] / b for e, b in zip(r["enter"], bare)], 1.02)
        if "keys" in parts:
            program = os.path.join(args.build, "bench", "keys", "bench_keypress")
            env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
            env.pop("XDG_RUNTIME_DIR", None)
            keys = subprocess.run([program, str(args.pairs)], env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, timeout=600)
            sys.stdout.write(keys.stdout)
            if keys.returncode not in (0, 1):
                print("  goal 6: bench_keypress failed (exit status %d)" % keys.returncode)
            all_met &= keys.returncode == 0
    finally:
        icecast.close()
        stop(xvfb)
        shutil.rmtree(root, ignore_errors=True)
    print("all measured goals met" if all_met else "some goals MISSED")
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
