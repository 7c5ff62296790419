#!/usr/bin/env python3
"""Synthesises the sample disc's sound effects and writes them as WAV files.

    tools/make_sample_sounds.py OUT-DIR

OUT-DIR is disc-src/pods/WIISOUND.POD/sound/sfx; the disc builder turns each
WAV into a sample (".smp", at the console's 32000 Hz). The sounds are made at
the rates a sound designer would hand them over at (32, 44.1 and 48 kHz) so
that the builder's resampling serves every one:

  click.wav               a short tick (a decaying 2.4 kHz burst), 32 kHz
  button_highlight.wav    the menus' highlight: a soft 1.3 kHz blip, 44.1 kHz
  button_select.wav       the menus' select: two rising tones, 44.1 kHz
  chime.wav               a bell (inharmonic partials, a long decay), 44.1 kHz
  pose_chime.wav          a brighter two-note bell for the pose room, 48 kHz
  tone_1khz.wav           one second of a 1 kHz sine at half scale, 48 kHz,
                          looped over whole periods (an `smpl` loop)

The files are sources: they are committed and only remade by this script.
Only the standard library is used.
"""

import math
import os
import struct
import sys


def wav_bytes(rate, samples, loop=None):
    """16-bit mono PCM; loop = (first, last) sample frame of an smpl loop."""
    data = b"".join(struct.pack("<h", max(-32768, min(32767, int(round(s))))) for s in samples)
    chunks = [b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16)]
    if loop is not None:
        period = int(round(1e9 / rate))
        smpl = struct.pack("<9I", 0, 0, period, 60, 0, 0, 0, 1, 0)
        smpl += struct.pack("<6I", 0, 0, loop[0], loop[1], 0, 0)
        chunks.append(b"smpl" + struct.pack("<I", len(smpl)) + smpl)
    chunks.append(b"data" + struct.pack("<I", len(data)) + data)
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def envelope(i, rate, attack, decay):
    t = i / rate
    rise = min(1.0, t / attack) if attack > 0 else 1.0
    return rise * math.exp(-t / decay)


def click(rate=32000):
    n = int(0.025 * rate)
    return [12000 * envelope(i, rate, 0.0005, 0.004) * math.sin(2 * math.pi * 2400 * i / rate) for i in range(n)]


def blip(rate, frequencies, length, level):
    n = int(length * rate)
    out = []
    part = n // len(frequencies)
    for i in range(n):
        f = frequencies[min(i // part, len(frequencies) - 1)]
        local = i - (i // part) * part
        out.append(level * envelope(local, rate, 0.002, length / len(frequencies) / 3)
                   * math.sin(2 * math.pi * f * i / rate))
    return out


def bell(rate, fundamentals, length, level):
    # Partials of a struck bell, each decaying at its own pace.
    partials = [(1.0, 1.0, 1.0), (2.0, 0.55, 0.7), (2.76, 0.35, 0.5), (5.4, 0.18, 0.3), (8.93, 0.08, 0.2)]
    n = int(length * rate)
    out = [0.0] * n
    for k, f0 in enumerate(fundamentals):
        start = int(k * 0.18 * rate)
        for ratio, amp, decay in partials:
            f = f0 * ratio
            for i in range(start, n):
                j = i - start
                out[i] += level * amp * envelope(j, rate, 0.003, decay * length / 2) * math.sin(2 * math.pi * f * j / rate)
    peak = max(abs(s) for s in out) or 1.0
    return [s * level / peak for s in out]


def tone(rate=48000, frequency=1000, seconds=1.0, level=16384):
    n = int(seconds * rate)
    return [level * math.sin(2 * math.pi * frequency * i / rate) for i in range(n)]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    sounds = {
        "click.wav": (32000, click(), None),
        "button_highlight.wav": (44100, blip(44100, [1318.5], 0.06, 9000), None),
        "button_select.wav": (44100, blip(44100, [1046.5, 1568.0], 0.12, 11000), None),
        "chime.wav": (44100, bell(44100, [880.0], 1.6, 14000), None),
        "pose_chime.wav": (48000, bell(48000, [1046.5, 1318.5], 1.4, 14000), None),
        "tone_1khz.wav": (48000, tone(), (0, 47999)),
    }
    for name, (rate, samples, loop) in sorted(sounds.items()):
        with open(os.path.join(out, name), "wb") as f:
            f.write(wav_bytes(rate, samples, loop))


if __name__ == "__main__":
    main()
