#!/usr/bin/env python3
"""Draws the sample disc's pictures procedurally and writes them as PNG files.

    tools/make_sample_pictures.py OUT-DIR [SETS-DIR]

floor.png, wall.png and sky.png tile in both directions (the sky across);
logo.png has alpha around the emblem and the name. Under ui/Interface: the
wrist-strap reminder for each console language (StrapRemind), the load
screen's background (LoadingScreen.png) and its nine pose pictures on cards
(LoadingSeq); full-screen pictures are drawn for the 640 x 480 screen and
stored 512 x 512, as textures are square powers of two. The menus' pictures
come from menu_pictures.py beside this script. The engine's built-in
textures are plain: white, black, a flat bump map, white and black cube maps
(strips of six faces) and the loud checker of the material that stands in
for a broken one ("heinous"). With SETS-DIR, the pose room's lighting
probe pictures go there (Room_Sample_probe_cube.png, the light reaching the
probe from each side, and Room_Sample_probe_env.png, what it reflects): strips of
six 4 x 4 faces (+x, -x, +y, -y, +z, -z). The pictures are sources:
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


def glint_picture(size, rays):
    """A bright point with thin rays, fading to black, for the additive
    flare at a light shaft's source."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            dx, dy = (x + 0.5) / size * 2 - 1, (y + 0.5) / size * 2 - 1
            r = math.sqrt(dx * dx + dy * dy)
            a = math.atan2(dy, dx)
            ray = abs(math.cos(a * rays / 2)) ** 24 * max(0.0, 1.0 - r) ** 1.5
            core = max(0.0, 1.0 - r * 2.5) ** 2
            k = min(1.0, core + 0.8 * ray)
            row.append((clamp(255 * k), clamp(250 * k), clamp(235 * k), 255))
        rows.append(row)
    return rows


def specks_picture(size, count, seed):
    """Scattered soft specks on black, for additive drifting dust."""
    rnd = seed
    specks = []
    for _ in range(count):
        rnd = (rnd * 1103515245 + 12345) & 0x7FFFFFFF
        x = (rnd >> 8) % size
        rnd = (rnd * 1103515245 + 12345) & 0x7FFFFFFF
        y = (rnd >> 8) % size
        rnd = (rnd * 1103515245 + 12345) & 0x7FFFFFFF
        specks.append((x + 0.5, y + 0.5, 0.4 + 0.6 * ((rnd >> 8) % 100) / 100.0))
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            k = 0.0
            for sx, sy, b in specks:
                # The nearest copy of the speck: the picture repeats.
                dx = min(abs(x + 0.5 - sx), size - abs(x + 0.5 - sx))
                dy = min(abs(y + 0.5 - sy), size - abs(y + 0.5 - sy))
                k += b * max(0.0, 1.0 - math.sqrt(dx * dx + dy * dy) / 1.5)
            k = min(1.0, k)
            row.append((clamp(240 * k), clamp(230 * k), clamp(210 * k), 255))
        rows.append(row)
    return rows


def write_scenery_pictures(out):
    """The pictures of the level's scenery actors: the light shafts' flare,
    glint and beam glow and their dust (all drawn additively), and the fog
    volume's puff (blended by its alpha)."""
    write_png(os.path.join(out, "hotspot1.png"), 64, 64, spot_picture(64, (255, 246, 225), 0.7), False)
    write_png(os.path.join(out, "spikeyglow.png"), 64, 64, glint_picture(64, 6), False)
    write_png(os.path.join(out, "glowSoft2.png"), 64, 64, spot_picture(64, (255, 255, 255), 0.45), False)
    os.makedirs(os.path.join(out, "fx"), exist_ok=True)
    write_png(os.path.join(out, "fx", "dust_vollite.png"), 64, 64, specks_picture(64, 40, 7), False)
    write_png(os.path.join(out, "volfog.png"), 64, 64, puff_picture(64, 235, 911), True)


def puff_picture(size, grey, seed):
    """A soft round puff whose alpha fades to its rim, broken up a little,
    for blended particles (smoke, dust motes)."""
    noises = [PeriodicNoise(2 * 2 ** k, 2 * 2 ** k, seed + k) for k in range(3)] if seed else None
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            dx, dy = (x + 0.5) / size * 2 - 1, (y + 0.5) / size * 2 - 1
            k = max(0.0, 1.0 - math.sqrt(dx * dx + dy * dy)) ** 1.5
            if noises:
                k *= 0.55 + 0.45 * fbm(noises, x / size, y / size)
            row.append((grey, grey, grey, clamp(255 * k)))
        rows.append(row)
    return rows


