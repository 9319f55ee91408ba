#!/usr/bin/env python3
"""Measures corvalc against the peer TFTP clients on loopback (run through bench/peers).

For each server, direction, block size and file size it runs corvalc and every peer client that
can set that block size, interleaved (A B C A B C ...) over several rounds, checks the transferred
file byte for byte after every run, and prints the medians: MB/s, CPU seconds (user + sys) per GB,
peak RSS, and how corvalc compares with the fastest and the leanest peer. It also prints the
lock-step ceiling of the machine (bench/pingpong). MB and GB are 10^6 and 10^9 bytes.

With --counts it also counts, for every client, what one block costs independently of the
machine's load: system calls (strace -c -f) and user-space instructions (valgrind's callgrind),
each from two transfers of different sizes, so that what a run costs once (start-up, the
request, the end) drops out of the difference and shows as the fixed part.

Standard library only. Every run goes through bench/measure (see there for why).
"""

import argparse
import csv
import datetime
import filecmp
import grp
import os
import pwd
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

MB = 1_000_000
GB = 1_000_000_000
RSS_TARGET_MB = 16.0
ALL_SERVERS = ["tftpd-hpa", "atftpd"]
ALL_DIRECTIONS = ["get", "put"]
ALL_BLKSIZES = [512, 1468, 8192, 65464]
ALL_CLIENTS = ["corvalc", "tftp-hpa", "atftp", "curl", "busybox"]
DEFAULT_SIZES = "1M,16M,100M"
SERVER_BINARIES = {"tftpd-hpa": "usr/sbin/in.tftpd", "atftpd": "usr/sbin/atftpd"}
SERVER_LIFETIME_S = 12 * 3600  # a cap in case this script dies without stopping them


def log(text):
    print(text, file=sys.stderr, flush=True)


# Clients: how each one is told the server, the names, the direction, the block size and binary
# (octet) mode. A client with a fixed block set can only take part in those cells.


class Client:
    def __init__(self, name, program, blksizes, get_argv, put_argv, version_argv):
        self.name = name
        self.program = program
        self.blksizes = blksizes  # None: any block size 8..65464
        self.get_argv = get_argv
        self.put_argv = put_argv
        self.version_argv = version_argv
        self.binary = None
        self.version = ""

    def can(self, blksize):
        return self.blksizes is None or blksize in self.blksizes

    def argv(self, direction, port, remote, local, blksize):
        make = self.get_argv if direction == "get" else self.put_argv
        return [self.binary] + make(port, remote, local, blksize)


def make_clients():
    host = "127.0.0.1"
    return {
        # corvalc [--get|--put] [--blksize N] server[:port] source [dest]; binary mode by default.
        "corvalc": Client(
            "corvalc", "corvalc", None,
            lambda port, remote, local, bs: ["--get", "--blksize", str(bs), f"{host}:{port}",
                                             remote, local],
            lambda port, remote, local, bs: ["--put", "--blksize", str(bs), f"{host}:{port}",
                                             local, remote],
            None),
        # No option support at all (no blksize, no tsize): plain 512-byte transfers only.
        "tftp-hpa": Client(
            "tftp-hpa", "tftp", {512},
            lambda port, remote, local, bs: ["-m", "binary", host, str(port), "-c", "get",
                                             remote, local],
            lambda port, remote, local, bs: ["-m", "binary", host, str(port), "-c", "put",
                                             local, remote],
            ["-V"]),
        # Octet by default; sends only the options it is given.
        "atftp": Client(
            "atftp", "atftp", None,
            lambda port, remote, local, bs: ["--option", f"blksize {bs}", "-g", "-r", remote,
                                             "-l", local, host, str(port)],
            lambda port, remote, local, bs: ["--option", f"blksize {bs}", "-p", "-r", remote,
                                             "-l", local, host, str(port)],
            ["--version"]),
        # tftp:// transfers are octet unless the URL says ";mode=netascii".
        "curl": Client(
            "curl", "curl", None,
            lambda port, remote, local, bs: ["-sS", "--tftp-blksize", str(bs), "-o", local,
                                             f"tftp://{host}:{port}/{remote}"],
            lambda port, remote, local, bs: ["-sS", "--tftp-blksize", str(bs), "-T", local,
                                             f"tftp://{host}:{port}/{remote}"],
            ["-V"]),
        # Octet only.
        "busybox": Client(
            "busybox", "busybox", None,
            lambda port, remote, local, bs: ["tftp", "-b", str(bs), "-g", "-r", remote, "-l",
                                             local, host, str(port)],
            lambda port, remote, local, bs: ["tftp", "-b", str(bs), "-p", "-r", remote, "-l",
                                             local, host, str(port)],
            []),
    }


