"""A stand-in for the program's control socket: a real Unix socket speaking
the protocol over a small table of controls, noting every request it gets.
Tests script the odd cases (an event before a reply, a dropped connection)
through its hooks."""

import os
import shutil
import socket
import tempfile
import threading

from qnl import escape, unescape


class FakeProgram:
    def __init__(self):
        # Short: a socket's path has room for about a hundred bytes.
        self.folder = tempfile.mkdtemp(prefix="qnlfake")
        self.path = os.path.join(self.folder, "control.sock")
        self.requests = []
        self.controls = {
            # name: [kind, minimum, maximum, value, dimmed]
            "P_F_INW_0": ["slide", 0, 100, "0", False],
            "1_P_F_INW_0": ["toggle", 0, 1, "0", False],
            "D_D_OUT_1": ["numeric", 0, 65535, "512", False],
            "D_S_OUT": ["string", "", "", "P0 ok\\", False],
            "G_D_INQ_1": ["ring", 1, 16, "4", True],
        }
        self.before_reply = []  # lines sent ahead of the next reply
        self.unanswered = set()  # requests that get no reply at all
        self.lock = threading.Lock()
        self.clients = []
        self.watched = {}
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(8)
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def close(self):
        self.listener.close()
        with self.lock:
            for c in self.clients:
                try:
                    c.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                c.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def send_all(self, line):
        """A line to every client, as an event from the device would go."""
        with self.lock:
            for c in self.clients:
                c.sendall(line.encode() + b"\n")

    def drop_all(self, last_line=None):
        with self.lock:
            for c in self.clients:
                if last_line:
                    c.sendall(last_line.encode() + b"\n")
                c.shutdown(socket.SHUT_RDWR)

    def change(self, name, value):
        """The device changes a control: watchers get its event."""
        self.controls[name][3] = value
        with self.lock:
            for c in self.clients:
                if name in self.watched.get(c, ()):
                    c.sendall(f"EVENT {name} {value}\n".encode())

    def _accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.clients.append(conn)
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        buffer = b""
        while True:
            try:
                chunk = conn.recv(65536)
            except OSError:
                return
            if not chunk:
                return
            buffer += chunk
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                text = line.decode()
                self.requests.append(text)
                if text in self.unanswered:
                    continue
                reply = self._answer(conn, text)
                with self.lock:
                    out = "".join(l + "\n" for l in self.before_reply) + reply + "\n"
                    self.before_reply.clear()
                    try:
                        conn.sendall(out.encode())
                    except OSError:
                        return

    def _answer(self, conn, text):
        words = text.split(" ")
        verb, args = words[0], words[1:]
        if verb == "STATUS?":
            return ("OK connected=1 port=/dev/pts/7 product=QNL\\sMulti code=4 "
                    "panel=KORVALIS.uir firmware=106")
        if verb == "CONTROLS?":
            rows = [f"CONTROL name={n} kind={k} min={lo} max={hi} value={escape(v)} dimmed={int(d)}"
                    for n, (k, lo, hi, v, d) in self.controls.items()]
            return "\n".join([f"OK {len(rows)}"] + rows + ["END"])
        if verb in ("GET", "SET", "PRESS") and (not args or args[0] not in self.controls):
            return f"ERR unknown no control named {args[0] if args else ''}"
        if verb == "GET":
            return "OK " + escape(self.controls[args[0]][3])
        if verb == "SET":
            kind, lo, hi, _, dimmed = self.controls[args[0]]
            if dimmed:
                return f"ERR dimmed {args[0]} is dimmed"
            if kind == "string":
                self.controls[args[0]][3] = unescape(args[1])
                return "OK"
            try:
                number = float(args[1])
            except (IndexError, ValueError):
                return "ERR range not a number"
            if not lo <= number <= hi:
                return f"ERR range {args[1]} is outside {lo}..{hi}"
            self.controls[args[0]][3] = args[1]
            return "OK"
        if verb == "PRESS":
            entry = self.controls[args[0]]
            entry[3] = "0" if entry[3] == "1" else "1"
            return "OK"
        if verb == "WATCH":
            self.watched[conn] = set(args)
            return "OK"
        if verb == "UNWATCH":
            self.watched.pop(conn, None)
            return "OK"
        if verb == "LOG" and args[:1] == ["START"]:
            return "OK /data/" + (args[1] if len(args) > 1 else "script.csv")
        if verb in ("LINES", "LOG", "DARK", "QUIT"):
            return "OK"
        return f"ERR syntax unknown request {verb}"
