"""The client against a stand-in program socket: what goes on the wire, how
replies, refusals and events come back."""

import base64
import csv
import hashlib
import os
import re
import stat
import subprocess
import sys
import time
import zipfile

import pytest

import qnl
import qnl_build
from qnl import Control, Event, Qnl, QnlError

CLIENT_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_DIR = os.path.dirname(os.path.dirname(CLIENT_DIR))


def wait_for(condition, seconds=5.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.01)
    return condition()


@pytest.mark.parametrize("value, text", [
    (4.5, "4.5"), (40, "40"), (-3, "-3"), (True, "1"), (False, "0"),
    (1e-7, "0.0000001"), (1e20, "100000000000000000000"), (0.1 + 0.2, "0.30000000000000004"),
    (40.0, "40"), (-0.0, "0"), ("ON", "ON"), ("", ""),
    ("a b\\c\t\r\n\x01\x7f\u00b5m", "a\\sb\\\\c\\t\\r\\n\\x01\\x7Fµm"),
])
def test_set_writes_the_value_as_one_word_with_the_point_and_no_exponent(fake, value, text):
    with Qnl(fake.path) as q:
        fake.controls["X"] = ["string", "", "", "", False]
        q.set("X", value, wait=False)
    assert fake.requests == [f"SET X {text}"]
    if isinstance(value, str):
        assert fake.controls["X"][3] == value


@pytest.mark.parametrize("text, value", [
    ("12", 12), ("-3", -3), ("4.5", 4.5), ("-0.25", -0.25), ("0", 0),
    ("  12", "  12"), ("1_000", "1_000"), ("1e3", "1e3"), ("nan", "nan"), ("inf", "inf"),
    ("12,5", "12,5"), ("", ""), ("D 2047", "D 2047"), ("+5", "+5"),
])
def test_values_read_as_numbers_only_when_written_as_the_program_writes_numbers(text, value):
    parsed = qnl.parse_value(text)
    assert (parsed, type(parsed)) == (value, type(value))


def test_escaped_words_read_back_as_they_were_written():
    for text in ["", "plain", "a b", "\\s", "\\", "tab\there", "\x00\x1f\x7f", "µ €"]:
        assert qnl.unescape(qnl.escape(text)) == text
        assert " " not in qnl.escape(text) and "\n" not in qnl.escape(text)
    # A backslash the program would not write stands for itself.
    assert qnl.unescape("a\\q\\x4") == "a\\q\\x4"


def test_set_waits_by_default_and_get_reads_numbers_and_texts(fake):
    with Qnl(fake.path) as q:
        q.set("P_F_INW_0", 4.5)
        assert fake.requests == ["SET P_F_INW_0 4.5 WAIT"]
        assert q.get("P_F_INW_0") == 4.5
        assert q.get("D_D_OUT_1") == 512
        assert q.get("D_S_OUT") == "P0 ok\\"
        q.set("D_S_OUT", "12")
        assert q.get("D_S_OUT") == 12 and q.get_text("D_S_OUT") == "12"
        q.press("1_P_F_INW_0")
        assert q.get("1_P_F_INW_0") == 1


@pytest.mark.parametrize("call, code, text", [
    (lambda q: q.get("NOPE"), "unknown", "no control named NOPE"),
    (lambda q: q.set("P_F_INW_0", 101), "range", "101 is outside 0..100"),
    (lambda q: q.set("G_D_INQ_1", 2), "dimmed", "G_D_INQ_1 is dimmed"),
])
def test_a_refusal_raises_its_code_and_text_and_the_connection_goes_on(fake, call, code, text):
    with Qnl(fake.path) as q:
        with pytest.raises(QnlError) as refused:
            call(q)
        assert (refused.value.code, refused.value.text) == (code, text)
        assert q.get("P_F_INW_0") == 0


@pytest.mark.parametrize("name", ["", "TWO WORDS", "A\nGET B"])
def test_a_name_that_is_not_one_word_never_reaches_the_program(fake, name):
    with Qnl(fake.path) as q:
        for call in (q.get, q.press, q.watch, lambda n: q.set(n, 1)):
            with pytest.raises(ValueError):
                call(name)
        # A line the program would refuse as too long is not sent either.
        with pytest.raises(ValueError):
            q.set("D_S_OUT", "x" * (qnl.MAX_LINE - len("SET D_S_OUT ") + 1), wait=False)
        q.set("D_S_OUT", "x" * (qnl.MAX_LINE - len("SET D_S_OUT ")), wait=False)
        q.get("D_D_OUT_1")
    assert [r[:12] for r in fake.requests] == ["SET D_S_OUT ", "GET D_D_OUT_"]
    assert len(fake.requests[0]) == qnl.MAX_LINE