def first_line(argv):
    try:
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return ""
    for line in (done.stdout + done.stderr).splitlines():
        if line.strip():
            return line.strip()
    return ""


def find_program(program, peer_root):
    if peer_root:
        for folder in ("usr/bin", "bin", "usr/sbin", "sbin"):
            path = os.path.join(peer_root, folder, program)
            if os.access(path, os.X_OK):
                return path
    return shutil.which(program)


def resolve_clients(names, args):
    clients = make_clients()
    chosen = []
    for name in names:
        client = clients[name]
        if name == "corvalc":
            if not args.corvalc or not os.access(args.corvalc, os.X_OK):
                log("corvalc is not built (this tree has no target corvalc yet): "
                    "running the peers only")
                continue
            client.binary = os.path.abspath(args.corvalc)
            client.version = "corvalc " + git_revision(args.root)
        else:
            client.binary = find_program(client.program, args.peer_root)
            if client.binary is None:
                log(f"{name}: no program {client.program} found (bench/peers installs it): "
                    "left out")
                continue
            client.version = first_line([client.binary] + client.version_argv)
            # Another package may provide a "tftp" of its own; only tftp-hpa's is meant.
            if name == "tftp-hpa" and "tftp-hpa" not in client.version:
                log(f"tftp-hpa: {client.binary} is not tftp-hpa's client "
                    f"({client.version!r}): left out")
                continue
        chosen.append(client)
    return chosen


def git_revision(root):
    try:
        done = subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"],
                              capture_output=True, text=True, timeout=10)
        revision = done.stdout.strip() if done.returncode == 0 else "unknown"
        dirty = subprocess.run(["git", "-C", root, "diff", "--quiet", "HEAD"],
                               capture_output=True, timeout=10).returncode != 0
        return revision + ("+changes" if dirty else "")
    except OSError:
        return "unknown"


# Servers: started in the foreground on 127.0.0.1 on a free port, in their own process group,
# as the test suite does (testsupport/ServerLauncher.cpp).


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def server_answers(port, within_s):
    request = b"\x00\x01corval-readiness-probe\x00octet\x00"
    until = time.monotonic() + within_s
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.settimeout(0.1)
        while time.monotonic() < until:
            probe.sendto(request, ("127.0.0.1", port))
            try:
                probe.recvfrom(1024)  # any answer, "file not found" too, shows it listens
                return True
            except socket.timeout:
                continue
    return False


def user_and_group():
    if os.geteuid() == 0:
        return "root", "root"
    user = pwd.getpwuid(os.geteuid()).pw_name
    group = "root" if os.getegid() == 0 else grp.getgrgid(os.getegid()).gr_name
    return user, group


def server_argv(kind, binary, root, port):
    user, group = user_and_group()
    argv = ["timeout", "-k", "5", str(SERVER_LIFETIME_S), binary]
    if kind == "tftpd-hpa":
        return argv + ["-L", "-a", f"127.0.0.1:{port}", "-s", root, "-c", "-p", "-u", user]
    return argv + ["--daemon", "--no-fork", "--user", f"{user}.{group}", "--port", str(port),
                   "--bind-address", "127.0.0.1", "--logfile", "-", root]


class Server:
    def __init__(self, kind, process, port, log_path):
        self.kind = kind
        self.process = process
        self.port = port
        self.log_path = log_path

    def stop(self):
        if self.process.poll() is not None:
            return
        # The whole group: tftpd-hpa's transfer processes are children of the server.
        os.killpg(self.process.pid, signal.SIGTERM)
        try:
            self.process.wait(0.5)
            return
        except subprocess.TimeoutExpired:
            pass
        os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait(5)


def start_server(kind, server_root, data_dir, log_path):
    binary = os.path.join(server_root, SERVER_BINARIES[kind])
    if not os.access(binary, os.X_OK):
        raise RuntimeError(f"{kind} is not unpacked at {binary}: run scripts/fetch-tftp-servers")
    last = ""
    for _ in range(5):
        port = free_udp_port()
        with open(log_path, "ab") as server_log:
            process = subprocess.Popen(server_argv(kind, binary, data_dir, port),
                                       stdin=subprocess.DEVNULL, stdout=server_log,
                                       stderr=subprocess.STDOUT, start_new_session=True)
        server = Server(kind, process, port, log_path)
        until = time.monotonic() + 10
        while time.monotonic() < until and process.poll() is None:
            if server_answers(port, 0.2):
                return server
        if process.poll() is None:
            server.stop()
            last = f"no answer on port {port} within 10 s"
        else:
            last = f"it ended at once on port {port}"  # most likely the port was taken meanwhile
    raise RuntimeError(f"{kind} did not start: {last}; see {log_path}")


