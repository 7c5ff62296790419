#!/usr/bin/env python3
"""Draws the sample disc's pictures procedurally and writes them as PNG files.

    tools/make_sample_pictures.py OUT-DIR

floor.png, wall.png and sky.png tile in both directions (the sky across);
logo.png has alpha around the emblem and the name. The engine's built-in
textures are plain: white, black, a flat bump map, white and black cube maps
(strips of six faces) and the loud checker of the material that stands in
for a broken one ("heinous"). The pictures are sources:
they are committed under disc-src/ and converted by the disc builder. Only
the standard library is used (zlib for the PNG data).
"""

import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixels, alpha):
    """pixels: rows of (r, g, b, a) tuples, 0..255."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a) if alpha else (r, g, b))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                + chunk(b"IEND", b""))


def clamp(v):
    return max(0, min(255, int(round(v))))


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def smooth(t):
    return t * t * (3 - 2 * t)


class PeriodicNoise:
    """Value noise on a lattice that wraps, so the pictures tile."""

    def __init__(self, period_x, period_y, seed):
        self.px, self.py = period_x, period_y
        state = seed
        self.values = []
        for _ in range(period_x * period_y):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            self.values.append(state / 0x7FFFFFFF)

    def at(self, x, y):
        x0, y0 = math.floor(x), math.floor(y)
        fx, fy = smooth(x - x0), smooth(y - y0)

        def v(i, j):
            return self.values[(j % self.py) * self.px + (i % self.px)]

        top = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * fx
        bottom = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * fx
        return top + (bottom - top) * fy


def fbm(noises, u, v):
    """Octaves over [0, 1) coordinates; noises[k] has period 2^k times the first."""
    total, weight, amplitude = 0.0, 0.0, 1.0
    for n in noises:
        total += n.at(u * n.px, v * n.py) * amplitude
        weight += amplitude
        amplitude *= 0.5
    return total / weight


def floor_picture(size=256):
    """Light oak planks, four across, with staggered joints and grain."""
    # Grain varies quickly across a plank and slowly along it.
    grain = [PeriodicNoise(32 * 2 ** k, 2 * 2 ** k, 11 + k) for k in range(4)]
    tone = PeriodicNoise(8, 8, 5)
    planks = 4
    light, dark = (222, 184, 135), (176, 128, 84)
    rows = []
    for y in range(size):
        row = []
        v = y / size
        for x in range(size):
            u = x / size
            plank = int(u * planks)
            across = u * planks - plank
            # Each plank is two boards long, its joint shifted plank by plank.
            along = (v + plank * 0.37) % 1.0
            board = int(along * 2)
            seam = min(across, 1 - across) * size / planks
            joint = min(along * 2 - board, 1 - (along * 2 - board)) * size / 2
            g = fbm(grain, u + plank * 0.13, along)
            stripes = 0.5 + 0.5 * math.sin((across * 7 + g * 2.5 + math.sin(along * 2 * math.pi + plank) * 0.3) * math.pi * 2)
            shade = 0.55 * g + 0.25 * stripes + 0.2 * tone.at(plank * 2 + board, board)
            c = mix(dark, light, shade)
            if seam < 1.0 or joint < 0.8:
                c = mix(c, (96, 64, 40), 0.75)
            elif seam < 2.2:
                c = mix(c, (255, 240, 220), 0.18)
            row.append((clamp(c[0]), clamp(c[1]), clamp(c[2]), 255))
        rows.append(row)
    return rows


def wall_picture(size=256):
    """Warm plaster with soft mottling and a fine vertical brush texture."""
    mottle = [PeriodicNoise(4 * 2 ** k, 4 * 2 ** k, 31 + k) for k in range(5)]
    brush = PeriodicNoise(128, 8, 77)
    base, shadow = (236, 222, 200), (205, 186, 160)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            u, v = x / size, y / size
            m = fbm(mottle, u, v)
            b = brush.at(u * 128, v * 8)
            c = mix(shadow, base, 0.2 + 0.7 * m + 0.1 * b)
            row.append((clamp(c[0]), clamp(c[1]), clamp(c[2]), 255))
        rows.append(row)
    return rows


def sky_picture(width=256, height=256):
    """A summer sky: deep blue above, pale at the horizon, soft clouds."""
    clouds = [PeriodicNoise(4 * 2 ** k, 4 * 2 ** k, 101 + k) for k in range(5)]
    zenith, horizon = (62, 118, 196), (190, 220, 245)
    rows = []
    for y in range(height):
        row = []
        v = y / height
        sky = mix(zenith, horizon, v ** 1.4)
        for x in range(width):
            u = x / width
            n = fbm(clouds, u, v * 0.6 + 0.2)
            cover = smooth(max(0.0, min(1.0, (n - 0.48) / 0.22)))
            # Clouds thin out towards the zenith and are lit from above.
            cover *= 0.35 + 0.65 * v
            cloud = mix((255, 255, 255), (214, 222, 236), max(0.0, n - 0.6) * 2.5)
            c = mix(sky, cloud, cover)
            row.append((clamp(c[0]), clamp(c[1]), clamp(c[2]), 255))
        rows.append(row)
    return rows


def spot_picture(size, colour, hardness, noise_seed=None):
    """A round soft spot fading to black at its rim, for additive sky quads
    (the sun, clouds); with a seed the spot is broken up like a cloud."""
    noises = [PeriodicNoise(2 * 2 ** k, 2 * 2 ** k, noise_seed + k) for k in range(4)] if noise_seed else None
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            dx, dy = (x + 0.5) / size * 2 - 1, (y + 0.5) / size * 2 - 1
            k = max(0.0, 1.0 - math.sqrt(dx * dx + dy * dy)) ** (1.0 / hardness)
            if noises:
                k *= smooth(max(0.0, min(1.0, (fbm(noises, x / size, y / size) - 0.3) / 0.4)))
            row.append((clamp(colour[0] * k), clamp(colour[1] * k), clamp(colour[2] * k), 255))
        rows.append(row)
    return rows


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy or 1)))
    return math.hypot(px - ax - dx * t, py - ay - dy * t)


def arc_distance(px, py, cx, cy, r, start, end):
    """Distance to an arc of a circle, angles in degrees (y down)."""
    angle = math.degrees(math.atan2(py - cy, px - cx)) % 360
    s, e = start % 360, end % 360
    inside = s <= angle <= e if s <= e else angle >= s or angle <= e
    if inside:
        return abs(math.hypot(px - cx, py - cy) - r)
    ends = [(cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a))) for a in (start, end)]
    return min(math.hypot(px - ex, py - ey) for ex, ey in ends)


def letter_strokes(letter, x, baseline, h):
    """The strokes of a rounded lower-case letter h high from x: segments and arcs."""
    r = h * 0.32
    top = baseline - h
    if letter == "r":
        return [("seg", x, top, x, baseline), ("arc", x + r, top + r, r, 180, 300)]
    if letter == "u":
        return [("seg", x, top, x, baseline - r), ("arc", x + r, baseline - r, r, 0, 180),
                ("seg", x + 2 * r, top, x + 2 * r, baseline)]
    if letter == "v":
        return [("seg", x, top, x + r, baseline), ("seg", x + r, baseline, x + 2 * r, top)]
    raise ValueError(letter)


def logo_picture(width=256, height=128):
    """A lotus emblem and the name, over transparency."""
    coral, teal, leaf = (240, 120, 104), (40, 150, 150), (120, 186, 120)
    petals = []
    cx, cy = 56, 70
    for k, angle in enumerate((-70, -35, 0, 35, 70)):
        a = math.radians(angle - 90)
        length = 40 if angle == 0 else 34 - abs(angle) * 0.06
        petals.append((cx + math.cos(a) * length * 0.5, cy + math.sin(a) * length * 0.5, a, length * 0.5, 11.0, k))
    strokes = []
    x = 104
    for letter in "ruvu":
        strokes += letter_strokes(letter, x, 92, 44)
        x += 32 if letter != "r" else 26
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            colour, cover = (0, 0, 0), 0.0
            # The petals: ellipses, soft at their edge, lighter at the tip.
            for px, py, a, half, thick, k in petals:
                dx, dy = x + 0.5 - px, y + 0.5 - py
                along = dx * math.cos(a) + dy * math.sin(a)
                across = -dx * math.sin(a) + dy * math.cos(a)
                d = math.hypot(along / half, across / thick)
                c = max(0.0, min(1.0, (1.0 - d) * half * 0.5))
                if c > 0:
                    tint = mix(coral, (252, 196, 170), max(0.0, -along / half) * 0.6)
                    colour = mix(colour, tint, c) if cover else tint
                    cover = max(cover, c)
            # The water line under the flower.
            wave = 96 + 3 * math.sin((x - 20) / 7.0)
            if 16 <= x <= 96:
                c = max(0.0, min(1.0, 2.2 - abs(y + 0.5 - wave)))
                if c > cover:
                    colour, cover = leaf, c
            # The name: strokes 7 texels wide with round ends.
            d = 1e9
            for s in strokes:
                if s[0] == "seg":
                    d = min(d, segment_distance(x + 0.5, y + 0.5, *s[1:]))
                else:
                    d = min(d, arc_distance(x + 0.5, y + 0.5, *s[1:]))
            c = max(0.0, min(1.0, 4.0 - d))
            if c > 0:
                colour = mix(colour, teal, c) if cover else teal
                cover = max(cover, c)
            row.append((clamp(colour[0]), clamp(colour[1]), clamp(colour[2]), clamp(cover * 255)))
        rows.append(row)
    return rows


def plain(width, height, colour):
    return [[colour] * width for _ in range(height)]


def checker(size, square, light, dark):
    return [[light if (x // square + y // square) % 2 == 0 else dark for x in range(size)] for y in range(size)]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "white.png"), 8, 8, plain(8, 8, (255, 255, 255, 255)), False)
    write_png(os.path.join(out, "_swatch_gray_000.png"), 8, 8, plain(8, 8, (0, 0, 0, 255)), False)
    write_png(os.path.join(out, "_flat_bump.png"), 8, 8, plain(8, 8, (128, 128, 128, 255)), False)
    write_png(os.path.join(out, "whitecube.png"), 48, 8, plain(48, 8, (255, 255, 255, 255)), False)
    write_png(os.path.join(out, "blackcube.png"), 48, 8, plain(48, 8, (0, 0, 0, 255)), False)
    write_png(os.path.join(out, "heinous.png"), 32, 32, checker(32, 4, (255, 0, 255, 255), (0, 255, 0, 255)), False)
    write_png(os.path.join(out, "floor.png"), 256, 256, floor_picture(), False)
    write_png(os.path.join(out, "wall.png"), 256, 256, wall_picture(), False)
    write_png(os.path.join(out, "sky.png"), 256, 256, sky_picture(), False)
    write_png(os.path.join(out, "logo.png"), 256, 128, logo_picture(), True)
    write_png(os.path.join(out, "sun.png"), 64, 64, spot_picture(64, (255, 240, 170), 0.6), False)
    write_png(os.path.join(out, "cloud.png"), 128, 128, spot_picture(128, (200, 205, 215), 1.2, 301), False)


if __name__ == "__main__":
    main()