def falloff_picture(width, height):
    """The omni lights' fall-off along their depth: brightest halfway
    through the light's box, dark at both ends."""
    rows = []
    for _ in range(height):
        row = []
        for x in range(width):
            g = clamp(255 * smooth(max(0.0, 1.0 - abs((x + 0.5) / width * 2 - 1))))
            row.append((g, g, g, 255))
        rows.append(row)
    return rows


def window_gobo_picture(size, frame, frames):
    """Daylight through a window of four panes in a dark frame, as a light
    projects it, with the shade of a leafy branch outside that sways a
    little from frame to frame (one sway over all the frames)."""
    noises = [PeriodicNoise(4 * 2 ** k, 4 * 2 ** k, 911 + k) for k in range(3)]
    sway = 0.06 * math.sin(2 * math.pi * frame / frames)
    rows = []
    for y in range(size):
        row = []
        v = (y + 0.5) / size
        for x in range(size):
            u = (x + 0.5) / size
            bar = min(u, 1 - u, v, 1 - v) < 0.07 or abs(u - 0.5) < 0.03 or abs(v - 0.5) < 0.03
            k = 0.0 if bar else 1.0
            # The branch leans in from the top left; its leaves are noise
            # along it, moved sideways by the sway.
            along = (u + v) * 0.5
            leaves = fbm(noises, (u - sway * v) % 1.0, v)
            if along < 0.55 and leaves > 0.52:
                k *= 0.35
            g = clamp(255 * k)
            row.append((g, g, g, 255))
        rows.append(row)
    return rows


def write_light_pictures(out):
    """The lights' textures (under lights/): the default spot (a round soft
    spot every light without a gobo of its own projects), the omni lights'
    fall-off, and the four frames of the first hall's window gobo."""
    lights = os.path.join(out, "lights")
    os.makedirs(lights, exist_ok=True)
    write_png(os.path.join(lights, "default_spot.png"), 64, 64, spot_picture(64, (255, 255, 255), 0.8), False)
    write_png(os.path.join(lights, "default_omni_falloff.png"), 64, 4, falloff_picture(64, 4), False)
    for k in range(4):
        write_png(os.path.join(lights, "window_gobo_%d.png" % k), 64, 64, window_gobo_picture(64, k, 4), False)


def trail_picture(width, height, bands, colour):
    """A ribbon's soft band for additive strips: bright along the middle
    of u, black at both edges, with bands soft light and dark along v so
    that the texture's run and scroll show (it repeats along v)."""
    rows = []
    for y in range(height):
        along = 0.5 + 0.5 * math.cos((y + 0.5) / height * bands * 2 * math.pi)
        row = []
        for x in range(width):
            across = max(0.0, 1.0 - abs((x + 0.5) / width * 2 - 1)) ** 1.5
            k = across * (0.35 + 0.65 * along)
            row.append((clamp(colour[0] * k), clamp(colour[1] * k), clamp(colour[2] * k), 255))
        rows.append(row)
    return rows