def test_events_before_a_reply_wait_for_the_watcher_in_order(fake):
    with Qnl(fake.path) as q:
        events = q.watch("D_D_OUT_1", timeout=0.2)
        assert fake.requests[-1] == "WATCH D_D_OUT_1"
        fake.before_reply += ["EVENT D_D_OUT_1 600", "EVENT LINE D\\s2047,\\s\\s600"]
        assert q.get("P_F_INW_0") == 0
        fake.change("D_D_OUT_1", "601.5")
        assert list(events) == [Event("D_D_OUT_1", 600), Event("LINE", "D 2047,  600"),
                                Event("D_D_OUT_1", 601.5)]
        # Nothing more within the timeout: the iteration has ended, next_event says so.
        with pytest.raises(TimeoutError):
            q.next_event(0.05)
        q.unwatch()
        fake.change("D_D_OUT_1", "700")
        assert list(q.events(0.1)) == []


def test_lines_asks_for_letters_and_none_stops_them(fake):
    with Qnl(fake.path) as q:
        q.lines("DP")
        q.lines(None)
    assert fake.requests == ["LINES DP", "LINES OFF"]


def test_a_dropped_connection_ends_the_wait_with_the_programs_reason(fake):
    with Qnl(fake.path) as q:
        events = q.watch("D_D_OUT_1")
        assert wait_for(lambda: fake.clients)
        fake.drop_all("ERR overflow the script fell behind")
        with pytest.raises(QnlError) as dropped:
            next(events)
        assert dropped.value.code == "overflow"
        with pytest.raises(QnlError) as closed:
            q.next_event(1)
        assert closed.value.code == "closed"


def test_controls_and_status_are_read_whole(fake):
    with Qnl(fake.path) as q:
        controls = q.controls()
        status = q.status()
        assert q.get("D_D_OUT_1") == 512  # the END line was taken, nothing left over
    assert controls[0] == Control("P_F_INW_0", "slide", 0, 100, 0, False)
    assert Control("G_D_INQ_1", "ring", 1, 16, 4, True) in controls
    assert Control("D_S_OUT", "string", None, None, "P0 ok\\", False) in controls
    assert len(controls) == 5
    assert status == {"connected": True, "port": "/dev/pts/7", "product": "QNL Multi", "code": 4,
                      "panel": "KORVALIS.uir", "firmware": "106"}


def test_a_program_that_does_not_answer_in_time_loses_the_connection(fake):
    fake.unanswered.add("GET D_D_OUT_1")
    with Qnl(fake.path, timeout=0.2) as q:
        with pytest.raises(TimeoutError):
            q.get("D_D_OUT_1")
        # Its reply, were it to come now, must not pass for the next request's.
        with pytest.raises(QnlError) as closed:
            q.get("P_F_INW_0")
        assert closed.value.code == "closed"


def test_without_a_path_the_program_names_its_socket(fake, tmp_path, monkeypatch):
    program = tmp_path / "qnl"
    program.write_text("#!/bin/sh\n"
                       f"echo \"$@\" > {tmp_path}/args\n"
                       f"[ \"$1\" = --control-path ] && echo {fake.path}\n")
    program.chmod(stat.S_IRWXU)
    monkeypatch.delenv("QNL_CONTROL_PATH", raising=False)
    monkeypatch.setenv("QNL_PROGRAM", str(program))
    with Qnl() as q:
        assert q.path == fake.path
        q.get("D_D_OUT_1")
    assert (tmp_path / "args").read_text() == "--control-path\n"
    assert qnl.default_path(config="/x/my.ini") == fake.path
    assert (tmp_path / "args").read_text() == "--control-path --config /x/my.ini\n"

    program.write_text("#!/bin/sh\necho 'unknown option' >&2\nexit 2\n")
    with pytest.raises(QnlError) as refused:
        Qnl()
    assert refused.value.code == "no-program" and "unknown option" in refused.value.text


def test_no_program_listening_says_how_to_start_one(tmp_path):
    with pytest.raises(FileNotFoundError, match="--listen"):
        Qnl(str(tmp_path / "none.sock"))


def run_module(args):
    env = dict(os.environ, PYTHONPATH=CLIENT_DIR)
    return subprocess.run([sys.executable, "-m", "qnl", *args], capture_output=True, text=True,
                          env=env, timeout=30)


