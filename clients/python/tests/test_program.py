"""The client against the built program: `qnl --listen` on the simulator, as
a script in a lab drives it. QNL_BIN_DIR names the build's bin folder (ctest
sets it); without it the suite looks for build/bin in the source tree."""

import csv
import ctypes
import importlib.util
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import pytest

from qnl import Qnl

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
BIN_DIR = os.environ.get("QNL_BIN_DIR") or os.path.join(SOURCE_DIR, "build", "bin")

if "QNL_BIN_DIR" not in os.environ and not os.path.exists(os.path.join(BIN_DIR, "qnl")):
    pytest.skip("no built program (build/bin/qnl); ctest runs this suite with QNL_BIN_DIR",
                allow_module_level=True)


def wait_for(condition, seconds=10.0):
    end = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() >= end:
            return value
        time.sleep(0.02)


def _end_with_parent():
    """In the child: gone with the test run, even one that is killed, so no
    program or simulator is left behind."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Lab:
    """A private home and runtime folder, the simulator on a pseudo-terminal
    recording what it receives, and the program listening on it."""

    def __init__(self):
        self.sim = self.program = None
        self.root = tempfile.mkdtemp(prefix="qnlpy")
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "run")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.link = os.path.join(self.root, "ttySIM")
        self.received = os.path.join(self.root, "received.txt")
        self.config = os.path.join(self.root, "QNL_Config.ini")
        with open(self.config, "w") as f:
            f.write("[Section]\nKey=KORVALIS.uir\nMenu=DEFAULTMENU.UIR\nCOM_Port=9\n"
                    "[PRODUCT_NAME]\n1=QNL-Multi\n"
                    f"[PORTS]\nCOM9={self.link}\n")
        self.env = {"HOME": self.home, "XDG_RUNTIME_DIR": self.runtime,
                    "QT_QPA_PLATFORM": "offscreen", "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
        self.sim = subprocess.Popen(
            [os.path.join(BIN_DIR, "qnl-devsim"), "--link", self.link, "--profile", "korvalis",
             "--record", self.received], stdout=subprocess.DEVNULL, preexec_fn=_end_with_parent)
        assert wait_for(lambda: os.path.exists(self.link), 5), "the simulator did not start"
        self.exe = os.path.join(BIN_DIR, "qnl")
        with open(os.path.join(self.root, "program.err"), "w") as err:
            self.program = subprocess.Popen(
                [self.exe, "--config", self.config, "--listen"], env=self.env,
                stdout=subprocess.DEVNULL, stderr=err, preexec_fn=_end_with_parent)
        # The program names its socket, for this configuration and this user's runtime folder.
        done = subprocess.run([self.exe, "--control-path", "--config", self.config], env=self.env,
                              capture_output=True, text=True, timeout=30)
        assert done.returncode == 0, done.stderr
        self.path = done.stdout.strip()

    def connect(self, timeout=5.0):
        """A client once the program listens and the device is identified."""
        def attempt():
            try:
                q = Qnl(self.path, timeout=timeout)
            except OSError:
                return None
            status = q.status()
            if status["connected"] and status["code"] != -1:  # identified whole
                return q
            q.close()
            return None
        q = wait_for(attempt, 15)
        assert q, f"the program did not listen on {self.path}: {self.errors()}"
        return q

    def received_lines(self):
        """What the device received, without the time stamps."""
        try:
            with open(self.received, errors="replace") as f:
                # The record writes a CR that ended a line as "\r".
                return [l.rstrip("\n").split("\t", 1)[-1].removesuffix("\\r") for l in f]
        except FileNotFoundError:
            return []

    def errors(self):
        with open(os.path.join(self.root, "program.err"), errors="replace") as f:
            return f.read()

    def close(self):
        for process in (self.program, self.sim):
            if process and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.root, ignore_errors=True)


@pytest.fixture(scope="module")
def lab():
    lab = Lab()
    yield lab
    lab.close()


@pytest.fixture
def q(lab):
    client = lab.connect()
    yield client
    client.close()


def device_lines(lab, prefix):
    return [l for l in lab.received_lines() if l.startswith(prefix)]


def led_on(q):
    if q.get("1_P_F_INW") == 0:
        q.press("1_P_F_INW")
    assert wait_for(lambda: q.get("1_P_F_INW") == 1, 5)


def test_a_script_sets_the_power_and_the_device_receives_its_line(lab, q):
    status = q.status()
    assert status["connected"] is True
    assert (status["panel"].upper(), status["code"], status["product"]) == \
        ("KORVALIS.UIR", 1, "QNL-Multi")
    assert status["port"] and status["firmware"] == "106"
    names = {c.name: c for c in q.controls()}
    assert (names["P_F_INW"].kind, names["P_F_INW"].minimum, names["P_F_INW"].maximum) == \
        ("slide", 0, 100)
    assert "D_D_OUT_1" in names

    led_on(q)
    q.set("P_F_INW", 40)  # WAIT: the line is on the wire when set() returns
    assert wait_for(lambda: "P:1638" in device_lines(lab, "P:"), 2), device_lines(lab, "P:")
    assert q.get("P_F_INW") == 40


def test_watch_sees_the_sensor_follow_the_power(lab, q):
    led_on(q)
    q.set("P_F_INW", 0)
    dark = q.get("D_D_OUT_1")
    events = q.watch("D_D_OUT_1", timeout=5)
    q.set("P_F_INW", 100)
    # Full power on the simulated head reads thousands of counts above the dark offset.
    lit = next((e.value for e in events if e.value > dark + 2000), None)
    assert lit is not None, f"no reading above {dark} + 2000"
    q.unwatch()
    q.set("P_F_INW", 0)


@pytest.mark.parametrize("line, code", [
    (b"SET NO_SUCH_CONTROL 1", "unknown"),
    (b"SET P_F_INW 150", "range"),
    (b"SET P_F_INW -1", "range"),
    (b"SET P_F_INW 4" + b"0" * 4990, "toolong"),
    (b"SET P_F_INW \xff\xfe\x00\x01", "encoding"),
])
def test_a_refused_request_changes_nothing(lab, q, line, code):
    led_on(q)
    sent = len(device_lines(lab, "P:"))
    q.set("P_F_INW", 20)
    assert wait_for(lambda: len(device_lines(lab, "P:")) > sent, 2)
    before = len(device_lines(lab, "P:"))
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as raw:
        raw.settimeout(5)
        raw.connect(lab.path)
        raw.sendall(line + b"\nGET P_F_INW\n")
        replies = b""
        while replies.count(b"\n") < 2:
            chunk = raw.recv(4096)
            assert chunk, f"the program closed the connection; got {replies!r}"
            replies += chunk
    refusal, value = replies.decode().splitlines()[:2]
    assert refusal.startswith(f"ERR {code} "), refusal
    # The connection goes on, and the control and the device are as they were.
    assert value == "OK 20"
    time.sleep(0.2)
    assert len(device_lines(lab, "P:")) == before


def test_the_client_finds_the_socket_by_asking_the_program(lab, monkeypatch):
    assert lab.path == os.path.join(lab.runtime, "qnl", os.path.basename(lab.path))
    monkeypatch.setenv("XDG_RUNTIME_DIR", lab.runtime)
    monkeypatch.setenv("HOME", lab.home)
    monkeypatch.delenv("QNL_CONTROL_PATH", raising=False)
    with Qnl(config=lab.config, program=lab.exe) as q:
        assert q.path == lab.path
        assert q.status()["connected"] is True


def test_the_one_line_command_and_the_ramp_example(lab, q, tmp_path, capsys):
    # In this process: the shell's way of running them is the client suite's to show.
    from qnl.__main__ import main
    assert main(["--socket", lab.path, "set", "P_F_INW", "12.5"]) == 0
    assert q.get("P_F_INW") == 12.5
    assert main(["--socket", lab.path, "set", "P_F_INW", "12,5"]) == 1
    assert capsys.readouterr().err.startswith("qnl: range: ")

    client = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    spec = importlib.util.spec_from_file_location("ramp", os.path.join(client, "examples",
                                                                        "ramp.py"))
    ramp = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(ramp)
    out = tmp_path / "ramp.csv"
    assert ramp.main(["--socket", lab.path, "--led", "P_F_INW", "--button", "1_P_F_INW",
                      "--from", "0", "--to", "20", "--step", "10", "--settle", "0",
                      str(out)]) == 0, capsys.readouterr().err
    rows = list(csv.reader(out.open()))
    assert [r[1] for r in rows[1:]] == ["0", "10", "20"]
    assert all(r[2].isdigit() for r in rows[1:])
    assert wait_for(lambda: device_lines(lab, "P:")[-1] == "P:819", 2)
