#!/usr/bin/env python3
"""The soak's checks over a finished run's folder (scripts/soak calls it; it
can be run again on an older folder):

    scripts/soak_check.py build/soak/<time> korvalis dinamic
"""
import csv, os, sys

out, runs = sys.argv[1], sys.argv[2:]

def unescape(text):
    b, i = bytearray(), 0
    while i < len(text):
        c = text[i]
        if c == '\\' and i + 1 < len(text):
            n = text[i + 1]
            if n == 'x':
                b.append(int(text[i + 2:i + 4], 16)); i += 4; continue
            b.append({'r': 13, 'n': 10, 't': 9, '\\': 92}[n]); i += 2; continue
        b.append(ord(c)); i += 1
    return bytes(x & 0x7F for x in b).decode('ascii')

def field(line, k):
    start = 6 * k + 1
    if start >= len(line): return ''
    return line[start:start + 5] if start + 5 < len(line) else line[start:]

failed = False
def check(ok, what):
    global failed
    print(('  ok    ' if ok else '  FAIL  ') + what)
    failed |= not ok

for name in runs:
    d = os.path.join(out, name)
    print(f'--- {name}')
    status = open(os.path.join(d, 'exit_status')).read().strip()
    check(status == '0', f'the program ended with status {status} (0: closed by its operator)')
    left = open(os.path.join(d, 'threads_left.txt')).read().split('\n') \
        if os.path.exists(os.path.join(d, 'threads_left.txt')) else ['(no record)']
    left = [t for t in left if t]
    check(not left, f'threads left after the end: {len(left)} {left[:4]}')
    hangups = [float(x) for x in open(os.path.join(d, 'hangups.txt')).read().split()]
    def in_hangup(t):
        return any(h - 2.0 <= t <= h + 12.0 for h in hangups)

    samples = list(csv.DictReader(open(os.path.join(d, 'samples.csv'))))
    rows = [r for r in samples if float(r['time']) >= 60 and int(r['rss_kb']) > 0]
    if rows:
        # The level, not one sample: the Qt front end hands free pages back
        # every 30 s, so between two of those a sample lands anywhere in a
        # swing of about a megabyte. The lowest sample of the first 30 s after
        # minute 1 is set against the lowest of the last 30 s.
        rss = lambda r: int(r['rss_kb'])
        t0, t1 = float(rows[0]['time']), float(rows[-1]['time'])
        first = min(rss(r) for r in rows if float(r['time']) < t0 + 30)
        last = min(rss(r) for r in rows if float(r['time']) > t1 - 30)
        growth = last - first
        peak = max(rss(r) for r in rows)
        check(growth < 1024, f'resident memory from minute 1 to the end: {first} -> {last} kB '
              f'({growth:+d} kB; single samples {rows[0]["rss_kb"]} -> {rows[-1]["rss_kb"]} kB, '
              f'peak {peak} kB)')
        steady = [r for r in rows if not in_hangup(float(r['time']))]
        pooled = lambda r: int(r.get('pooled') or 0)
        counts = [int(r['fds']) - pooled(r) for r in steady]
        # A file the program reads (a dialog's definition, say) is open for
        # a moment: a count that differs from the samples on both sides of
        # it, 5 s apart, is set aside and shown; any count that lasts is not.
        brief = [(steady[i]['time'], counts[i]) for i in range(1, len(counts) - 1)
                 if counts[i] != counts[i - 1] and counts[i] != counts[i + 1]
                 and counts[i - 1] == counts[i + 1]]
        fds = sorted(set(c for i, c in enumerate(counts)
                         if (steady[i]['time'], c) not in brief))
        check(len(fds) == 1, f'open descriptors outside hang-ups from minute 1 '
              f'(Qt\'s pooled threads aside): {fds}'
              + (f'; open for less than a sample: {brief}' if brief else ''))
        threads = sorted(set(int(r['threads']) - pooled(r) for r in steady))
        print(f'        threads while running: {threads}, '
              f'Qt\'s pooled threads: {sorted(set(pooled(r) for r in steady))}')
    else:
        check(False, 'no samples after the first minute')

    log = os.path.join(d, 'soak_log.csv')
    if name != 'korvalis':
        continue
    sent = []
    for raw in open(os.path.join(d, 'sent.txt'), encoding='ascii', errors='replace'):
        t, _, text = raw.rstrip('\n').partition('\t')
        line = unescape(text)
        if line.startswith('D'):
            sent.append((float(t), f'{field(line, 1)},{field(line, 2)},{field(line, 0)}'))
    logged = []
    if os.path.exists(log):
        for raw in open(log, 'rb').read().decode('ascii', 'replace').split('\r\n'):
            parts = raw.split(',')
            if len(parts) == 5:
                logged.append(','.join(parts[2:]))
    check(len(logged) > 0, f'data lines logged: {len(logged)} of {len(sent)} sent')
    if not logged:
        continue
    pos, lost, lost_in_hangups, stray = None, [], 0, []
    for entry in logged:
        start = 0 if pos is None else pos + 1
        j = next((k for k in range(start, len(sent)) if sent[k][1] == entry), None)
        if j is None:
            stray.append(entry)
            continue
        if pos is not None:
            for k in range(pos + 1, j):
                if in_hangup(sent[k][0]): lost_in_hangups += 1
                else: lost.append(sent[k])
        pos = j
    end = sent[-1][0] - 3.0  # the closing program stops taking lines
    tail = [s for s in sent[pos + 1:] if s[0] < end and not in_hangup(s[0])]
    check(not stray, f'logged lines not sent, doubled or out of order: {len(stray)} {stray[:3]}')
    check(not lost and not tail,
          f'sent while logging, outside hang-ups, missing from the log: {len(lost)} + {len(tail)} '
          f'at the end {[round(t, 1) for t, _ in (lost + tail)[:5]]} '
          f'({lost_in_hangups} lost around {len(hangups)} hang-ups)')
    rate = len(sent) / max(1.0, sent[-1][0] - sent[0][0])
    print(f'        {rate:.1f} data lines a second')
sys.exit(1 if failed else 0)