def petal_picture(size, colour):
    """A petal for blended quads: a pointed oval along v whose alpha fades
    to its rim, its colour paler toward the middle."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            u, v = (x + 0.5) / size * 2 - 1, (y + 0.5) / size * 2 - 1
            half_width = 0.55 * (1.0 - v * v) ** 0.8
            k = max(0.0, 1.0 - abs(u) / half_width) if half_width > 0.0 else 0.0
            k = min(1.0, 1.6 * k) ** 0.8
            pale = 0.35 * (1.0 - abs(u) / max(half_width, 1e-6)) if half_width > 0.0 else 0.0
            r, g, b = mix(colour, (255, 255, 255), pale)
            row.append((clamp(r), clamp(g), clamp(b), clamp(255 * k)))
        rows.append(row)
    return rows


def flame_strip(size, frames):
    """frames flame tongues side by side, each size square, for an additive
    animated quad: black outside, white-yellow at the root, red at the tip;
    each frame leans and stretches a little differently."""
    rows = [[(0, 0, 0, 255)] * (size * frames) for _ in range(size)]
    for f in range(frames):
        lean = 0.12 * math.sin(f * 2.1)
        stretch = 1.0 + 0.12 * math.cos(f * 1.7)
        for y in range(size):
            v = 1.0 - (y + 0.5) / size          # 0 at the bottom, 1 at the top
            for x in range(size):
                u = (x + 0.5) / size * 2 - 1 - lean * v
                width = 0.55 * (1.0 - (v / stretch) ** 1.4) * (0.6 + 0.4 * math.sin(math.pi * min(1.0, v * 3)))
                if width <= 0.0:
                    continue
                k = max(0.0, 1.0 - abs(u) / width)
                k *= max(0.0, 1.0 - v / stretch)
                heat = k ** 0.7
                rows[y][f * size + x] = (clamp(255 * min(1.0, heat * 1.6)), clamp(255 * heat ** 1.6),
                                         clamp(200 * heat ** 3), 255)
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


# ---- Screens: pictures drawn in screen space ------------------------------------------

SCREEN_W, SCREEN_H = 640.0, 480.0


class Canvas:
    """An RGBA picture of width x height texels that stands for a w x h area
    of the screen (a full-screen picture is stretched over the 640 x 480
    screen). Shapes are signed distance functions in screen units, splatted
    over their bounding boxes with antialiased edges."""

    def __init__(self, width, height, area_w=SCREEN_W, area_h=SCREEN_H):
        self.w, self.h = width, height
        self.sx, self.sy = area_w / width, area_h / height
        self.px = max(self.sx, self.sy)
        self.rgba = [[[0.0, 0.0, 0.0, 0.0] for _ in range(width)] for _ in range(height)]

    def fill(self, colour_at):
        """colour_at(x, y) gives (r, g, b) at a screen point; opaque."""
        for j in range(self.h):
            y = (j + 0.5) * self.sy
            row = self.rgba[j]
            for i in range(self.w):
                r, g, b = colour_at((i + 0.5) * self.sx, y)
                row[i] = [r, g, b, 255.0]

    def shape(self, sdf, box, colour, opacity=1.0):
        """Blends colour over the shape; box is (x0, y0, x1, y1) in screen
        units, colour a tuple or a function of (x, y)."""
        x0, y0, x1, y1 = box
        i0, i1 = max(0, int(x0 / self.sx) - 1), min(self.w, int(x1 / self.sx) + 2)
        j0, j1 = max(0, int(y0 / self.sy) - 1), min(self.h, int(y1 / self.sy) + 2)
        for j in range(j0, j1):
            y = (j + 0.5) * self.sy
            row = self.rgba[j]
            for i in range(i0, i1):
                x = (i + 0.5) * self.sx
                cover = 0.5 - sdf(x, y) / self.px
                if cover <= 0.0:
                    continue
                a = min(1.0, cover) * opacity
                c = colour(x, y) if callable(colour) else colour
                p = row[i]
                # Over: the texel keeps its own alpha where it was opaque.
                out_a = a * 255.0 + p[3] * (1.0 - a)
                for k in range(3):
                    p[k] = (c[k] * a * 255.0 + p[k] * p[3] * (1.0 - a)) / out_a if out_a > 0 else 0.0
                p[3] = out_a

    def rows(self):
        return [[(clamp(p[0]), clamp(p[1]), clamp(p[2]), clamp(p[3])) for p in row] for row in self.rgba]


def circle_sdf(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r, (cx - r, cy - r, cx + r, cy + r)


def capsule_sdf(ax, ay, bx, by, r):
    box = (min(ax, bx) - r, min(ay, by) - r, max(ax, bx) + r, max(ay, by) + r)
    return lambda x, y: segment_distance(x, y, ax, ay, bx, by) - r, box


def round_rect_sdf(cx, cy, half_w, half_h, radius, angle=0.0):
    """A rectangle with rounded corners, turned by angle degrees about its centre."""
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))

    def sdf(x, y):
        dx, dy = x - cx, y - cy
        u, v = dx * c + dy * s, -dx * s + dy * c
        qx, qy = abs(u) - half_w + radius, abs(v) - half_h + radius
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - radius

    extent = math.hypot(half_w, half_h)
    return sdf, (cx - extent, cy - extent, cx + extent, cy + extent)


def ellipse_sdf(cx, cy, half_long, half_short, angle):
    """A filled ellipse whose long axis points at angle radians; the
    distance is scaled from the short axis, near enough for soft shapes."""
    c, s = math.cos(angle), math.sin(angle)

    def sdf(x, y):
        dx, dy = x - cx, y - cy
        u, v = (dx * c + dy * s) / half_long, (-dx * s + dy * c) / half_short
        return (math.hypot(u, v) - 1.0) * half_short

    return sdf, (cx - half_long, cy - half_long, cx + half_long, cy + half_long)


def dune_sdf(height, phase):
    """Everything below a gentle wave across the screen."""
    return (lambda x, y: (height + 14 * math.sin(x / 90.0 + phase)) - y), (0, height - 16, SCREEN_W, SCREEN_H)


def ring_sdf(cx, cy, rx, ry, thickness):
    """An ellipse's outline, thickness wide."""
    def sdf(x, y):
        # The distance to an ellipse, near enough for thin rings.
        dx, dy = (x - cx) / rx, (y - cy) / ry
        r = math.hypot(dx, dy) or 1e-6
        scale = math.hypot(dx * rx, dy * ry) / r
        return abs((r - 1.0) * scale) - thickness / 2

    pad = thickness
    return sdf, (cx - rx - pad, cy - ry - pad, cx + rx + pad, cy + ry + pad)


