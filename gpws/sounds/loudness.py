"""Programme loudness of a mono clip as broadcasters measure it (ITU-R BS.1770-4):
K-weighted mean square over 400 ms blocks, gated at -70 LUFS and 10 LU below the
ungated mean. It weighs frequencies as the ear does and leaves pauses out, so a
clip with a comma in it is not taken for a quieter one. Clips shorter than a block
are one block."""
import math


def _biquad(samples, b, a):
    b0, b1, b2 = b
    a1, a2 = a
    x1 = x2 = y1 = y2 = 0.0
    out = []
    for x in samples:
        y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, x, y1, y
        out.append(y)
    return out


def _k_weighting(rate):
    # The two stages of the K filter (high-frequency shelf, then the RLB high-pass),
    # from their analogue prototypes so that any sample rate gets the same curve;
    # at 48 kHz these give the coefficients printed in BS.1770.
    k = math.tan(math.pi * 1681.974450955533 / rate)
    q = 0.7071752369554196
    vh = 10 ** (3.999843853973347 / 20)
    vb = vh ** 0.4996667741545416
    a0 = 1 + k / q + k * k
    shelf = ((vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0), (
        2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0)
    k = math.tan(math.pi * 38.13547087602444 / rate)
    q = 0.5003270373238773
    a0 = 1 + k / q + k * k
    highpass = (1, -2, 1), (2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0)
    return shelf, highpass


def loudness(samples, rate):
    """Loudness in LUFS of samples (floats, full scale 1.0); -inf for silence."""
    shelf, highpass = _k_weighting(rate)
    weighted = _biquad(_biquad(samples, *shelf), *highpass)
    squares = [y * y for y in weighted]
    block, step = round(0.4 * rate), round(0.1 * rate)
    if len(squares) <= block:
        powers = [sum(squares) / max(len(squares), 1)]
    else:
        powers = [sum(squares[i:i + block]) / block for i in range(0, len(squares) - block + 1, step)]

    def lufs(p):
        return -0.691 + 10 * math.log10(p) if p > 0 else -math.inf

    gated = [p for p in powers if lufs(p) > -70]
    if not gated:
        return -math.inf
    relative = lufs(sum(gated) / len(gated)) - 10
    gated = [p for p in gated if lufs(p) > relative]
    return lufs(sum(gated) / len(gated))