def test_the_one_line_commands(fake, capsys):
    from qnl.__main__ import main

    def run(*args):
        code = main(["--socket", fake.path, *args])
        out, err = capsys.readouterr()
        return code, out, err

    # As a shell runs it, once; the rest in this process.
    done = run_module(["--socket", fake.path, "set", "P_F_INW_0", "4.5"])
    assert done.returncode == 0, done.stderr
    assert fake.requests[-1] == "SET P_F_INW_0 4.5 WAIT"
    assert run("set", "P_F_INW_0", "5", "--no-wait")[0] == 0
    assert fake.requests[-1] == "SET P_F_INW_0 5"
    assert run("get", "P_F_INW_0") == (0, "5\n", "")
    assert run("get", "NOPE") == (1, "", "qnl: unknown: no control named NOPE\n")
    assert "connected: 1\nport: /dev/pts/7\nproduct: QNL Multi\n" in run("status")[1]
    assert run("controls")[1].splitlines()[:4] == [
        "P_F_INW_0 slide 0 100 5 0", "1_P_F_INW_0 toggle 0 1 0 0",
        "D_D_OUT_1 numeric 0 65535 512 0",
        "D_S_OUT string - - P0\\sok\\\\ 0"]
    fake.before_reply += ["EVENT D_D_OUT_1 1", "EVENT D_D_OUT_1 2", "EVENT D_D_OUT_1 3"]
    assert run("watch", "D_D_OUT_1", "--count", "2") == (0, "D_D_OUT_1 1\nD_D_OUT_1 2\n", "")
    code, _, err = run("--socket", fake.path + ".gone", "status")
    assert code == 1 and "--listen" in err


def test_the_ramp_example_writes_one_row_per_step(fake, tmp_path):
    out = tmp_path / "ramp.csv"
    env = dict(os.environ, PYTHONPATH=CLIENT_DIR)
    done = subprocess.run(
        [sys.executable, os.path.join(CLIENT_DIR, "examples", "ramp.py"), "--socket", fake.path,
         "--button", "1_P_F_INW_0", "--from", "0", "--to", "100", "--step", "25",
         "--settle", "0", str(out)], capture_output=True, text=True, env=env, timeout=30)
    assert done.returncode == 0, done.stderr
    rows = list(csv.reader(out.open()))
    assert rows[0] == ["time_s", "P_F_INW_0", "D_D_OUT_1"]
    assert [r[1] for r in rows[1:]] == ["0", "25", "50", "75", "100"]
    assert all(r[2] == "512" for r in rows[1:])
    assert fake.requests[:2] == ["GET 1_P_F_INW_0", "PRESS 1_P_F_INW_0"]
    assert "SET P_F_INW_0 75 WAIT" in fake.requests


def test_the_client_carries_the_programs_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
        version = re.search(r"project\(qnl VERSION ([0-9.]+)", f.read()).group(1)
    with open(os.path.join(CLIENT_DIR, "pyproject.toml")) as f:
        assert f'version = "{version}"' in f.read()
    assert qnl.__version__ == version


def test_the_wheel_pip_installs_holds_the_client_and_its_record(tmp_path):
    assert qnl_build.get_requires_for_build_wheel() == []
    wheel = tmp_path / qnl_build.build_wheel(str(tmp_path))
    assert wheel.name == f"qnl-{qnl.__version__}-py3-none-any.whl"
    assert sorted(os.listdir(tmp_path)) == [wheel.name]  # nothing written elsewhere
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        info = f"qnl-{qnl.__version__}.dist-info"
        assert {"qnl/__init__.py", "qnl/__main__.py", "qnl/client.py", f"{info}/METADATA",
                f"{info}/WHEEL", f"{info}/RECORD"} <= set(names)
        assert f"Version: {qnl.__version__}\n" in archive.read(f"{info}/METADATA").decode()
        # Every file's hash and size as pip checks them.
        for row in archive.read(f"{info}/RECORD").decode().splitlines():
            path, digest, size = row.split(",")
            if path.endswith("RECORD"):
                continue
            data = archive.read(path)
            expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
            assert (digest, int(size)) == ("sha256=" + expected.decode(), len(data)), path
    # The wheel runs as it is.
    done = subprocess.run([sys.executable, "-c", "import qnl.client; print(qnl.client.__file__)"],
                          capture_output=True, text=True, cwd=str(tmp_path), timeout=30,
                          env=dict(os.environ, PYTHONPATH=str(wheel)))
    assert done.stdout.startswith(str(wheel)), done.stderr