def draw(canvas, shape, colour, opacity=1.0):
    sdf, box = shape
    canvas.shape(sdf, box, colour, opacity)


# A stroke font of capitals on a grid 4 wide and 6 high (y down): each glyph
# a list of polylines.
_O = [(1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0)]
_P = [(0, 6), (0, 0), (3, 0), (4, 1), (4, 2), (3, 3), (0, 3)]
_N = [(0, 6), (0, 0), (4, 6), (4, 0)]
_U = [(0, 0), (0, 5), (1, 6), (3, 6), (4, 5), (4, 0)]
_E = [[(4, 0), (0, 0), (0, 6), (4, 6)], [(0, 3), (3, 3)]]
GLYPHS = {
    "A": [[(0, 6), (2, 0), (4, 6)], [(0.7, 4), (3.3, 4)]],
    "B": [[(0, 3), (0, 0), (3, 0), (4, 0.8), (4, 2.2), (3, 3), (0, 3), (0, 6), (3, 6), (4, 5.2), (4, 3.8), (3, 3)]],
    "C": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5)]],
    "D": [[(0, 0), (0, 6), (2.5, 6), (4, 4.5), (4, 1.5), (2.5, 0), (0, 0)]],
    "E": _E,
    "F": [[(4, 0), (0, 0), (0, 6)], [(0, 3), (3, 3)]],
    "G": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5), (4, 3.2), (2.4, 3.2)]],
    "H": [[(0, 0), (0, 6)], [(4, 0), (4, 6)], [(0, 3), (4, 3)]],
    "I": [[(2, 0), (2, 6)], [(1, 0), (3, 0)], [(1, 6), (3, 6)]],
    "J": [[(4, 0), (4, 5), (3, 6), (1, 6), (0, 5)]],
    "K": [[(0, 0), (0, 6)], [(4, 0), (0, 3.6)], [(1.4, 2.6), (4, 6)]],
    "L": [[(0, 0), (0, 6), (4, 6)]],
    "M": [[(0, 6), (0, 0), (2, 3.6), (4, 0), (4, 6)]],
    "N": [_N],
    "O": [_O],
    "P": [_P],
    "Q": [_O, [(2.6, 4.6), (4.2, 6.2)]],
    "R": [_P, [(2, 3), (4, 6)]],
    "S": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 2), (1, 3), (3, 3), (4, 4), (4, 5), (3, 6), (1, 6), (0, 5)]],
    "T": [[(0, 0), (4, 0)], [(2, 0), (2, 6)]],
    "U": [_U],
    "V": [[(0, 0), (2, 6), (4, 0)]],
    "W": [[(0, 0), (1, 6), (2, 2.4), (3, 6), (4, 0)]],
    "X": [[(0, 0), (4, 6)], [(4, 0), (0, 6)]],
    "Y": [[(0, 0), (2, 3), (4, 0)], [(2, 3), (2, 6)]],
    "Z": [[(0, 0), (4, 0), (0, 6), (4, 6)]],
    "\u00d1": [_N, [(0.6, -1.1), (1.4, -1.7), (2.6, -1.1), (3.4, -1.7)]],
    "\u00dc": [_U, [(1, -1.4), (1, -1.2)], [(3, -1.4), (3, -1.2)]],
    "\u00c9": _E + [[(1.6, -0.9), (2.6, -1.8)]],
    "1": [[(0.8, 1.2), (2.2, 0), (2.2, 6)], [(0.8, 6), (3.6, 6)]],
    "2": [[(0, 1), (1, 0), (3, 0), (4, 1), (4, 2.2), (0, 6), (4, 6)]],
    "+": [[(0.3, 3), (3.7, 3)], [(2, 1.3), (2, 4.7)]],
    "-": [[(0.3, 3), (3.7, 3)]],
    " ": [],
}
GLYPH_ADVANCE = 5.8


def text_width(text, size):
    """Screen width of a line whose capitals are size high."""
    return (len(text) * GLYPH_ADVANCE - (GLYPH_ADVANCE - 4)) * size / 6.0


def draw_text(canvas, text, cx, top, size, colour, weight=0.13):
    """A line of capitals centred on cx, its tops at top."""
    unit = size / 6.0
    x = cx - text_width(text, size) / 2
    r = size * weight / 2
    for ch in text:
        for line in GLYPHS[ch]:
            for (ax, ay), (bx, by) in zip(line, line[1:]):
                draw(canvas, capsule_sdf(x + ax * unit, top + ay * unit, x + bx * unit, top + by * unit, r), colour)
        x += GLYPH_ADVANCE * unit


