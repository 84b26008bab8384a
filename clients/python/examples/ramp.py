"""Ramps one LED's power in steps, reads the light sensor after each step and
writes the readings to a CSV file.

    python3 ramp.py --led P_F_INW_0 --from 0 --to 100 --step 10 --settle 0.5 ramp.csv

The program must run with --listen (or Options -> Allow Scripts) on a panel
with the LED's power control and a sensor reading (the stabilised
controller's "Light Sensor" is D_D_OUT_1). The LED is left at the last power
of the ramp; --dark at the end sends the closing lines instead.
"""

import argparse
import csv
import sys
import time

from qnl import Qnl, QnlError, format_value


def ramp(q, led, sensor, start, stop, step, settle):
    """Yields (power, reading) for each power from start to stop."""
    count = int(round((stop - start) / step)) + 1
    for i in range(count):
        power = round(start + i * step, 6)
        # WAIT: the device has the line before the settling time starts.
        q.set(led, power, wait=True)
        time.sleep(settle)
        yield power, q.get(sensor)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("csv", help="the CSV file to write")
    parser.add_argument("--led", default="P_F_INW_0", help="the power control (default P_F_INW_0)")
    parser.add_argument("--button", help="an LED on/off button to press on first, if it is off")
    parser.add_argument("--sensor", default="D_D_OUT_1", help="the reading (default D_D_OUT_1)")
    parser.add_argument("--from", dest="start", type=float, default=0.0)
    parser.add_argument("--to", dest="stop", type=float, default=100.0)
    parser.add_argument("--step", type=float, default=10.0)
    parser.add_argument("--settle", type=float, default=1.0,
                        help="seconds between setting a power and reading (default 1)")
    parser.add_argument("--socket", help="the control socket (default: the program's own)")
    parser.add_argument("--dark", action="store_true", help="darken the LEDs at the end")
    args = parser.parse_args(argv)
    if args.step <= 0 or args.stop < args.start:
        parser.error("--step must be above 0 and --to not below --from")

    try:
        with Qnl(args.socket) as q, open(args.csv, "w", newline="") as out:
            if args.button and q.get(args.button) == 0:
                q.press(args.button)
            table = csv.writer(out)
            table.writerow(["time_s", args.led, args.sensor])
            began = time.monotonic()
            for power, reading in ramp(q, args.led, args.sensor, args.start, args.stop,
                                       args.step, args.settle):
                table.writerow([f"{time.monotonic() - began:.3f}", format_value(power), reading])
                out.flush()
                print(f"{args.led}={format_value(power)} {args.sensor}={reading}", flush=True)
            if args.dark:
                q.dark()
    except QnlError as error:
        print(f"ramp: the program refused: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"ramp: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
