"""Scripts drive a running qnl program through its local control socket.

    from qnl import Qnl
    with Qnl() as q:
        q.set("P_F_INW_0", 40)
        for event in q.watch("D_D_OUT_1", timeout=5):
            print(event.name, event.value)

The program accepts scripts once started with --listen or with Options ->
Allow Scripts; `python3 -m qnl --help` lists the one-line commands.
"""

from qnl.client import (MAX_LINE, Control, Event, Qnl, QnlError, default_path, escape,
                        format_value, parse_value, unescape)

__all__ = ["Qnl", "QnlError", "Event", "Control", "default_path", "escape", "unescape",
           "format_value", "parse_value", "MAX_LINE"]
__version__ = "1.0.0.0"