# What the reminder says in each language whose letters the stroke font has:
# a headline and a line under it. The other languages show the picture alone.
STRAP_TEXTS = {
    "English": ("USE THE WRIST STRAP", "KEEP A FIRM GRIP ON THE REMOTE"),
    "German": ("HANDGELENKSCHLAUFE BENUTZEN", "HALTE DIE FERNBEDIENUNG GUT FEST"),
    "French": ("UTILISEZ LA DRAGONNE", "TENEZ BIEN LA T\u00c9L\u00c9COMMANDE"),
    "Spanish": ("USA LA CORREA DE MU\u00d1ECA", "SUJETA BIEN EL MANDO"),
    "Italian": ("USA IL LACCIO DA POLSO", "TIENI BENE IL TELECOMANDO"),
    "Dutch": ("GEBRUIK DE POLSBAND", "HOUD DE AFSTANDSBEDIENING GOED VAST"),
    "jp": None,
    "Taiwanese": None,
    "Chinese": None,
    "Korean": None,
}

INK = (34, 62, 110)
REMOTE_WHITE = (246, 247, 250)
REMOTE_EDGE = (170, 178, 192)
ACCENT = (40, 150, 150)


def draw_remote(canvas, cx, cy, angle):
    """The remote, 200 tall, turned by angle degrees; its foot end is at the
    bottom. Answers the screen point where its strap is tied."""
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))

    def at(u, v):
        return cx + u * c - v * s, cy + u * s + v * c

    # Shadow, body and edge.
    sx, sy = at(6, 8)
    draw(canvas, round_rect_sdf(sx, sy, 36, 104, 30, angle), (20, 30, 60), 0.18)
    draw(canvas, round_rect_sdf(cx, cy, 36, 104, 30, angle), REMOTE_EDGE)
    draw(canvas, round_rect_sdf(cx, cy, 33, 101, 28, angle),
         lambda x, y: mix(REMOTE_WHITE, (222, 226, 234), max(0.0, min(1.0, (x - cx + 33) / 66.0)) * 0.6))
    # The cross pad, the A button, the small buttons and the lamps.
    px, py = at(0, -62)
    for a in (angle, angle + 90):
        draw(canvas, round_rect_sdf(px, py, 6, 20, 3, a), (70, 76, 92))
    ax, ay = at(0, -22)
    draw(canvas, circle_sdf(ax, ay, 14), (60, 66, 82))
    draw(canvas, circle_sdf(ax, ay, 12), ACCENT)
    for v in (18, 30):
        bx, by = at(0, v)
        draw(canvas, round_rect_sdf(bx, by, 10, 3.5, 3.5, angle), (150, 156, 170))
    for u in (-12, 12):
        bx, by = at(u, 52)
        draw(canvas, circle_sdf(bx, by, 7), (90, 96, 112))
    for k in range(4):
        lx, ly = at(-13 + k * 8.7, 88)
        draw(canvas, circle_sdf(lx, ly, 2.2), (90, 150, 230))
    return at(0, 104)


def draw_strap_and_wrist(canvas, tie):
    """The cord from the remote's foot to a loop on the player's wrist, and
    the forearm coming in from the lower right."""
    tx, ty = tie
    loop_x, loop_y = tx + 96, ty + 46
    # The forearm from the lower right, in a sleeve, with the hand at its end.
    skin, shade, sleeve = (233, 190, 158), (206, 158, 126), (120, 186, 170)
    elbow = (SCREEN_W + 60, loop_y + 150)
    draw(canvas, capsule_sdf(elbow[0], elbow[1] + 4, loop_x - 4, loop_y + 4, 30), shade)
    draw(canvas, capsule_sdf(elbow[0], elbow[1], loop_x - 4, loop_y, 28), skin)
    draw(canvas, capsule_sdf(elbow[0], elbow[1], loop_x + 80, loop_y + 72, 34), sleeve)
    draw(canvas, circle_sdf(loop_x - 26, loop_y - 20, 30), shade)
    draw(canvas, circle_sdf(loop_x - 28, loop_y - 23, 28), skin)
    for k in range(3):
        draw(canvas, capsule_sdf(loop_x - 50 + k * 9, loop_y - 44 + k * 4, loop_x - 42 + k * 9, loop_y - 36 + k * 4, 1.2),
             shade)
    # The cord: a gentle curve of short pieces, then the loop and its slider.
    cord = (44, 48, 58)
    points = []
    for k in range(17):
        t = k / 16.0
        bend = math.sin(t * math.pi) * 14
        points.append((tx + (loop_x - 20 - tx) * t + bend, ty + (loop_y - 24 - ty) * t))
    for (ax, ay), (bx, by) in zip(points, points[1:]):
        draw(canvas, capsule_sdf(ax, ay, bx, by, 2.6), cord)
    draw(canvas, ring_sdf(loop_x, loop_y, 22, 36, 5), cord)
    draw(canvas, round_rect_sdf(loop_x - 19, loop_y - 27, 6, 9, 3, 30), ACCENT)


