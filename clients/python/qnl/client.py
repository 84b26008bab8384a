"""The connection to a running qnl program's control socket.

One request goes out as one line and one reply line comes back; event lines
(WATCH, LINES) may arrive at any moment, also between a request and its reply,
so every line read is sorted: events wait in a queue for whoever iterates
them, the first other line is the reply.
"""

import collections
import decimal
import os
import re
import select
import socket
import subprocess
import time

MAX_LINE = 4096  # bytes of a request line, its LF not counted; the program refuses longer ones


class QnlError(Exception):
    """The program refused a request: `code` and `text` are those of its ERR line.
    The client's own codes: "closed" (the connection ended), "protocol" (a line
    it cannot read), "no-program" (the program could not name its socket)."""

    def __init__(self, code, text=""):
        self.code = code
        self.text = text
        super().__init__(f"{code} {text}".rstrip())


Event = collections.namedtuple("Event", "name value")
Event.__doc__ = """A change the program reported: a control's new value (WATCH), or
with name "LINE" a reply line of the device (LINES)."""

Control = collections.namedtuple("Control", "name kind minimum maximum value dimmed")
Control.__doc__ = "One control of the bound panels, as CONTROLS? lists it."


_INTEGER = re.compile(r"-?[0-9]+")
_DECIMAL = re.compile(r"-?[0-9]*\.[0-9]+|-?[0-9]+\.")


def parse_value(text):
    """A value as the program writes it: an int or float when it is a number
    as the program writes numbers (digits, a point, no exponent), else the
    text itself ("  12", "1_000" or "1e3" are texts)."""
    if _INTEGER.fullmatch(text):
        return int(text)
    if _DECIMAL.fullmatch(text):
        return float(text)
    return text


def format_value(value):
    """A value as a request carries it: numbers with the point and without an
    exponent whatever the locale, booleans as 1 and 0, texts as they are."""
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        if value != value or value in (float("inf"), float("-inf")):
            raise ValueError(f"not a finite number: {value!r}")
        if value == 0:
            return "0"
        # repr() is the shortest text that reads back as the same float.
        return format(decimal.Decimal(repr(value)).normalize(), "f")
    return str(value)


_ESCAPES = {"\\": "\\\\", " ": "\\s", "\t": "\\t", "\n": "\\n", "\r": "\\r"}
_UNESCAPES = {"\\": "\\", "s": " ", "t": "\t", "n": "\n", "r": "\r"}


def escape(text):
    """A value as one word of a line: backslash, space and control characters
    written as backslash sequences."""
    out = []
    for c in text:
        if c in _ESCAPES:
            out.append(_ESCAPES[c])
        elif ord(c) < 0x20 or ord(c) == 0x7F:
            out.append(f"\\x{ord(c):02X}")
        else:
            out.append(c)
    return "".join(out)


def unescape(word):
    """The value a word of a reply or event stands for."""
    if "\\" not in word:
        return word
    out = []
    i = 0
    while i < len(word):
        c = word[i]
        if c == "\\" and i + 1 < len(word):
            nxt = word[i + 1]
            if nxt in _UNESCAPES:
                out.append(_UNESCAPES[nxt])
                i += 2
                continue
            if nxt == "x" and _is_hex(word[i + 2:i + 4]):
                out.append(chr(int(word[i + 2:i + 4], 16)))
                i += 4
                continue
        out.append(c)
        i += 1
    return "".join(out)


def _is_hex(text):
    return len(text) == 2 and all(c in "0123456789abcdefABCDEF" for c in text)


def default_path(config=None, program=None):
    """The socket of the program that runs on `config` (the default
    configuration when None), as that program itself computes it.

    QNL_CONTROL_PATH names a socket outright; otherwise `qnl --control-path`
    is asked (the program QNL_PROGRAM names, else `qnl` on the PATH).
    """
    if config is None and os.environ.get("QNL_CONTROL_PATH"):
        return os.environ["QNL_CONTROL_PATH"]
    program = program or os.environ.get("QNL_PROGRAM") or "qnl"
    command = [program, "--control-path"]
    if config is not None:
        command += ["--config", os.fspath(config)]
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=30, check=False)
    except OSError as error:
        raise QnlError("no-program", f"cannot run {program}: {error.strerror}") from None
    except subprocess.TimeoutExpired:
        raise QnlError("no-program", f"{program} --control-path did not answer") from None
    path = done.stdout.strip().splitlines()
    if done.returncode != 0 or not path:
        reason = done.stderr.strip() or f"exit status {done.returncode}"
        raise QnlError("no-program", f"{' '.join(command)}: {reason}")
    return path[0]