class Run:
    def __init__(self, server, direction, blksize, size_label, size, client, round_no):
        self.server = server
        self.direction = direction
        self.blksize = blksize
        self.size_label = size_label
        self.size = size
        self.client = client
        self.round_no = round_no
        self.ok = False
        self.detail = ""
        self.wall_s = 0.0
        self.cpu_s = 0.0
        self.maxrss_kb = 0

    @property
    def mb_per_s(self):
        return self.size / self.wall_s / MB if self.wall_s > 0 else 0.0

    @property
    def cpu_s_per_gb(self):
        return self.cpu_s / self.size * GB

    @property
    def rss_mb(self):
        return self.maxrss_kb * 1024 / MB


def read_measure(path):
    with open(path) as result:
        fields = dict(item.split("=", 1) for item in result.read().split())
    return fields


def measure(args, argv, cwd, output_path, limit_s):
    """Runs argv under bench/measure; returns its fields and where argv's output begins in
    output_path."""
    result_path = os.path.join(args.work, "measure.txt")
    if os.path.exists(result_path):
        os.unlink(result_path)
    with open(output_path, "ab") as output:
        output.write(("\n$ " + " ".join(argv) + "\n").encode())
        output.flush()
        start = output.tell()
        launcher = subprocess.Popen([args.measure, "--limit", str(limit_s), "--out",
                                     result_path, "--"] + argv, cwd=cwd,
                                    stdin=subprocess.DEVNULL, stdout=output,
                                    stderr=subprocess.STDOUT)
        try:
            returncode = launcher.wait()
        except KeyboardInterrupt:
            # The launcher kills the client's process group on SIGTERM; killing the launcher
            # itself would leave the client running.
            launcher.send_signal(signal.SIGTERM)
            launcher.wait()
            raise
    if returncode == 130:
        raise KeyboardInterrupt
    if returncode != 0 or not os.path.exists(result_path):
        raise RuntimeError(f"bench/measure failed on {argv[0]} (see {output_path})")
    return read_measure(result_path), start


def same_file(path, expected, size, settle_s=2.0):
    """True when path holds the bytes of expected. A server may still be closing an uploaded
    file when the client has its last ACK: give the size a moment to settle first."""
    until = time.monotonic() + settle_s
    while True:
        present = os.path.exists(path)
        if present and os.path.getsize(path) == size:
            break
        if time.monotonic() >= until:
            return False, ("no file" if not present
                           else f"{os.path.getsize(path)} bytes, expected {size}")
        time.sleep(0.05)
    if not filecmp.cmp(path, expected, shallow=False):
        return False, "content differs"
    return True, ""


def log_tail(path, start, limit=160):
    try:
        with open(path, "rb") as output:
            output.seek(0, os.SEEK_END)
            output.seek(max(start, output.tell() - limit))
            text = output.read().decode(errors="replace")
    except OSError:
        return ""
    return " | ".join(line.strip() for line in text.splitlines() if line.strip())[-limit:]


def run_once(args, server, client, direction, blksize, size_label, size, round_no):
    run = Run(server.kind, direction, blksize, size_label, size, client.name, round_no)
    source = os.path.join(args.data, data_name(size_label))
    folder = os.path.join(args.work, "client-" + client.name)
    os.makedirs(folder, exist_ok=True)
    output_path = os.path.join(args.logs, f"{server.kind}-{client.name}.log")
    if direction == "get":
        result_path = os.path.join(folder, "got")
        argv = client.argv("get", server.port, data_name(size_label), "got", blksize)
    else:
        remote = f"put-{client.name}-{size_label}"
        result_path = os.path.join(args.data, remote)
        argv = client.argv("put", server.port, remote, source, blksize)
    if os.path.exists(result_path):
        os.unlink(result_path)

    limit_s = args.limit if args.limit else int(60 + 2 * size / MB)
    fields, output_start = measure(args, argv, folder, output_path, limit_s)
    run.wall_s = float(fields["wall_s"])
    run.cpu_s = float(fields["user_s"]) + float(fields["sys_s"])
    run.maxrss_kb = int(fields["maxrss_kb"])
    if fields["timed_out"] == "1":
        run.detail = f"no end within {limit_s} s"
    elif fields["signal"] != "0":
        run.detail = f"killed by signal {fields['signal']}"
    elif fields["exit"] != "0":
        run.detail = f"exit code {fields['exit']}"
    else:
        run.ok, run.detail = same_file(result_path, source, size)
    if not run.ok:
        tail = log_tail(output_path, output_start)
        run.detail += f" ({tail})" if tail else ""
    if os.path.exists(result_path):
        os.unlink(result_path)
    return run