def strap_picture(language, size=512):
    canvas = Canvas(size, size)
    top, bottom = (236, 242, 250), (198, 214, 236)
    canvas.fill(lambda x, y: mix(top, bottom, y / SCREEN_H))
    # A soft round glow behind the remote.
    draw(canvas, circle_sdf(300, 280, 150), (255, 255, 255), 0.45)
    texts = STRAP_TEXTS[language]
    if texts:
        headline, line = texts
        size_big = min(30.0, 560.0 / (len(headline) * GLYPH_ADVANCE / 6.0))
        draw_text(canvas, headline, SCREEN_W / 2, 44, size_big, INK, 0.15)
        size_small = min(15.0, 560.0 / (len(line) * GLYPH_ADVANCE / 6.0))
        draw_text(canvas, line, SCREEN_W / 2, 44 + size_big + 18, size_small, (70, 92, 130), 0.14)
        remote_y = 250
    else:
        # A sign in place of words: the loop on the wrist is what matters.
        draw(canvas, circle_sdf(SCREEN_W / 2, 62, 26), INK)
        draw(canvas, capsule_sdf(SCREEN_W / 2, 48, SCREEN_W / 2, 66, 4), (255, 255, 255))
        draw(canvas, circle_sdf(SCREEN_W / 2, 77, 4.2), (255, 255, 255))
        remote_y = 240
    tie = draw_remote(canvas, 250, remote_y, -22)
    draw_strap_and_wrist(canvas, tie)
    return canvas.rows()


def load_screen_background(size=512):
    """A calm dawn: a sky fading into sand, soft dunes, a low sun and the
    lotus emblem on the right; the pose pictures go in the panel on the left."""
    canvas = Canvas(size, size)
    sky, glow, sand = (150, 190, 214), (246, 222, 196), (222, 196, 160)

    def backdrop(x, y):
        t = y / SCREEN_H
        c = mix(sky, glow, smooth(min(1.0, t / 0.62)))
        return c if t < 0.62 else mix(glow, sand, smooth(min(1.0, (t - 0.62) / 0.38)))

    canvas.fill(backdrop)
    draw(canvas, circle_sdf(500, 300, 70), (255, 238, 214), 0.55)
    draw(canvas, circle_sdf(500, 300, 46), (255, 244, 226), 0.8)
    for k, (height, colour) in enumerate(((330, (214, 186, 150)), (372, (204, 172, 134)), (420, (192, 160, 122)))):
        phase = k * 1.7
        draw(canvas, dune_sdf(height, phase), colour, 0.85)
    # The panel the pose pictures are drawn on, a little larger than they are.
    draw(canvas, round_rect_sdf(199, 199.5, 140, 139, 18), (255, 255, 255), 0.35)
    # The emblem's petals, faint, on the right.
    coral = (240, 150, 130)
    for angle in (-70, -35, 0, 35, 70):
        a = math.radians(angle - 90)
        half = 32 if angle == 0 else 27
        draw(canvas, ellipse_sdf(500 + math.cos(a) * half, 170 + math.sin(a) * half, half, 16, a), coral, 0.7)
    # The name under it, in the emblem's strokes.
    x = 443
    for letter in "ruvu":
        for stroke in letter_strokes(letter, x, 246, 30):
            if stroke[0] == "seg":
                draw(canvas, capsule_sdf(*stroke[1:], 2.6), (40, 150, 150), 0.8)
            else:
                cx, cy, r = stroke[1:4]
                draw(canvas, ((lambda st: lambda px, py: arc_distance(px, py, *st[1:]) - 2.6)(stroke),
                              (cx - r - 3, cy - r - 3, cx + r + 3, cy + r + 3)), (40, 150, 150), 0.8)
        x += 30 if letter != "r" else 24
    return canvas.rows()


