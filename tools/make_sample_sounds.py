#!/usr/bin/env python3
"""Synthesises the sample disc's sound effects and writes them as WAV files.

    tools/make_sample_sounds.py SFX-DIR [MUSIC-DIR]

SFX-DIR is disc-src/pods/WIISOUND.POD/sound/sfx, MUSIC-DIR
disc-src/pods/WIIMUSND.POD/sound/music; the disc builder turns each WAV into
a sample (".smp", at the console's 32000 Hz). The sounds are made at the
rates a sound designer would hand them over at (22.05, 32, 44.1 and 48 kHz)
so that the builder's resampling serves every one:

  click.wav               a short tick (a decaying 2.4 kHz burst), 32 kHz
  button_highlight.wav    the menus' highlight: a soft 1.3 kHz blip, 44.1 kHz
  button_select.wav       the menus' select: two rising tones, 44.1 kHz
  chime.wav               a bell (inharmonic partials, a long decay), 44.1 kHz
  pose_chime.wav          a brighter two-note bell for the pose room, 48 kHz
  tone_1khz.wav           one second of a 1 kHz sine at half scale, 48 kHz,
                          looped over whole periods (an `smpl` loop)
  candle_crackle.wav      a candle flame's crackle: soft noise with sparse
                          pops, 2 s, 22.05 kHz, looped whole (an `smpl` loop)
  glass_break.wav         a pane shattering: a burst of bright noise and high
                          rings struck one after another, 0.9 s, 32 kHz
  glass_shard.wav         one piece of glass bursting on the floor, 0.25 s,
                          32 kHz
  gravity_pull_1.wav      the physics demo's gravity swinging down: a low
                          hum falling from 160 to 70 Hz under a soft rush
                          of noise, 1.5 s, 22.05 kHz
  gravity_pull_2.wav      the same rising from 70 to 160 Hz
  motor_hum.wav           a moving platform's motor: a 55 Hz hum with its
                          odd harmonics and a slow flutter, 2 s, 22.05 kHz,
                          looped whole (an `smpl` loop)
  motor_clunk.wav         a platform stopping: a dull knock, 0.3 s,
                          22.05 kHz
  block_knock.wav         a wooden block striking something: a hollow knock
                          (partials of 466 and 622 Hz, off the music's
                          scale, dying within a
                          tenth of a second), 0.2 s, 32 kHz
  pile_clatter.wav        a pile of blocks landing: knocks of blocks of
                          several sizes, thick at first and thinning out
                          over 1.8 s, 32 kHz
  block_scrape.wav        a block dragged along: noise below 400 Hz with a
                          rough flutter, 0.4 s, 32 kHz
  ball_roll.wav           a ball rolling over the floor: a rumble of noise
                          below 100 Hz with a slow bump, 1 s, 22.05 kHz, looped
                          whole (an `smpl` loop)
  fan_start.wav           the hall's ceiling fan spinning up: a soft low
                          whir rising from 30 to 70 Hz, 1.5 s, 22.05 kHz
  fan_loop.wav            the fan at speed: a 70 Hz whir beating 4 times a
                          second with the blades, 2 s, 22.05 kHz, looped
                          whole (an `smpl` loop)
  fan_stop.wav            the fan spinning down: the whir falling from 70
                          to 30 Hz and dying away, 2 s, 22.05 kHz
  clock_tick.wav          the hall's clock: one soft wooden tock (220 and
                          330 Hz, dying within a tenth of a second) a
                          second, led by the escapement's bright click (9
                          kHz, above the voices and the music, dying in a
                          few milliseconds), 22.05 kHz, looped whole (an
                          `smpl` loop)
  board_creak.wav         a board creaking on its joint: a rasp of 24
                          grainy ticks a second through a dark wooden
                          resonance near 180 Hz, 1 s, 22.05 kHz, looped
                          whole (an `smpl` loop; the joint bends its pitch)
  vase_break.wav          a glazed vase cracking apart: a sharp snap of
                          noise (kept below about 5 kHz) and a few dull
                          pottery rings near 1.1-2.6 kHz struck as the
                          pieces part, 0.35 s, 32 kHz

and the music and ambience (22.05 kHz, each looped whole, an `smpl` loop):

  bgm_menu1.wav           the menus' music: a calm arpeggio in C, 4 s
  bgm_hall1.wav           the halls' music: two 3-second phrases in A minor
                          (ruvu.sounds puts a transition marker at the end of
                          each, 96000 and 192000 samples at 32 kHz)
  bgm_hall1_out.wav       the halls' transition: a falling three-note figure,
                          1 s, played once
  bgm_door.wav            behind the hall's door: a slow pulse on D, 4 s
  bgm_hall2.wav           the second floor's hall: two 3-second phrases in
                          D minor, a little faster
  bgm_hall3.wav           the third floor's hall: two 4-second phrases in F,
                          notes every two thirds of a second
  bgm_hall4.wav           the top floor's hall: two 3-second phrases in G,
                          rising to the octave
  amb_poseroom.wav        the pose room's air: a soft band of noise with a
                          slow swell, 3 s

The files are sources: they are committed and only remade by this script.
Only the standard library is used.
"""

