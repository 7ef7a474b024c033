#!/usr/bin/env python3
"""Re-derives the SILK codec's designed distributions from symbol counts.

derive.py TABLES_CPP STATS...

STATS are the outputs of symbol_stats (one per internal rate; the counts of
tables shared by several rates are added). For each
counted table the new probabilities are the counts plus a prior of one count
per symbol shaped by the table as it stands (so symbols never seen keep a
width), turned into a CDF that keeps what the format fixes: the six leading
values of the gain rows, the first width (2658) of the order-10 voiced NLSF
stage 0, every width at least 2 (lags, gains) and NLSF rates within 30..288
(1/32 bit). The NLSF rates are then set by the cost rule
round(-32 log2(width / 65536)). TABLES_CPP is rewritten in place.
"""
import math
import re
import sys

TOTAL = 65535


def parse_array(text, name):
    m = re.search(r"(const (?:uint16_t|int16_t) %s\[[^\]]*\](?:\[[^\]]*\])? = \{)(.*?)(\};)" % re.escape(name),
                  text, re.S)
    if not m:
        raise SystemExit("array %s not found" % name)
    values = [int(v) for v in re.findall(r"-?\d+", m.group(2))]
    return m, values


def write_array(text, m, values, per_line=12, rows=None):
    if rows:
        size = len(values) // rows
        body = "\n"
        for r in range(rows):
            row = values[r * size:(r + 1) * size]
            body += "    {\n" + format_values(row, per_line, "        ") + "\n    },\n"
    else:
        body = "\n" + format_values(values, per_line, "    ") + "\n"
    return text[:m.start()] + m.group(1) + body + m.group(3) + text[m.end():]


def format_values(values, per_line, indent):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append(indent + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


def widths_of(cdf):
    return [cdf[i + 1] - cdf[i] for i in range(len(cdf) - 1)]


def fit(weights, total, low, high):
    """Integer widths proportional to weights, each in low..high, summing to total."""
    n = len(weights)
    fixed = [None] * n
    for _ in range(50):
        free = [i for i in range(n) if fixed[i] is None]
        room = total - sum(w for w in fixed if w is not None)
        s = sum(weights[i] for i in free)
        changed = False
        for i in free:
            w = room * weights[i] / s
            if w < low:
                fixed[i] = low
                changed = True
            elif w > high:
                fixed[i] = high
                changed = True
        if not changed:
            break
    free = [i for i in range(n) if fixed[i] is None]
    room = total - sum(w for w in fixed if w is not None)
    s = sum(weights[i] for i in free)
    out = list(fixed)
    acc = 0.0
    given = 0
    for i in free:
        acc += room * weights[i] / s
        w = int(round(acc)) - given
        out[i] = w
        given += w
    # Rounding may leave a width outside its bounds by one: move the excess.
    for i in range(n):
        out[i] = max(low, min(high, out[i]))
    diff = total - sum(out)
    order = sorted(range(n), key=lambda i: -weights[i])
    k = 0
    while diff != 0:
        i = order[k % n]
        step = 1 if diff > 0 else -1
        if low <= out[i] + step <= high:
            out[i] += step
            diff -= step
        k += 1
    return out


def new_widths(old_cdf, counts, first_fixed, low, high):
    old = widths_of(old_cdf)
    n = len(old)
    total_counts = sum(counts)
    prior = [w / TOTAL * n for w in old]
    weights = [counts[i] + prior[i] for i in range(n)]
    head = old[:first_fixed]
    rest = fit(weights[first_fixed:], TOTAL - sum(head), low, high)
    return head + rest, total_counts


def cdf_of(widths):
    out = [0]
    for w in widths:
        out.append(out[-1] + w)
    assert out[-1] == TOTAL, out[-1]
    return out


def main():
    path = sys.argv[1]
    counts = {}
    for stats in sys.argv[2:]:
        for line in open(stats):
            parts = line.split()
            if parts:
                new = [int(v) for v in parts[1:]]
                old = counts.get(parts[0], [0] * len(new))
                counts[parts[0]] = [a + b for a, b in zip(old, new)]
    text = open(path).read()
    report = []

    # Gain rows: the six leading values (five widths) are fixed.
    m, values = parse_array(text, "silk_gain_cdf")
    rows = [values[:65], values[65:]]
    for r, name in enumerate(("gain_voiced", "gain_unvoiced")):
        if name in counts:
            w, n = new_widths(rows[r], counts[name], 5, 2, TOTAL)
            rows[r] = cdf_of(w)
            report.append("%s: %d frames" % (name, n))
    text = write_array(text, m, rows[0] + rows[1], 13, rows=2)

    for rate in ("nb", "mb", "wb", "swb"):
        name = "lag_" + rate
        if name not in counts:
            continue
        m, values = parse_array(text, "silk_lag_cdf_" + rate)
        w, n = new_widths(values, counts[name], 0, 2, TOTAL)
        text = write_array(text, m, cdf_of(w), 13)
        report.append("%s: %d voiced frames" % (name, n))

    lo_nlsf = math.ceil(65536 * 2 ** (-288.5 / 32))
    hi_nlsf = math.floor(65536 * 2 ** (-29.5 / 32))
    for band in ("nb", "wb"):
        for kind in ("voiced", "unvoiced"):
            for stage in range(10):
                name = "nlsf_%s_%s_%d" % (band, kind, stage)
                if name not in counts:
                    continue
                m, values = parse_array(text, "nlsf_%s_%s_cdf_%d" % (band, kind, stage))
                fixed = 1 if (band, kind, stage) == ("nb", "voiced", 0) else 0
                w, n = new_widths(values, counts[name], fixed, lo_nlsf, hi_nlsf)
                cdf = cdf_of(w)
                text = write_array(text, m, cdf, 12)
                m, _ = parse_array(text, "nlsf_%s_%s_rates_%d" % (band, kind, stage))
                rates = [int(round(-32 * math.log2(x / 65536))) for x in w]
                assert all(30 <= r <= 288 for r in rates), (name, rates)
                text = write_array(text, m, rates, 16)
                report.append("%s: %d frames" % (name, n))
    open(path, "w").write(text)
    print("\n".join(report))


if __name__ == "__main__":
    main()