# The figure's joints in a 100 x 100 box (y down): head, neck, hips, then
# left and right elbow, hand, knee and foot.
POSES = [
    # Standing tall, arms at the sides.
    dict(head=(50, 16), neck=(50, 27), hips=(50, 56), le=(42, 42), lh=(41, 56), re=(58, 42), rh=(59, 56),
         lk=(46, 73), lf=(46, 92), rk=(54, 73), rf=(54, 92)),
    # Arms raised.
    dict(head=(50, 18), neck=(50, 29), hips=(50, 58), le=(42, 16), lh=(46, 3), re=(58, 16), rh=(54, 3),
         lk=(46, 75), lf=(46, 94), rk=(54, 75), rf=(54, 94)),
    # Tree: one foot on the other knee, palms together above.
    dict(head=(50, 18), neck=(50, 29), hips=(50, 58), le=(41, 16), lh=(49, 4), re=(59, 16), rh=(51, 4),
         lk=(50, 76), lf=(50, 95), rk=(68, 66), rf=(53, 74)),
    # Warrior: a long stance, arms out level.
    dict(head=(50, 22), neck=(50, 33), hips=(50, 60), le=(36, 34), lh=(20, 34), re=(64, 34), rh=(80, 34),
         lk=(34, 70), lf=(30, 92), rk=(64, 76), rf=(76, 92)),
    # Triangle: leaning over the front leg, one arm down, one up.
    dict(head=(33, 34), neck=(40, 40), hips=(55, 58), le=(38, 55), lh=(35, 70), re=(44, 26), rh=(48, 12),
         lk=(42, 74), lf=(30, 92), rk=(64, 75), rf=(72, 92)),
    # Chair: knees bent, arms forward and up.
    dict(head=(44, 24), neck=(46, 35), hips=(56, 62), le=(38, 26), lh=(30, 16), re=(42, 25), rh=(34, 14),
         lk=(40, 70), lf=(44, 92), rk=(43, 72), rf=(47, 92)),
    # Side bend: arms joined above, the body curved.
    dict(head=(38, 20), neck=(43, 30), hips=(50, 58), le=(36, 15), lh=(28, 6), re=(42, 12), rh=(30, 5),
         lk=(46, 75), lf=(46, 94), rk=(54, 75), rf=(54, 94)),
    # Lunge: the back knee low, hands on the front knee.
    dict(head=(44, 24), neck=(46, 35), hips=(52, 62), le=(40, 50), lh=(36, 62), re=(44, 50), rh=(38, 63),
         lk=(36, 66), lf=(34, 90), rk=(66, 84), rf=(84, 92)),
    # Balance: on one leg, leaning forward, the other leg and the arms long.
    dict(head=(22, 40), neck=(31, 42), hips=(56, 46), le=(20, 44), lh=(9, 46), re=(20, 40), rh=(9, 40),
         lk=(56, 68), lf=(56, 92), rk=(74, 45), rf=(94, 44)),
]


def pose_picture(pose, size=256):
    """A card with rounded corners (transparent around them) and the figure."""
    canvas = Canvas(size, size, 100.0, 100.0)
    draw(canvas, round_rect_sdf(50, 50, 50, 50, 9), lambda x, y: mix((255, 251, 244), (240, 228, 212), y / 100.0))
    draw(canvas, round_rect_sdf(50, 50, 47.5, 47.5, 7.5), lambda x, y: mix((255, 253, 248), (246, 236, 222), y / 100.0))
    # A mat under the feet.
    draw(canvas, round_rect_sdf(50, 94.5, 38, 1.8, 1.8), (120, 186, 170))
    body = (214, 108, 92)
    limb = (226, 128, 108)
    r = 3.6
    p = pose
    for a, b in (("neck", "le"), ("le", "lh"), ("neck", "re"), ("re", "rh")):
        draw(canvas, capsule_sdf(*p[a], *p[b], r * 0.85), limb)
    for a, b in (("hips", "lk"), ("lk", "lf"), ("hips", "rk"), ("rk", "rf")):
        draw(canvas, capsule_sdf(*p[a], *p[b], r), limb)
    draw(canvas, capsule_sdf(*p["neck"], *p["hips"], r * 1.7), body)
    draw(canvas, circle_sdf(*p["head"], 6.2), body)
    return canvas.rows()


def plain(width, height, colour):
    return [[colour] * width for _ in range(height)]


