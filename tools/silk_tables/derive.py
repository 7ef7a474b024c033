#!/usr/bin/env python3
"""Re-derives the SILK codec's designed tables from our encoder's statistics.

derive.py TABLES_CPP [--vectors VECTORS] STATS...

STATS are the outputs of symbol_stats (one per internal rate; the counts of
tables shared by several rates are added). VECTORS is the output of
train_nlsf and train_ltp: the trained NLSF codebook vectors, written in place
of the old ones together with the CDFs of their populations (counts in STATS
for the same codebook, if any, then replace those CDFs), and the trained LTP
codebooks (their code lengths are fixed).

For each counted table the new probabilities are the counts plus a prior of
one count per symbol shaped by the table as it stands (so symbols never seen
keep a width), turned into a CDF that keeps what the format fixes: the six
leading values of the gain rows, the first width (2658) of the order-10
voiced NLSF stage 0, pulse-count rows 0 and 9, the level-0 split tables of
totals 1..3, every width at least 2 (lags, gains, pulses, splits) and NLSF
rates within 30..288 (1/32 bit). The NLSF rates are then set by the cost rule
round(-32 log2(width / 65536)), the pulse-count bit costs of rows 1..8 by
round(-64 log2(width / 65536)). TABLES_CPP is rewritten in place.

The whole run is described in README in this folder.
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
            if size <= per_line:
                body += "    {" + ", ".join(str(v) for v in row) + "},\n"
            else:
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
    args = sys.argv[2:]
    vectors = None
    if args[:1] == ["--vectors"]:
        vectors = args[1]
        args = args[2:]
    counts = {}
    for stats in args:
        for line in open(stats):
            parts = line.split()
            if parts:
                new = [int(v) for v in parts[1:]]
                old = counts.get(parts[0], [0] * len(new))
                counts[parts[0]] = [a + b for a, b in zip(old, new)]
    text = open(path).read()
    report = []

    lo_nlsf = math.ceil(65536 * 2 ** (-288.5 / 32))
    hi_nlsf = math.floor(65536 * 2 ** (-29.5 / 32))
    if vectors:
        for line in open(vectors):
            parts = line.split()
            if not parts:
                continue
            name, values = parts[0], [int(v) for v in parts[1:]]
            if name.startswith("silk_ltp_codebook_"):
                m, old = parse_array(text, name)
                assert len(old) == len(values) and values[:5] == old[:5], name  # the first vector is fixed
                body = "\n" + "".join("    {%s},\n" % ", ".join(str(v) for v in values[i:i + 5])
                                      for i in range(0, len(values), 5))
                text = text[:m.start()] + m.group(1) + body + m.group(3) + text[m.end():]
            elif "_vectors_" in name:
                m, old = parse_array(text, name)
                assert len(old) == len(values), name
                order = 10 if name.startswith("nlsf_nb") else 16
                text = write_array(text, m, values, order)
            else:
                m, old = parse_array(text, name)
                assert len(old) == len(values) and values[0] == 0 and values[-1] == TOTAL, name
                # The populations' widths, refitted within the rate limits.
                weights = widths_of(values)
                head = widths_of(old)[:1] if name == "nlsf_nb_voiced_cdf_0" else []
                w = head + fit(weights[len(head):], TOTAL - sum(head), lo_nlsf, hi_nlsf)
                text = write_array(text, m, cdf_of(w), 12)
                m, _ = parse_array(text, name.replace("_cdf_", "_rates_"))
                rates = [int(round(-32 * math.log2(x / 65536))) for x in w]
                assert all(30 <= r <= 288 for r in rates), (name, rates)
                text = write_array(text, m, rates, 16)
            report.append("%s: trained" % name)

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
    # Pulse-count rows 1..8 (rows 0 and 9 are fixed) and their bit costs.
    m, values = parse_array(text, "silk_pulse_count_cdf")
    rows = [values[r * 21:(r + 1) * 21] for r in range(10)]
    mb, bits = parse_array(text, "silk_pulse_count_bits_q6")
    bit_rows = [bits[r * 20:(r + 1) * 20] for r in range(9)]
    for r in range(1, 9):
        name = "pulse_count_%d" % r
        if name in counts:
            w, n = new_widths(rows[r], counts[name], 0, 2, TOTAL)
            rows[r] = cdf_of(w)
            bit_rows[r] = [int(round(-64 * math.log2(x / 65536))) for x in w]
            report.append("%s: %d blocks" % (name, n))
    text = write_array(text, m, sum(rows, []), 21, rows=10)
    mb, _ = parse_array(text, "silk_pulse_count_bits_q6")
    text = write_array(text, mb, sum(bit_rows, []), 20, rows=9)

    # Split tables of the shell coder, by level and total.
    for level, top in ((0, 6), (1, 8), (2, 12), (3, 18)):
        m, values = parse_array(text, "silk_shell_split_cdf_%d" % level)
        for total in range(1, top + 1):
            if level == 0 and total <= 3:
                continue
            name = "shell_%d_%d" % (level, total)
            if name not in counts:
                continue
            o = (total - 1) * (total + 4) // 2
            old = values[o:o + total + 2]
            w, n = new_widths(old, counts[name], 0, 2, TOTAL)
            values[o:o + total + 2] = cdf_of(w)
            report.append("%s: %d nodes" % (name, n))
        text = write_array(text, m, values, 13)

    open(path, "w").write(text)
    print("\n".join(report))


if __name__ == "__main__":
    main()