import math
import os
import random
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


MUSIC_RATE = 22050


def note(f0, seconds, level, rate=MUSIC_RATE, decay=0.6):
    """A soft plucked note: a fundamental and two quiet overtones."""
    n = int(seconds * rate)
    return [level * envelope(i, rate, 0.01, decay)
            * (math.sin(2 * math.pi * f0 * i / rate) + 0.3 * math.sin(4 * math.pi * f0 * i / rate)
               + 0.1 * math.sin(6 * math.pi * f0 * i / rate)) / 1.4 for i in range(n)]


def phrase(frequencies, step, seconds, level, rate=MUSIC_RATE):
    """Notes started every step seconds over a bar of seconds, each ringing
    on under the next; the tail wraps to the start so that the bar loops."""
    n = int(seconds * rate)
    out = [0.0] * n
    for k, f in enumerate(frequencies):
        start = int(k * step * rate)
        for j, v in enumerate(note(f, seconds, level, rate)):
            out[(start + j) % n] += v
    return out


def menu_music():
    c, e, g, c5 = 261.63, 329.63, 392.0, 523.25
    return phrase([c, e, g, c5, g, e, c, g], 0.5, 4.0, 6000)


def hall_music():
    a, c, e, a5, d, f = 220.0, 261.63, 329.63, 440.0, 293.66, 349.23
    return phrase([a, c, e, a5, e, c], 0.5, 3.0, 6000) + phrase([d, f, a5, f, e, c], 0.5, 3.0, 6000)


def floor_music(phrases, step, seconds):
    """A floor's hall: its phrases one after the other, each a bar long."""
    out = []
    for notes in phrases:
        out += phrase(notes, step, seconds, 6000)
    return out


def hall2_music():
    d, f, a, c5, d5, e = 293.66, 349.23, 440.0, 523.25, 587.33, 329.63
    return floor_music([[d, f, a, d5, a, f], [c5, a, f, e, f, a]], 0.5, 3.0)


def hall3_music():
    f, a, c5, f5, g, b_flat = 349.23, 440.0, 523.25, 698.46, 392.0, 466.16
    return floor_music([[f, a, c5, f5, c5, a], [g, b_flat, c5, a, g, f]], 2.0 / 3.0, 4.0)


def hall4_music():
    g, b, d5, g5, a, c5 = 392.0, 493.88, 587.33, 783.99, 440.0, 523.25
    return floor_music([[g, b, d5, g5, d5, b], [a, c5, d5, b, d5, g5]], 0.5, 3.0)


def hall_transition():
    out = [0.0] * MUSIC_RATE
    for k, f in enumerate([659.26, 523.25, 440.0]):
        start = int(k * 0.25 * MUSIC_RATE)
        for j, v in enumerate(note(f, 1.0 - k * 0.25, 7000, decay=0.3)):
            out[start + j] += v
    return out