def checker(size, square, light, dark):
    return [[light if (x // square + y // square) % 2 == 0 else dark for x in range(size)] for y in range(size)]


def probe_strip(faces, fall):
    """Six 4 x 4 faces side by side, each its colour darkening by fall a row
    downwards."""
    rows = []
    for y in range(4):
        row = []
        for colour in faces:
            k = 1.0 - fall * y
            row += [(clamp(colour[0] * k), clamp(colour[1] * k), clamp(colour[2] * k), 255)] * 4
        rows.append(row)
    return rows


def write_probe_pictures(sets):
    os.makedirs(sets, exist_ok=True)
    # Warm plaster to the sides, the lamps above, the oak floor below.
    cube = [(196, 178, 150), (188, 170, 144), (236, 224, 202), (128, 96, 66), (192, 174, 148), (180, 164, 140)]
    env = [(170, 160, 146), (162, 152, 140), (220, 214, 204), (112, 86, 62), (166, 156, 142), (158, 150, 138)]
    write_png(os.path.join(sets, "Room_Sample_probe_cube.png"), 24, 4, probe_strip(cube, 0.04), False)
    write_png(os.path.join(sets, "Room_Sample_probe_env.png"), 24, 4, probe_strip(env, 0.06), False)


def glass_picture(size=64):
    """A pane's faint tint: pale blue-green, lighter towards the top, with
    two soft diagonal streaks of shine."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            v = y / (size - 1)
            d = (x + y) / size
            streak = max(0.0, 1.0 - abs(d - 0.55) * 18) + 0.6 * max(0.0, 1.0 - abs(d - 0.75) * 26)
            base = 215 + (175 - 215) * v
            row.append((clamp(base - 25 + 60 * streak), clamp(base + 10 + 50 * streak),
                        clamp(base + 20 + 40 * streak), 255))
        rows.append(row)
    return rows


def reflection_picture(size=64):
    """What a pane reflects, as a sphere map: a bright sky over a warm dim
    room, blurred at the horizon."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            u, v = (x + 0.5) / size * 2 - 1, (y + 0.5) / size * 2 - 1
            t = smooth(max(0.0, min(1.0, 0.5 + v * 1.5)))
            glow = max(0.0, 1.0 - math.hypot(u + 0.35, v + 0.45) * 2.2)
            sky, room = (235, 240, 250), (90, 80, 70)
            r, g, b = mix(sky, room, t)
            row.append((clamp(r + 20 * glow), clamp(g + 20 * glow), clamp(b + 10 * glow), 255))
        rows.append(row)
    return rows


def cloth_picture(size=64):
    """A woven curtain: a deep red with a faint weave and two gold stripes
    running down near each edge of a tile."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            weave = 8 * (((x // 2) + (y // 2)) % 2)
            stripe = 1.0 if 6 <= x % size < 9 or size - 9 <= x < size - 6 else 0.0
            r, g, b = mix((150, 30, 40), (220, 170, 70), stripe)
            row.append((clamp(r + weave), clamp(g + weave), clamp(b + weave), 255))
        rows.append(row)
    return rows


def write_glass_and_cloth_pictures(out):
    """The glass pane's tint and reflection, and the curtains' cloth."""
    write_png(os.path.join(out, "glass_pane.png"), 64, 64, glass_picture(), False)
    write_png(os.path.join(out, "glass_reflect.png"), 64, 64, reflection_picture(), False)
    write_png(os.path.join(out, "curtain_cloth.png"), 64, 64, cloth_picture(), False)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    if len(sys.argv) > 2:
        write_probe_pictures(sys.argv[2])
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
    # The effects' particles: incense smoke, candle flames (four frames), dust.
    write_png(os.path.join(out, "fx_smoke.png"), 64, 64, puff_picture(64, 225, 517), True)
    write_png(os.path.join(out, "fx_flame.png"), 256, 64, flame_strip(64, 4), False)
    write_png(os.path.join(out, "fx_mote.png"), 16, 16, puff_picture(16, 255, None), True)
    write_png(os.path.join(out, "fx_trail.png"), 32, 64, trail_picture(32, 64, 2, (255, 214, 120)), False)
    write_png(os.path.join(out, "fx_petal.png"), 32, 32, petal_picture(32, (245, 130, 175)), True)
    # The lights' spot, fall-off and gobo frames.
    write_light_pictures(out)
    write_glass_and_cloth_pictures(out)
    # The light shafts' and the fog's pictures.
    write_scenery_pictures(out)
    # The screens: the wrist-strap reminder in each language, the load
    # screen's background and its pose pictures (under ui/Interface).
    interface = os.path.join(out, "ui", "Interface")
    os.makedirs(os.path.join(interface, "StrapRemind"), exist_ok=True)
    os.makedirs(os.path.join(interface, "LoadingSeq"), exist_ok=True)
    for language in STRAP_TEXTS:
        write_png(os.path.join(interface, "StrapRemind", "strapA_%s.png" % language), 512, 512,
                  strap_picture(language), False)
    write_png(os.path.join(interface, "LoadingScreen.png"), 512, 512, load_screen_background(), False)
    for k, pose in enumerate(POSES):
        write_png(os.path.join(interface, "LoadingSeq", "load_%04d.png" % k), 256, 256, pose_picture(pose), True)
    # The menus' pictures.
    import menu_pictures
    menu_pictures.write_widget_pictures(out, write_png)
    menu_pictures.write_screen_pictures(out, write_png)
    menu_pictures.write_hud_pictures(out, write_png)


if __name__ == "__main__":
    main()
