"""One-line use of the running program from a shell:

    python3 -m qnl status
    python3 -m qnl set P_F_INW_0 4.5
    python3 -m qnl watch D_D_OUT_1 --count 3
"""

import argparse
import sys

from qnl.client import Qnl, QnlError, default_path, escape


def _parser():
    parser = argparse.ArgumentParser(
        prog="python3 -m qnl",
        description="Drive the running qnl program through its control socket "
                    "(the program must run with --listen or Options -> Allow Scripts).")
    parser.add_argument("--socket", metavar="PATH",
                        help="the control socket (default: the one `qnl --control-path` names)")
    parser.add_argument("--config", metavar="FILE",
                        help="the configuration the program runs on, when not the default")
    parser.add_argument("--timeout", type=float, default=10.0, metavar="SECONDS",
                        help="how long to wait for a reply (default 10)")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    commands.add_parser("path", help="print the control socket's path")
    commands.add_parser("status", help="the connection, product and firmware")
    commands.add_parser("controls", help="every control: name kind minimum maximum value dimmed")
    get = commands.add_parser("get", help="a control's value")
    get.add_argument("name")
    set_ = commands.add_parser("set", help="set a control as the operator does")
    set_.add_argument("name")
    set_.add_argument("value")
    set_.add_argument("--no-wait", action="store_true",
                      help="return once queued, not once the line is on the wire")
    press = commands.add_parser("press", help="press a button or flip a toggle")
    press.add_argument("name")
    for name, what in (("watch", "print the named controls' changes"),
                       ("lines", "print the device's reply lines starting with LETTERS")):
        sub = commands.add_parser(name, help=what)
        if name == "watch":
            sub.add_argument("names", nargs="+", metavar="NAME")
        else:
            sub.add_argument("letters")
        sub.add_argument("--count", type=int, metavar="N", help="stop after N events")
        sub.add_argument("--for", dest="seconds", type=float, metavar="SECONDS",
                         help="stop after SECONDS without an event")
    log = commands.add_parser("log", help="start or stop the data log")
    log.add_argument("action", choices=["start", "stop"])
    log.add_argument("file", nargs="?", help="a file name in the program's data folder")
    commands.add_parser("dark", help="send the closing lines; the program stays open")
    commands.add_parser("quit", help="end the program")
    return parser


def _print_events(events, count):
    shown = 0
    for event in events:
        print(event.value if event.name == "LINE" else f"{event.name} {event.value}", flush=True)
        shown += 1
        if count is not None and shown >= count:
            return


def run(args):
    if args.command == "path":
        print(args.socket or default_path(args.config))
        return
    with Qnl(args.socket, config=args.config, timeout=args.timeout) as q:
        if args.command == "status":
            for key, value in q.status().items():
                print(f"{key}: {int(value) if isinstance(value, bool) else value}")
        elif args.command == "controls":
            # One line a control; a value is written as one word, as the protocol writes it.
            for c in q.controls():
                print(c.name, c.kind, "-" if c.minimum is None else c.minimum,
                      "-" if c.maximum is None else c.maximum, escape(str(c.value)) or '""',
                      int(c.dimmed))
        elif args.command == "get":
            print(q.get(args.name))
        elif args.command == "set":
            q.set(args.name, args.value, wait=not args.no_wait)
        elif args.command == "press":
            q.press(args.name)
        elif args.command == "watch":
            _print_events(q.watch(*args.names, timeout=args.seconds), args.count)
        elif args.command == "lines":
            _print_events(q.lines(args.letters, timeout=args.seconds), args.count)
        elif args.command == "log":
            if args.action == "start":
                q.log_start(args.file)
            else:
                q.log_stop()
        elif args.command == "dark":
            q.dark()
        elif args.command == "quit":
            q.quit()


def main(argv=None):
    args = _parser().parse_args(argv)
    try:
        run(args)
    except QnlError as error:
        print(f"qnl: {error.code}: {error.text}" if error.text else f"qnl: {error.code}",
              file=sys.stderr)
        return 1
    except (OSError, TimeoutError) as error:
        print(f"qnl: {error.strerror or error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