def _check_word(what, text):
    if not text or any(c.isspace() for c in text):
        raise ValueError(f"{what} must be one word: {text!r}")


class Qnl:
    """A script's connection to the running program.

        with Qnl() as q:
            q.set("P_F_INW_0", 40)
            print(q.get("D_D_OUT_1"))

    `path` is the socket (default: the one of the program on `config`, see
    default_path); `timeout` bounds the wait for each reply in seconds (a
    reply that does not come in time ends the connection).
    """

    def __init__(self, path=None, *, config=None, program=None, timeout=10.0):
        self.path = os.fspath(path) if path is not None else default_path(config, program)
        self.timeout = timeout
        self._events = collections.deque()
        self._buffer = b""
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            self._sock.settimeout(timeout)
            self._sock.connect(self.path)
        except (FileNotFoundError, ConnectionRefusedError) as error:
            self._sock.close()
            raise type(error)(error.errno, f"no qnl program listens on {self.path} (start it "
                              "with --listen or Options -> Allow Scripts)") from None
        except OSError:
            self._sock.close()
            raise

    # -- the connection -----------------------------------------------------

    def close(self):
        if self._sock is not None:
            self._sock.close()
            self._sock = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def fileno(self):
        """The socket's descriptor, for select() in a script's own loop."""
        return self._sock.fileno()

    def _send(self, line):
        data = line.encode("utf-8") + b"\n"
        if b"\n" in data[:-1] or b"\r" in data or b"\0" in data:
            raise ValueError("a request is one line without CR or NUL")
        if len(data) - 1 > MAX_LINE:
            raise ValueError(f"a request is at most {MAX_LINE} bytes")
        if self._sock is None:
            raise QnlError("closed", "the connection is closed")
        self._sock.sendall(data)

    def _read_line(self, deadline):
        """The next line, or None when the deadline passes first."""
        while True:
            end = self._buffer.find(b"\n")
            if end >= 0:
                line, self._buffer = self._buffer[:end], self._buffer[end + 1:]
                return line.decode("utf-8", errors="replace")
            if self._sock is None:
                raise QnlError("closed", "the connection is closed")
            left = None if deadline is None else deadline - time.monotonic()
            if left is not None and left <= 0:
                return None
            ready, _, _ = select.select([self._sock], [], [], left)
            if not ready:
                return None
            chunk = self._sock.recv(65536)
            if not chunk:
                self.close()
                raise QnlError("closed", "the program closed the connection")
            self._buffer += chunk

    def _next(self, deadline):
        """The next line that is not an event (events go to the queue)."""
        while True:
            line = self._read_line(deadline)
            if line is None:
                # A reply that comes later would be taken for the next request's.
                self.close()
                raise TimeoutError("no reply from the program in time; the connection is closed")
            if line.startswith("EVENT "):
                self._event(line[6:])
                continue
            if line.startswith("ERR"):
                code, _, text = line[4:].partition(" ")
                raise QnlError(code, text)
            return line

    def _event(self, body):
        name, _, word = body.partition(" ")
        value = unescape(word)
        self._events.append(Event(name, value if name == "LINE" else parse_value(value)))

    def request(self, line):
        """Sends one request line and returns the text after its reply's OK
        (as the program wrote it, escapes and all); an ERR reply raises QnlError."""
        self._send(line)
        return self._ok(self._next(self._deadline()))

    @staticmethod
    def _ok(reply):
        if reply != "OK" and not reply.startswith("OK "):
            raise QnlError("protocol", f"unexpected reply: {reply!r}")
        return reply[3:]

    def _deadline(self, timeout=None):
        timeout = self.timeout if timeout is None else timeout
        return None if timeout is None else time.monotonic() + timeout

    # -- requests -------------------------------------------------------------

    def status(self):
        """The program's state: a dict with connected (bool), port, product,
        code (int, -1 before the device told it), panel and firmware."""
        fields = _fields(self.request("STATUS?"))
        if "connected" in fields:
            fields["connected"] = fields["connected"] == "1"
        if "code" in fields:
            fields["code"] = int(fields["code"]) if fields["code"].lstrip("-").isdigit() else -1
        return fields

    def controls(self):
        """Every control of the bound panels that the operator sees, as a list
        of Control (minimum and maximum None where the kind has no range)."""
        self._send("CONTROLS?")
        deadline = self._deadline()
        self._ok(self._next(deadline))
        controls = []
        while True:
            line = self._next(deadline)
            if line == "END":
                return controls
            if not line.startswith("CONTROL "):
                raise QnlError("protocol", f"unexpected control line: {line!r}")
            f = _fields(line[8:])
            text = f.get("kind") in _TEXT_KINDS

            def number(key):
                return parse_value(f[key]) if f.get(key) else None

            controls.append(Control(f.get("name", ""), f.get("kind", ""), number("min"),
                                    number("max"),
                                    f.get("value", "") if text else parse_value(f.get("value", "")),
                                    f.get("dimmed") == "1"))

    def get(self, name):
        """The value of control `name`: a number when it reads as one, else its
        text (get_text gives the text always)."""
        return parse_value(self.get_text(name))

    def get_text(self, name):
        """The value of control `name` as the program writes it."""
        _check_word("a control name", name)
        return unescape(self.request(f"GET {name}"))

    def set(self, name, value, wait=True):
        """Sets control `name` as the operator's commit does (range checked, the
        panel's callbacks run, the command line queued). With wait, returns once
        the line is written to the device (QnlError "timeout" after 2 s)."""
        _check_word("a control name", name)
        line = f"SET {name} {escape(format_value(value))}"
        self.request(line + " WAIT" if wait else line)

    def press(self, name):
        """Presses a command button, or flips a switch, check box or toggle button."""
        _check_word("a control name", name)
        self.request(f"PRESS {name}")

    def watch(self, *names, timeout=None):
        """Reports changes of the named controls (from the device, the operator
        or a script): an iterator of Event(name, value).

        With a timeout (seconds) the iteration ends after that long without an
        event; without one it waits for the next event as long as it takes.
        Names add to those watched before; unwatch() takes them away. Changes
        faster than the script reads may come as one event with the latest value.
        """
        if not names:
            raise ValueError("watch() needs at least one control name")
        for name in names:
            _check_word("a control name", name)
        self.request("WATCH " + " ".join(names))
        return self.events(timeout)

    def unwatch(self, *names):
        """No more events for these names (for any name when none is given)."""
        for name in names:
            _check_word("a control name", name)
        self.request(" ".join(("UNWATCH",) + names))

    def lines(self, letters, timeout=None):
        """Reports the device's reply lines that start with one of `letters`
        as Event("LINE", line), an iterator as watch() gives; lines(None)
        stops them. The letters replace those asked for before."""
        if not letters:
            self.request("LINES OFF")
            return iter(())
        _check_word("the letters", letters)
        self.request(f"LINES {letters}")
        return self.events(timeout)

    def events(self, timeout=None):
        """The events as they come (see watch)."""
        while True:
            try:
                yield self.next_event(timeout)
            except TimeoutError:
                return

    def next_event(self, timeout=None):
        """The next event; TimeoutError when none comes within `timeout` seconds."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while not self._events:
            line = self._read_line(deadline)
            if line is None:
                raise TimeoutError("no event from the program")
            if line.startswith("EVENT "):
                self._event(line[6:])
            elif line.startswith("ERR"):
                # The program says why it ends this connection (overflow, closing).
                code, _, text = line[4:].partition(" ")
                raise QnlError(code, text)
            else:
                raise QnlError("protocol", f"unexpected line: {line!r}")
        return self._events.popleft()

    def log_start(self, file_name=None):
        """Starts the data log in the program's data folder (a plain file name,
        or the program's own when None) and returns the file's whole path."""
        if file_name is None:
            return unescape(self.request("LOG START"))
        if not file_name:
            raise ValueError("an empty file name")
        return unescape(self.request(f"LOG START {escape(file_name)}"))

    def log_stop(self):
        self.request("LOG STOP")

    def dark(self):
        """Sends the device its closing lines (every LED dark); the program stays open."""
        self.request("DARK")

    def quit(self):
        """Ends the program as File -> Exit does."""
        self.request("QUIT")
        self.close()


_TEXT_KINDS = ("string", "text_box", "text_message")


def _fields(text):
    """The `key=value` words of a reply, their values unescaped."""
    fields = {}
    for word in text.split(" "):
        key, eq, value = word.partition("=")
        if eq:
            fields[key] = unescape(value)
    return fields