class Median:
    def __init__(self, runs):
        self.runs = runs
        self.failed = [run for run in runs if not run.ok]
        self.ok = bool(runs) and not self.failed
        good = [run for run in runs if run.ok]
        self.mb_per_s = statistics.median(r.mb_per_s for r in good) if good else 0.0
        self.cpu_s_per_gb = statistics.median(r.cpu_s_per_gb for r in good) if good else 0.0
        self.rss_mb = statistics.median(r.rss_mb for r in good) if good else 0.0
        self.speed_ratio = None  # corvalc only: against the fastest peer of the cell
        self.cpu_ratio = None    # corvalc only: against the leanest peer of the cell
        self.fastest = ""
        self.leanest = ""


def cell_medians(runs_by_client):
    medians = {name: Median(runs) for name, runs in runs_by_client.items()}
    peers = {name: m for name, m in medians.items() if name != "corvalc" and m.ok}
    own = medians.get("corvalc")
    if own is not None and own.ok and peers:
        fastest = max(peers, key=lambda name: peers[name].mb_per_s)
        leanest = min(peers, key=lambda name: peers[name].cpu_s_per_gb)
        own.fastest, own.leanest = fastest, leanest
        own.speed_ratio = own.mb_per_s / peers[fastest].mb_per_s
        if peers[leanest].cpu_s_per_gb > 0:
            own.cpu_ratio = own.cpu_s_per_gb / peers[leanest].cpu_s_per_gb
    return medians


# Counts: per block and fixed, from two transfers of different sizes under strace and callgrind.

COUNT_SIZES = (("count-1M", MB), ("count-4M", 4 * MB))


class Counts:
    def __init__(self, client, server, direction, blksize):
        self.client = client
        self.server = server
        self.direction = direction
        self.blksize = blksize
        self.syscalls = {}  # name -> (per block, fixed)
        self.instructions = None  # (per block, fixed)
        self.detail = ""


def strace_counts(path):
    """The calls per system call of an `strace -c` summary."""
    calls = {}
    with open(path) as summary:
        for line in summary:
            fields = line.split()
            if len(fields) < 5 or not fields[0][0].isdigit() or fields[-1] == "total":
                continue
            try:
                calls[fields[-1]] = int(fields[3])
            except ValueError:
                continue
    return calls


def callgrind_total(path):
    with open(path) as out:
        for line in out:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    raise RuntimeError(f"no total in {path}")


def blocks_of(size, blksize):
    return size // blksize + 1  # the last block is the short one, possibly empty


def counted_run(args, server, client, direction, blksize, label, size, tool):
    """Runs one transfer under the tool; returns the tool's output file."""
    folder = os.path.join(args.work, "count-" + client.name)
    os.makedirs(folder, exist_ok=True)
    if direction == "get":
        result_path = os.path.join(folder, "got")
        argv = client.argv("get", server.port, label, "got", blksize)
    else:
        remote = f"put-count-{client.name}"
        result_path = os.path.join(args.data, remote)
        argv = client.argv("put", server.port, remote, os.path.join(args.data, label), blksize)
    if os.path.exists(result_path):
        os.unlink(result_path)
    out = os.path.join(folder, f"{tool}.out")
    if tool == "strace":
        wrapped = ["strace", "-f", "-c", "-o", out] + argv
    else:
        wrapped = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + argv
    done = subprocess.run(wrapped, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=args.limit or 600)
    if done.returncode != 0:
        raise RuntimeError(f"exit code {done.returncode}")
    ok, detail = same_file(result_path, os.path.join(args.data, label), size)
    if not ok:
        raise RuntimeError(detail)
    return out


def count_cell(args, server, client, direction, blksize):
    counts = Counts(client.name, server.kind, direction, blksize)
    (small_label, small), (large_label, large) = COUNT_SIZES
    blocks = blocks_of(large, blksize) - blocks_of(small, blksize)
    try:
        calls = [strace_counts(counted_run(args, server, client, direction, blksize, label, size,
                                           "strace")) for label, size in COUNT_SIZES]
        for name in set(calls[0]) | set(calls[1]):
            per_block = (calls[1].get(name, 0) - calls[0].get(name, 0)) / blocks
            fixed = calls[0].get(name, 0) - per_block * blocks_of(small, blksize)
            counts.syscalls[name] = (per_block, fixed)
        totals = [callgrind_total(counted_run(args, server, client, direction, blksize, label,
                                              size, "callgrind")) for label, size in COUNT_SIZES]
        per_block = (totals[1] - totals[0]) / blocks
        counts.instructions = (per_block, totals[0] - per_block * blocks_of(small, blksize))
    except (RuntimeError, OSError, subprocess.TimeoutExpired) as error:
        counts.detail = str(error)
    return counts


