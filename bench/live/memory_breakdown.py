#!/usr/bin/env python3
"""Where the memory of the frontend and its mplayer goes while the generated video plays, per
mapping (/proc/PID/smaps), beside a bare mplayer on the same command line and mpv when installed.
mplayer's cache runs in a process of its own, and the frontend's guard of the player in another,
each shown apart (bench_live.py counts both).

    bench/live/memory_breakdown.py [--build build] [--seconds 10] [--top 25] [--runs 1]

Rss and Private (Private_Clean + Private_Dirty) do not move with what other programs on the
machine map; Pss does, and is printed for comparison with bench_live.py. Mappings are grouped by
file (a library's code, data and relro together); anonymous memory by kind. Each figure is the
median over the runs.
"""
import argparse
import collections
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_live  # noqa: E402

FIELDS = ("Rss", "Pss", "Private_Clean", "Private_Dirty")


def breakdown(pid):
    """Per mapping name: Rss, Pss and Private in KiB."""
    groups = collections.defaultdict(lambda: collections.Counter())
    name = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if not parts[0].endswith(":"):
                # a mapping's header: address perms offset dev inode [name]
                name = os.path.basename(parts[5]) if len(parts) > 5 else "[anon]"
                if name.startswith("SYSV") or "MIT-SHM" in line:
                    name = "[shared memory]"
                continue
            key = parts[0][:-1]
            if key in FIELDS:
                groups[name][key] += int(parts[1])
    out = {}
    for name, c in groups.items():
        out[name] = {"Rss": c["Rss"], "Pss": c["Pss"], "Private": c["Private_Clean"] + c["Private_Dirty"]}
    return out


def merge_processes(parts):
    """One breakdown of several processes, figure by figure summed."""
    out = collections.defaultdict(lambda: {"Rss": 0, "Pss": 0, "Private": 0})
    for b in parts:
        for name, v in b.items():
            for k in v:
                out[name][k] += v[k]
    return dict(out)


def merge(samples):
    names = set(n for s in samples for n in s)
    return {n: {k: statistics.median(s.get(n, {}).get(k, 0) for s in samples) for k in ("Rss", "Pss", "Private")}
            for n in names}


def total(b):
    return {k: sum(v[k] for v in b.values()) for k in ("Rss", "Pss", "Private")}


def show(title, b, top):
    t = total(b)
    print("%s: Rss %.1f MB, Private %.1f MB, Pss %.1f MB" % (title, t["Rss"] / 1024, t["Private"] / 1024, t["Pss"] / 1024))
    print("  %-40s %8s %8s %8s" % ("mapping", "Rss KiB", "Priv KiB", "Pss KiB"))
    for name, v in sorted(b.items(), key=lambda kv: -kv[1]["Rss"])[:top]:
        print("  %-40s %8d %8d %8d" % (name[:40], v["Rss"], v["Private"], v["Pss"]))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(bench_live.SRC, "build"))
    parser.add_argument("--seconds", type=float, default=10, help="playing time before the reading")
    parser.add_argument("--top", type=int, default=25)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--no-bare", action="store_true")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.log = None

    root = tempfile.mkdtemp(prefix="quivaner-memory-")
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", bench_live.WINDOW + "x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    display = ":" + xvfb.stdout.readline().decode().strip()
    runner = bench_live.Runner(args, root, display)
    try:
        video = bench_live.make_video(root, int(args.seconds + 30))
        ours = {"frontend": [], "mplayer": [], "cache": [], "guard": []}
        bare, mpv = [], []
        for _ in range(args.runs):
            stage = runner.stage(video, True)
            proc = subprocess.Popen([runner.frontend, video], env=stage.env(display),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                if not bench_live.wait_for(lambda: bench_live.first_block(stage.samples()), 30):
                    raise RuntimeError("our frontend plays nothing")
                player = [c for c in bench_live.children(proc.pid) if bench_live.comm(c) == "mplayer"][0]
                if runner.player_args is None:
                    runner.player_args = bench_live.cmdline(player)
                    runner.window_size = runner.video_window(runner.player_args)
                time.sleep(args.seconds)
                ours["frontend"].append(breakdown(proc.pid))
                ours["mplayer"].append(breakdown(player))
                ours["cache"].append(merge_processes([breakdown(p) for p in bench_live.descendants(player)]))
                ours["guard"].append(merge_processes([breakdown(p) for p in bench_live.run_pids(stage.home)
                                                      if bench_live.comm(p) == "quivaner-guard"]))
            finally:
                bench_live.kill_tree(proc)
                shutil.rmtree(stage.root, ignore_errors=True)
            if not args.no_bare:
                stage = runner.stage(video, True)
                export = tempfile.mkdtemp(dir=stage.tmp, prefix="quivaner-samples-")
                helper, window = runner.plain_window()
                proc = subprocess.Popen(runner.bare_arguments(video, export, window), env=stage.env(display),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                bench_live.Drain(proc.stdout)
                try:
                    bench_live.wait_for(lambda: bench_live.first_block(stage.samples()), 30)
                    time.sleep(args.seconds)
                    bare.append(merge_processes([breakdown(p) for p in bench_live.run_pids(stage.home)]))
                finally:
                    bench_live.kill_tree(proc)
                    bench_live.stop(helper)
                    shutil.rmtree(stage.root, ignore_errors=True)
                if shutil.which("mpv"):
                    stage = runner.stage(video, True)
                    geometry = ["--geometry=%sx%s" % runner.window_size] if runner.window_size else []
                    proc = subprocess.Popen(["mpv", "--no-config", "--ao=null", "--really-quiet", "--input-terminal=no",
                                             "--vo=x11"] + geometry + [video], env=stage.env(display), stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    try:
                        time.sleep(2 + args.seconds)
                        mpv.append(breakdown(proc.pid))
                    finally:
                        bench_live.stop(proc)
                        shutil.rmtree(stage.root, ignore_errors=True)
        print("player command line: %s" % " ".join(runner.player_args))
        show("frontend", merge(ours["frontend"]), args.top)
        show("its mplayer", merge(ours["mplayer"]), args.top)
        show("the player's cache process", merge(ours["cache"]), min(args.top, 5))
        show("the player's guard", merge(ours["guard"]), min(args.top, 5))
        if bare:
            show("bare mplayer into another's window, with its cache process", merge(bare), args.top)
        if mpv:
            show("mpv", merge(mpv), args.top)
    finally:
        bench_live.stop(xvfb)
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