def door_music():
    d = 146.83
    n = 4 * MUSIC_RATE
    return [5000 * (0.6 + 0.4 * math.cos(2 * math.pi * i / MUSIC_RATE))
            * math.sin(2 * math.pi * d * i / MUSIC_RATE) for i in range(n)]


def pose_room_air():
    # Noise through two one-pole low-passes, swelling once over the loop;
    # the filter runs over the loop twice so that its end meets its start.
    rng = random.Random(7)
    n = 3 * MUSIC_RATE
    noise = [rng.uniform(-1.0, 1.0) for _ in range(n)]
    a = b = 0.0
    out = [0.0] * n
    for lap in range(2):
        for i in range(n):
            a += 0.08 * (noise[i] - a)
            b += 0.08 * (a - b)
            out[i] = b
    peak = max(abs(s) for s in out) or 1.0
    return [2500 * (0.7 + 0.3 * math.sin(2 * math.pi * i / n)) * s / peak for i, s in enumerate(out)]


def crackle(rate=22050, seconds=2.0):
    # A hiss of low-passed noise under pops at random moments, each a short
    # burst of brighter noise; the hiss runs over the loop twice so that
    # its end meets its start.
    rng = random.Random(11)
    n = int(seconds * rate)
    noise = [rng.uniform(-1.0, 1.0) for _ in range(n)]
    low = 0.0
    out = [0.0] * n
    for lap in range(2):
        for i in range(n):
            low += 0.05 * (noise[i] - low)
            out[i] = 900 * low
    for _ in range(9):
        at = rng.randrange(0, n - rate // 20)
        level = rng.uniform(3000, 7000)
        for j in range(rate // 20):
            out[at + j] += level * envelope(j, rate, 0.0003, 0.006) * rng.uniform(-1.0, 1.0)
    return out


def glass(rate, seconds, level, seed, strikes):
    # Breaking glass: a burst of bright noise, then high inharmonic rings
    # struck one after another as the pieces hit, each dying fast.
    rng = random.Random(seed)
    n = int(seconds * rate)
    out = [0.0] * n
    high = 0.0
    last = 0.0
    for i in range(n):
        x = rng.uniform(-1.0, 1.0)
        high = x - last
        last = x
        out[i] += 0.5 * level * envelope(i, rate, 0.001, 0.05) * high
    for k in range(strikes):
        at = int(rng.uniform(0.0, 0.6) * seconds * rate)
        f0 = rng.uniform(2800.0, 5200.0)
        amp = level * rng.uniform(0.3, 0.7)
        for ratio, share in ((1.0, 1.0), (1.59, 0.5), (2.37, 0.3)):
            for j in range(n - at):
                out[at + j] += amp * share * envelope(j, rate, 0.0005, 0.04) * math.sin(2 * math.pi * f0 * ratio * j / rate)
    peak = max(abs(v) for v in out) or 1.0
    return [v * level / peak for v in out]


def gravity_pull(rate, f_start, f_end, seconds=1.5, level=12000):
    # A hum whose pitch glides from f_start to f_end, with a breath of
    # low-passed noise, swelling in and dying away.
    rng = random.Random(int(f_start))
    n = int(rate * seconds)
    out, phase, noise = [], 0.0, 0.0
    for i in range(n):
        t = i / n
        phase += 2 * math.pi * (f_start + (f_end - f_start) * t) / rate
        noise += 0.05 * (rng.uniform(-1.0, 1.0) - noise)
        swell = math.sin(math.pi * t) ** 2
        out.append(level * swell * (0.8 * math.sin(phase) + 0.25 * math.sin(2 * phase) + 2.0 * noise))
    peak = max(abs(v) for v in out) or 1.0
    return [v * level / peak for v in out]


def knock(rate=32000, seconds=0.2, level=15000):
    # A struck block: two damped partials of a hollow body, the higher dying
    # first; all of it below the voices' band, so that it never passes for
    # speech under the lines.
    n = int(rate * seconds)
    out = []
    for i in range(n):
        t = i / rate
        body = math.exp(-t / 0.035) * math.sin(2 * math.pi * 466.0 * t)
        body += 0.4 * math.exp(-t / 0.015) * math.sin(2 * math.pi * 622.0 * t)
        out.append(body)
    peak = max(abs(v) for v in out) or 1.0
    return [v * level / peak for v in out]


def clatter(rate=32000, seconds=1.8, level=15000, seed=11, strikes=70):
    # Many blocks landing on the floor and on each other: each strike a
    # knock of a block of its own size (its partials scaled together),
    # softer and sparser as the pile settles.
    rng = random.Random(seed)
    n = int(rate * seconds)
    out = [0.0] * n
    for k in range(strikes):
        start = seconds * (k / strikes) ** 1.8 + rng.uniform(0.0, 0.02)
        scale = rng.uniform(0.8, 1.25)
        gain = math.exp(-start / 0.7) * rng.uniform(0.4, 1.0)
        first = int(start * rate)
        for i in range(first, min(n, first + int(0.12 * rate))):
            t = (i - first) / rate
            v = math.exp(-t / 0.03) * math.sin(2 * math.pi * 466.0 * scale * t)
            v += 0.4 * math.exp(-t / 0.012) * math.sin(2 * math.pi * 622.0 * scale * t)
            out[i] += gain * v
    peak = max(abs(v) for v in out) or 1.0
    return [v * level / peak for v in out]


def scrape(rate=32000, seconds=0.4, level=9000):
    # Noise through a band of one-pole filters (about 50 to 400 Hz, three
    # low-pass stages so that nothing reaches the voices' band), fluttering
    # as the edge catches, swelling in and dying away.
    rng = random.Random(23)
    n = int(rate * seconds)
    out, lows, lower = [], [0.0, 0.0, 0.0], 0.0
    for i in range(n):
        x = rng.uniform(-1.0, 1.0)
        for k in range(3):
            lows[k] += 0.08 * (x - lows[k])
            x = lows[k]
        low = x
        lower += 0.01 * (low - lower)
        t = i / n
        flutter = 0.7 + 0.3 * math.sin(2 * math.pi * 23.0 * i / rate)
        out.append((low - lower) * flutter * math.sin(math.pi * t))
    peak = max(abs(v) for v in out) or 1.0
    return [v * level / peak for v in out]


def roll(rate=22050, seconds=1.0, level=7000):
    # Noise through three low-pass stages (below about 100 Hz, nothing in
    # the voices' band) run over the loop twice (its end meets its start)
    # under a soft bump once a turn.
    rng = random.Random(29)
    n = int(rate * seconds)
    noise = [rng.uniform(-1.0, 1.0) for _ in range(n)]
    lows, out = [0.0, 0.0, 0.0], [0.0] * n
    for lap in range(2):
        for i in range(n):
            x = noise[i]
            for k in range(3):
                lows[k] += 0.03 * (x - lows[k])
                x = lows[k]
            out[i] = x * (0.8 + 0.2 * math.sin(2 * math.pi * 2.0 * i / n))
    peak = max(abs(v) for v in out) or 1.0
    return [v * level / peak for v in out]


def motor_hum(rate, seconds=2.0, level=9000):
    # Whole periods of 55 Hz and of the 2 Hz flutter fit the 2 s, so the
    # loop joins without a click.
    n = int(rate * seconds)
    out = []
    for i in range(n):
        t = i / rate
        flutter = 1.0 + 0.15 * math.sin(2 * math.pi * 2.0 * t)
        tone = math.sin(2 * math.pi * 55.0 * t) + 0.45 * math.sin(2 * math.pi * 165.0 * t) \
            + 0.2 * math.sin(2 * math.pi * 275.0 * t)
        out.append(level * flutter * tone / 1.65)
    return out


def motor_clunk(rate, seconds=0.3, level=14000):
    # A low thud: a falling 90 Hz tone and a short click of noise.
    rng = random.Random(90)
    n = int(rate * seconds)
    out = []
    for i in range(n):
        t = i / rate
        body = math.sin(2 * math.pi * (90.0 - 60.0 * t) * t) * math.exp(-t * 18.0)
        click = rng.uniform(-1.0, 1.0) * math.exp(-t * 120.0) * 0.5
        out.append(level * (body + click))
    return out


def fan_whir(rate, seconds, f0, f1, level=3000, fade_out=False):
    # The fan's whir: a low tone (all of it below the voices' band) gliding
    # from f0 to f1, beating with the blades 4 times a second; spinning up
    # it swells from silence, spinning down it dies away. Kept quiet.
    n = int(rate * seconds)
    out, phase = [], 0.0
    for i in range(n):
        t = i / rate
        f = f0 + (f1 - f0) * t / seconds
        phase += 2 * math.pi * f / rate
        beat = 0.8 + 0.2 * math.sin(2 * math.pi * 4.0 * t)
        env = 1.0 - t / seconds if fade_out else min(1.0, t / seconds * 1.5)
        out.append(level * env * beat * (math.sin(phase) + 0.3 * math.sin(2 * phase)) / 1.3)
    return out


def fan_loop(rate, seconds=2.0, level=3000):
    # Whole periods of 70 Hz and of the 4 Hz beat fit the 2 s, so the loop
    # joins without a click.
    n = int(rate * seconds)
    out = []
    for i in range(n):
        t = i / rate
        beat = 0.8 + 0.2 * math.sin(2 * math.pi * 4.0 * t)
        out.append(level * beat * (math.sin(2 * math.pi * 70.0 * t) + 0.3 * math.sin(2 * math.pi * 140.0 * t)) / 1.3)
    return out


def clock_tick(rate, seconds=1.0, level=6000):
    # A low tock kept under the voices' band, eased in over 3 ms so that
    # its start does not click, led by the escapement's click: a 9 kHz ring
    # dying in 4 ms, in a band nothing else in the halls reaches (the voices
    # are spoken at 16 kHz, the music's overtones stop near 1.3 kHz), so the
    # tick can be picked out of the mix; then silence to the second's end.
    n = int(rate * seconds)
    out = []
    for i in range(n):
        t = i / rate
        env = min(1.0, t / 0.003) * math.exp(-t / 0.025)
        tock = (math.sin(2 * math.pi * 220.0 * t) + 0.5 * math.sin(2 * math.pi * 330.0 * t)) / 1.5
        click = min(1.0, t / 0.0005) * math.exp(-t / 0.004) * 0.6 * math.sin(2 * math.pi * 9000.0 * t)
        out.append(level * (env * tock + click))
    return out
def creak(rate, seconds=1.0, level=7000):
    # Stick-slip of wood on wood: ticks 24 times a second (whole periods fit
    # the second, so the loop joins), each a short burst of noise ringing a
    # damped 180 Hz resonance, swelling and easing twice over the loop.
    rng = random.Random(24)
    n = int(rate * seconds)
    period = rate // 24
    out, y1, y2 = [], 0.0, 0.0
    w = 2 * math.pi * 180.0 / rate
    r = 0.995
    a1, a2 = 2 * r * math.cos(w), -r * r
    for i in range(n):
        t = i / rate
        k = i % period
        grain = rng.uniform(-1.0, 1.0) * math.exp(-k / (period * 0.15))
        y = grain + a1 * y1 + a2 * y2
        y2, y1 = y1, y
        swell = 0.6 + 0.4 * math.sin(2 * math.pi * 2.0 * t) ** 2
        out.append(y * swell)
    peak = max(abs(v) for v in out) or 1.0
    return [v * level / peak for v in out]


def pottery_crack(rate=32000, seconds=0.35, level=15000):
    # Fired clay snapping: a short burst of noise, smoothed so that nothing
    # rises into the clock's escapement band, then a few dull rings of the
    # pieces, each lower and shorter than glass's.
    rng = random.Random(21)
    n = int(seconds * rate)
    out = [0.0] * n
    smooth = 0.0
    for i in range(n):
        smooth += 0.45 * (rng.uniform(-1.0, 1.0) - smooth)
        out[i] += level * envelope(i, rate, 0.0005, 0.025) * smooth
    for k in range(4):
        at = int(rng.uniform(0.0, 0.12) * rate)
        f0 = rng.uniform(1100.0, 2600.0)
        amp = level * rng.uniform(0.15, 0.35)
        for ratio, share in ((1.0, 1.0), (1.47, 0.4)):
            for j in range(n - at):
                out[at + j] += amp * share * envelope(j, rate, 0.0005, 0.03) * math.sin(2 * math.pi * f0 * ratio * j / rate)
    peak = max(abs(v) for v in out) or 1.0
    return [v * level / peak for v in out]


def write_all(out, sounds):
    os.makedirs(out, exist_ok=True)
    for name, (rate, samples, loop) in sorted(sounds.items()):
        with open(os.path.join(out, name), "wb") as f:
            f.write(wav_bytes(rate, samples, loop))


def whole_loop(samples):
    return (0, len(samples) - 1)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    sounds = {
        "click.wav": (32000, click(), None),
        "button_highlight.wav": (44100, blip(44100, [1318.5], 0.06, 9000), None),
        "button_select.wav": (44100, blip(44100, [1046.5, 1568.0], 0.12, 11000), None),
        "chime.wav": (44100, bell(44100, [880.0], 1.6, 14000), None),
        "pose_chime.wav": (48000, bell(48000, [1046.5, 1318.5], 1.4, 14000), None),
        "tone_1khz.wav": (48000, tone(), (0, 47999)),
        "glass_break.wav": (32000, glass(32000, 0.9, 15000, 5, 14), None),
        "glass_shard.wav": (32000, glass(32000, 0.25, 9000, 8, 3), None),
        "gravity_pull_1.wav": (22050, gravity_pull(22050, 160.0, 70.0), None),
        "gravity_pull_2.wav": (22050, gravity_pull(22050, 70.0, 160.0), None),
        "block_knock.wav": (32000, knock(), None),
        "block_scrape.wav": (32000, scrape(), None),
        "pile_clatter.wav": (32000, clatter(), None),
    }
    samples = roll()
    sounds["ball_roll.wav"] = (22050, samples, whole_loop(samples))
    samples = crackle()
    sounds["candle_crackle.wav"] = (22050, samples, whole_loop(samples))
    samples = motor_hum(22050)
    sounds["motor_hum.wav"] = (22050, samples, whole_loop(samples))
    sounds["motor_clunk.wav"] = (22050, motor_clunk(22050), None)
    sounds["fan_start.wav"] = (22050, fan_whir(22050, 1.5, 30.0, 70.0), None)
    samples = fan_loop(22050)
    sounds["fan_loop.wav"] = (22050, samples, whole_loop(samples))
    sounds["fan_stop.wav"] = (22050, fan_whir(22050, 2.0, 70.0, 30.0, fade_out=True), None)
    samples = clock_tick(22050)
    sounds["clock_tick.wav"] = (22050, samples, whole_loop(samples))
    samples = creak(22050)
    sounds["board_creak.wav"] = (22050, samples, whole_loop(samples))
    sounds["vase_break.wav"] = (32000, pottery_crack(), None)
    write_all(out, sounds)
    if len(sys.argv) == 3:
        music = {name: make() for name, make in [
            ("bgm_menu1.wav", menu_music), ("bgm_hall1.wav", hall_music), ("bgm_door.wav", door_music),
            ("bgm_hall2.wav", hall2_music), ("bgm_hall3.wav", hall3_music), ("bgm_hall4.wav", hall4_music),
            ("amb_poseroom.wav", pose_room_air)]}
        tracks = {name: (MUSIC_RATE, samples, whole_loop(samples)) for name, samples in music.items()}
        tracks["bgm_hall1_out.wav"] = (MUSIC_RATE, hall_transition(), None)
        write_all(sys.argv[2], tracks)


if __name__ == "__main__":
    main()