def print_counts(all_counts, rows):
    print()
    print(f"## Per block and fixed costs (strace -c -f and callgrind; {COUNT_SIZES[0][0]} against "
          f"{COUNT_SIZES[1][0]})")
    print()
    table = []
    for c in all_counts:
        if c.detail:
            table.append([c.server, c.direction, c.blksize, c.client, "FAILED: " + c.detail,
                          "", "", "", ""])
            continue
        per_block = {name: v[0] for name, v in c.syscalls.items() if abs(v[0]) >= 0.005}
        total = sum(v[0] for v in c.syscalls.values())
        fixed = sum(v[1] for v in c.syscalls.values())
        calls = ", ".join(f"{name} {value:.2f}" for name, value in
                          sorted(per_block.items(), key=lambda item: -item[1]))
        table.append([c.server, c.direction, c.blksize, c.client, f"{total:.2f}", calls,
                      f"{fixed:.0f}", f"{c.instructions[0]:.0f}", f"{c.instructions[1]:.0f}"])
        rows.append({"kind": "counts", "server": c.server, "direction": c.direction,
                     "blksize": c.blksize, "client": c.client,
                     "detail": f"syscalls/block {total:.3f} ({calls}); fixed syscalls "
                               f"{fixed:.0f}; instructions/block {c.instructions[0]:.0f}; "
                               f"fixed instructions {c.instructions[1]:.0f}"})
    print_table(["server", "dir", "blksize", "client", "syscalls/block", "by call",
                 "fixed syscalls", "instructions/block", "fixed instructions"],
                table, "lllrrlrrr")


def print_table(headers, rows, align):
    widths = [max(len(str(cell)) for cell in column) for column in zip(headers, *rows)]

    def line(cells):
        parts = []
        for cell, width, side in zip(cells, widths, align):
            parts.append(str(cell).rjust(width) if side == "r" else str(cell).ljust(width))
        return "| " + " | ".join(parts) + " |"

    print(line(headers))
    print("|" + "|".join(("-" * (w + 1) + ":") if a == "r" else ("-" * (w + 2))
                         for w, a in zip(widths, align)) + "|")
    for row in rows:
        print(line(row))


def data_name(size_label):
    return f"data-{size_label}"


def parse_size(text):
    units = {"K": 1000, "M": MB, "G": GB}
    text = text.strip().upper()
    scale = 1
    if text and text[-1] in units:
        scale = units[text[-1]]
        text = text[:-1]
    if not text.isdigit() or int(text) <= 0:
        raise argparse.ArgumentTypeError(f"bad size {text!r}")
    return int(text) * scale


def list_of(choices, convert=str):
    def parse(text):
        items = [convert(item.strip()) for item in text.split(",") if item.strip()]
        for item in items:
            if choices is not None and item not in choices:
                raise argparse.ArgumentTypeError(f"{item!r} is not one of {choices}")
        if not items:
            raise argparse.ArgumentTypeError("empty list")
        return items
    return parse


def blksize(text):
    value = int(text)
    if not 8 <= value <= 65464:
        raise argparse.ArgumentTypeError(f"block size {value} is outside 8..65464")
    return value


def machine_text():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = ""
    try:
        with open("/proc/meminfo") as meminfo:
            kb = int(meminfo.readline().split()[1])
            memory = f", {kb / 1024 / 1024:.0f} GiB RAM"
    except (OSError, ValueError, IndexError):
        pass
    system = ""
    try:
        with open("/etc/debian_version") as version:
            system = f", Debian {version.read().strip()}"
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} CPUs{memory}{system}, Linux {os.uname().release}"


def pingpong(args, blksizes):
    done = subprocess.run([args.pingpong, "--seconds", str(args.pingpong_seconds)]
                          + [str(b) for b in blksizes], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("bench/pingpong failed: " + done.stderr.strip())
    rows = []
    for line in done.stdout.splitlines():
        fields = dict(item.split("=", 1) for item in line.split())
        rows.append(fields)
    return rows


def make_data(folder, sizes):
    chunk = 1 << 20
    for label, size in sizes:
        path = os.path.join(folder, data_name(label))
        with open(path, "wb") as data:
            left = size
            while left > 0:
                piece = min(chunk, left)
                data.write(os.urandom(piece))
                left -= piece


def make_counted_data(folder):
    make_data(folder, [(label, size) for label, size in COUNT_SIZES])
    for label, _ in COUNT_SIZES:
        os.rename(os.path.join(folder, data_name(label)), os.path.join(folder, label))


def pick_workdir(requested, need):
    if requested:
        os.makedirs(requested, exist_ok=True)
        return tempfile.mkdtemp(prefix="corval-peers-", dir=requested)
    # Memory-backed when there is room, so that no disk takes part in the numbers.
    if os.path.isdir("/dev/shm") and shutil.disk_usage("/dev/shm").free > need:
        return tempfile.mkdtemp(prefix="corval-peers-", dir="/dev/shm")
    return tempfile.mkdtemp(prefix="corval-peers-")


def parse_args(argv):
    parser = argparse.ArgumentParser(
        prog="bench/peers",
        description="Measure corvalc against peer TFTP clients on loopback.",
        epilog="A quick run: bench/peers --sizes 1M --rounds 1")
    parser.add_argument("--sizes", type=list_of(None, str), default=DEFAULT_SIZES.split(","),
                        help=f"file sizes, K/M/G = 10^3/10^6/10^9 bytes (default {DEFAULT_SIZES})")
    parser.add_argument("--rounds", type=int, default=3, help="runs of each client per cell "
                        "(default 3)")
    parser.add_argument("--servers", type=list_of(ALL_SERVERS), default=ALL_SERVERS,
                        help="default " + ",".join(ALL_SERVERS))
    parser.add_argument("--directions", type=list_of(ALL_DIRECTIONS), default=ALL_DIRECTIONS,
                        help="default get,put")
    parser.add_argument("--blksizes", type=list_of(None, blksize), default=ALL_BLKSIZES,
                        help="default " + ",".join(map(str, ALL_BLKSIZES)))
    parser.add_argument("--clients", type=list_of(ALL_CLIENTS), default=ALL_CLIENTS,
                        help="default " + ",".join(ALL_CLIENTS))
    parser.add_argument("--pingpong-seconds", type=int, default=2,
                        help="duration of each ceiling measurement, 0 skips it (default 2)")
    parser.add_argument("--limit", type=int, default=0,
                        help="seconds a client run may take (default 60 + 2 per MB)")
    parser.add_argument("--results", help="folder of the CSV file (default bench/results)")
    parser.add_argument("--workdir", help="where the temporary folder goes (default /dev/shm "
                        "when it has room, else $TMPDIR)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--counts", action="store_true",
                        help="also count system calls and instructions per block (strace, "
                             "callgrind) for every client at --count-blksizes")
    parser.add_argument("--count-blksizes", type=list_of(None, blksize), default=[512],
                        help="block sizes of the counts (default 512)")
    # Given by bench/peers:
    parser.add_argument("--root", required=True, help=argparse.SUPPRESS)
    parser.add_argument("--build", required=True, help=argparse.SUPPRESS)
    parser.add_argument("--corvalc", help=argparse.SUPPRESS)
    parser.add_argument("--peer-root", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.rounds < 1:
        parser.error("--rounds must be at least 1")
    if args.pingpong_seconds < 0 or args.pingpong_seconds > 600:
        parser.error("--pingpong-seconds must be within 0..600")
    try:
        args.sizes = [(label, parse_size(label)) for label in args.sizes]
    except argparse.ArgumentTypeError as error:
        parser.error(str(error))
    return args


def main(argv):
    args = parse_args(argv)
    args.measure = os.path.join(args.build, "bench", "measure")
    args.pingpong = os.path.join(args.build, "bench", "pingpong")
    for helper in (args.measure, args.pingpong):
        if not os.access(helper, os.X_OK):
            log(f"bench/peers: {helper} is missing (bench/peers builds it)")
            return 1
    server_root = os.path.join(args.root, ".cache", "tftp-servers", "root")
    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    results = args.results or os.path.join(args.root, "bench", "results")
    os.makedirs(results, exist_ok=True)
    csv_path = os.path.join(results, f"peers-{stamp}.csv")

    clients = resolve_clients(args.clients, args)
    if not clients:
        log("bench/peers: no client to run")
        return 1
    servers_wanted = []
    for kind in args.servers:
        if kind == "tftpd-hpa" and os.geteuid() != 0:
            # It changes root into its folder and drops groups before each transfer.
            log("tftpd-hpa runs only as root: left out")
            continue
        servers_wanted.append(kind)
    if not servers_wanted:
        log("bench/peers: no server to run")
        return 1

    largest = max(size for _, size in args.sizes)
    need = sum(size for _, size in args.sizes) + 3 * largest + 64 * MB
    args.work = pick_workdir(args.workdir, need)
    args.data = os.path.join(args.work, "data")
    args.logs = os.path.join(args.work, "logs")
    os.makedirs(args.data)
    os.makedirs(args.logs)

    rows = []  # CSV rows
    machine = machine_text()
    rows.append({"kind": "machine", "detail": machine})
    print(f"# corvalc and peer TFTP clients on loopback, {stamp}")
    print(f"Machine: {machine}")
    print(f"Rounds: {args.rounds}; sizes: {', '.join(l for l, _ in args.sizes)}; "
          f"MB = 10^6 bytes; medians of the rounds")
    for client in clients:
        print(f"Client {client.name}: {client.binary} ({client.version})")
        rows.append({"kind": "client", "client": client.name,
                     "detail": f"{client.binary} ({client.version})"})

    servers = []

    def on_term(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_term)
    all_runs = []
    all_counts = []
    try:
        floor, _ = measure(args, ["/bin/true"], args.work, os.path.join(args.logs, "floor.log"),
                           10)
        floor_mb = int(floor["maxrss_kb"]) * 1024 / MB
        print(f"Peak RSS floor of the launcher (a run of /bin/true): {floor_mb:.1f} MB")
        rows.append({"kind": "floor", "client": "/bin/true", "peak_rss_mb": f"{floor_mb:.2f}"})

        if args.pingpong_seconds > 0:
            log("measuring the lock-step ceiling ...")
            ceiling = pingpong(args, args.blksizes)
            print()
            print("## Lock-step ceiling (UDP ping-pong: 4 + block size bytes out, 4 back, "
                  f"poll before each receive, {args.pingpong_seconds} s each)")
            print()
            table = []
            for fields in ceiling:
                table.append([fields["blksize"], f"{float(fields['round_trips_per_s']):.0f}",
                              f"{float(fields['payload_MB_per_s']):.1f}"])
                rows.append({"kind": "ceiling", "client": "pingpong",
                             "blksize": fields["blksize"],
                             "mb_per_s": fields["payload_MB_per_s"],
                             "detail": f"round trips/s {fields['round_trips_per_s']}, "
                                       f"resends {fields['resends']}"})
            print_table(["blksize", "round trips/s", "MB/s"], table, "rrr")

        log(f"making the test files in {args.data} ...")
        make_data(args.data, args.sizes)
        for kind in servers_wanted:
            servers.append(start_server(kind, server_root, args.data,
                                        os.path.join(args.logs, f"server-{kind}.log")))
            log(f"{kind} listens on 127.0.0.1:{servers[-1].port}")

        cells = []
        for server in servers:
            for direction in args.directions:
                for bs in args.blksizes:
                    for label, size in args.sizes:
                        able = [c for c in clients if c.can(bs)]
                        if not able:
                            continue
                        runs = {c.name: [] for c in able}
                        for round_no in range(1, args.rounds + 1):
                            for client in able:  # interleaved: A B C A B C ...
                                run = run_once(args, server, client, direction, bs, label,
                                               size, round_no)
                                runs[client.name].append(run)
                                all_runs.append(run)
                                state = f"{run.mb_per_s:.1f} MB/s" if run.ok else \
                                    "FAILED: " + run.detail
                                log(f"{server.kind} {direction} {bs} {label} round {round_no} "
                                    f"{client.name}: {state}")
                        cells.append(((server.kind, direction, bs, label, size),
                                      cell_medians(runs)))
        if args.counts:
            make_counted_data(args.data)
            for server in servers:
                for direction in args.directions:
                    for bs in args.count_blksizes:
                        for client in clients:
                            if not client.can(bs):
                                continue
                            log(f"counting {server.kind} {direction} {bs} {client.name} ...")
                            all_counts.append(count_cell(args, server, client, direction, bs))
    except KeyboardInterrupt:
        log("bench/peers: interrupted")
        return 130
    finally:
        for server in servers:
            server.stop()
        if args.keep:
            log(f"kept {args.work}")
        else:
            shutil.rmtree(args.work, ignore_errors=True)

    print()
    print(f"## Medians over {args.rounds} round(s)")
    print()
    table = []
    for (kind, direction, bs, label, size), medians in cells:
        for name, m in medians.items():
            if m.ok:
                speed = f"{m.mb_per_s:.1f}"
                cpu = f"{m.cpu_s_per_gb:.2f}"
                rss = f"{m.rss_mb:.1f}"
            else:
                speed, cpu, rss = f"FAILED {len(m.failed)}/{len(m.runs)}", "-", "-"
            vs_fast = f"{m.speed_ratio:.2f} ({m.fastest})" if m.speed_ratio is not None else ""
            vs_lean = f"{m.cpu_ratio:.2f} ({m.leanest})" if m.cpu_ratio is not None else ""
            table.append([kind, direction, bs, label, name, speed, cpu, rss, vs_fast, vs_lean])
            rows.append({"kind": "median", "server": kind, "direction": direction,
                         "blksize": bs, "size_bytes": size, "client": name,
                         "runs": len(m.runs), "ok": int(m.ok),
                         "detail": "; ".join(sorted({r.detail for r in m.failed})),
                         "mb_per_s": f"{m.mb_per_s:.3f}" if m.ok else "",
                         "cpu_s_per_gb": f"{m.cpu_s_per_gb:.4f}" if m.ok else "",
                         "peak_rss_mb": f"{m.rss_mb:.2f}" if m.ok else "",
                         "speed_vs_fastest_peer": f"{m.speed_ratio:.4f}"
                         if m.speed_ratio is not None else "",
                         "fastest_peer": m.fastest,
                         "cpu_vs_leanest_peer": f"{m.cpu_ratio:.4f}"
                         if m.cpu_ratio is not None else "",
                         "leanest_peer": m.leanest})
    print_table(["server", "dir", "blksize", "size", "client", "MB/s", "CPU s/GB", "peak RSS MB",
                 "corvalc / fastest peer", "CPU vs leanest peer"],
                table, "lllrlrrrll")

    unable = [f"{c.name} sends no blksize option (512 only)" for c in clients
              if c.blksizes is not None]
    if unable:
        print()
        print("Left out of cells: " + "; ".join(unable) + ".")

    if args.counts:
        print_counts(all_counts, rows)

    failures = [run for run in all_runs if not run.ok]
    if failures:
        print()
        print("## Failed runs")
        print()
        for run in failures:
            print(f"- {run.server} {run.direction} {run.blksize} {run.size_label} round "
                  f"{run.round_no} {run.client}: {run.detail}")

    print()
    own = [(cell, medians["corvalc"]) for cell, medians in cells if "corvalc" in medians]
    if not own:
        print("Targets: corvalc was not run, nothing to check.")
    else:
        total = len(own)
        fast = sum(1 for _, m in own if m.speed_ratio is not None and m.speed_ratio >= 1.0)
        lean = sum(1 for _, m in own if m.cpu_ratio is not None and m.cpu_ratio <= 1.0)
        small = sum(1 for _, m in own if m.ok and m.rss_mb < RSS_TARGET_MB)
        print(f"Targets: corvalc / fastest peer >= 1.0 in {fast} of {total} cells; "
              f"CPU per GB <= leanest peer in {lean} of {total}; "
              f"peak RSS < {RSS_TARGET_MB:.0f} MB in {small} of {total}.")

    for run in all_runs:
        rows.append({"kind": "run", "server": run.server, "direction": run.direction,
                     "blksize": run.blksize, "size_bytes": run.size, "client": run.client,
                     "round": run.round_no, "ok": int(run.ok), "detail": run.detail,
                     "mb_per_s": f"{run.mb_per_s:.3f}", "cpu_s_per_gb":
                     f"{run.cpu_s_per_gb:.4f}", "peak_rss_mb": f"{run.rss_mb:.2f}",
                     "wall_s": f"{run.wall_s:.6f}", "cpu_s": f"{run.cpu_s:.6f}"})
    columns = ["kind", "server", "direction", "blksize", "size_bytes", "client", "round", "runs",
               "ok", "mb_per_s", "cpu_s_per_gb", "peak_rss_mb", "wall_s", "cpu_s",
               "speed_vs_fastest_peer", "fastest_peer", "cpu_vs_leanest_peer", "leanest_peer",
               "detail"]
    with open(csv_path, "w", newline="") as out:
        writer = csv.DictWriter(out, fieldnames=columns)
        writer.writeheader()
        writer.writerows(rows)
    print()
    shown = os.path.relpath(csv_path, args.root)
    print(f"CSV: {csv_path if shown.startswith('..') else shown}")
    # A peer's failure is a finding about that peer; only corvalc's fail the benchmark.
    return 1 if any(run.client == "corvalc" for run in failures) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
