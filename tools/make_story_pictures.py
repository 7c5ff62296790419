#!/usr/bin/env python3
"""Draws the pictures of the sample disc's story and of its films, and
writes them as PNG files:

    tools/make_story_pictures.py            (from the repository's top)

Into disc-src/pods/WIIART.POD/art/: the upper floors' walls and floors
(wall_mist, wall_sage, wall_clay, floor_walnut) and the paintings of their
halls (painting_warrior, painting_triangle, painting_balance). Beside the
films' sources, in folders NAME.art that the disc builder composes films
from and does not copy (tools/discbuild/film_build.h): the publisher's mark
(a lotus in a ring) and its name, "ruvu developers" (videos/publisher.art);
the engine's emblem (a faceted V in a hexagon), its name, the word under it
and the glint that sweeps over the name (video/vorrel.art); the floors'
title cards, the farewell and the credits (videos/story.art). The drawing
is the sample pictures' own (make_sample_pictures.py): shapes as distance
functions and the stroke font of capitals.
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_sample_pictures as pics  # noqa: E402

ART = os.path.join("disc-src", "pods", "WIIART.POD", "art")
PUBLISHER = os.path.join("disc-src", "loose", "videos", "publisher.art")
ENGINE = os.path.join("disc-src", "loose", "video", "vorrel.art")
STORY = os.path.join("disc-src", "loose", "videos", "story.art")

TEAL = (40, 150, 150)
CORAL = (240, 120, 104)
CREAM = (255, 244, 226)
INK = (34, 62, 110)
ICE = (150, 220, 240)
WHITE = (255, 255, 255)


def publisher_mark(size=128):
    """A lotus of five petals over a low wave, in a teal ring."""
    canvas = pics.Canvas(size, size, 100.0, 100.0)
    pics.draw(canvas, pics.circle_sdf(50, 50, 48), TEAL)
    pics.draw(canvas, pics.circle_sdf(50, 50, 42), CREAM)
    for angle in (-70, -35, 0, 35, 70):
        a = math.radians(angle - 90)
        half = 20 if angle == 0 else 17
        cx, cy = 50 + math.cos(a) * half, 60 + math.sin(a) * half
        pics.draw(canvas, pics.ellipse_sdf(cx, cy, half, 8.5, a),
                  lambda x, y, cy=cy: pics.mix(CORAL, (252, 196, 170), max(0.0, min(1.0, (cy - y) / 24.0))))
    for k in range(9):
        x0, x1 = 22 + k * 6.5, 22 + (k + 1) * 6.5
        y0, y1 = 74 + 2.5 * math.sin(k * 1.3), 74 + 2.5 * math.sin((k + 1) * 1.3)
        pics.draw(canvas, pics.capsule_sdf(x0, y0, x1, y1, 2.0), TEAL)
    return canvas.rows()


def word(text, width, height, size, colour, weight=0.14):
    """A line of capitals centred in a clear picture width x height."""
    canvas = pics.Canvas(width, height, float(width), float(height))
    pics.draw_text(canvas, text, width / 2.0, (height - size) / 2.0, size, colour, weight)
    return canvas.rows()


def hexagon_sdf(cx, cy, r):
    """A regular hexagon with a point at the top, r from the centre to a point."""
    def sdf(x, y):
        dx, dy = abs(x - cx), abs(y - cy)
        # The sides face (1, 0) and (cos 60, sin 60), folded into the quarter.
        apothem = r * math.cos(math.radians(30))
        return max(dx, dx * 0.5 + dy * math.sin(math.radians(60))) - apothem
    return sdf, (cx - r, cy - r, cx + r, cy + r)


def engine_emblem(size=128):
    """A hexagon outline holding a V of two facets, light and shade."""
    canvas = pics.Canvas(size, size, 100.0, 100.0)
    outer, inner = hexagon_sdf(50, 50, 48), hexagon_sdf(50, 50, 42)
    ring = (lambda x, y: max(outer[0](x, y), -inner[0](x, y)), outer[1])
    pics.draw(canvas, ring, ICE)
    pics.draw(canvas, hexagon_sdf(50, 50, 40), (24, 40, 70), 0.85)
    left = [(28, 30), (42, 30), (50, 58), (50, 74)]
    right = [(72, 30), (58, 30), (50, 58), (50, 74)]

    def polygon_sdf(points):
        def sdf(x, y):
            inside, d = False, 1e9
            for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                d = min(d, pics.segment_distance(x, y, ax, ay, bx, by))
                if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                    inside = not inside
            return -d if inside else d
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        return sdf, (min(xs), min(ys), max(xs), max(ys))

    pics.draw(canvas, polygon_sdf(left), (236, 248, 255))
    pics.draw(canvas, polygon_sdf(right), (96, 170, 210))
    return canvas.rows()


def glint(width=24, height=96):
    """A soft upright bar of light, clear at its sides and ends."""
    rows = []
    for y in range(height):
        v = (y + 0.5) / height * 2 - 1
        row = []
        for x in range(width):
            u = (x + 0.5) / width * 2 - 1
            a = max(0.0, 1 - u * u) ** 2 * max(0.0, 1 - v * v)
            row.append((255, 255, 255, pics.clamp(a * 200)))
        rows.append(row)
    return rows


def recoloured(rows, dark, light, lo, hi):
    """A picture's shading carried over to another pair of colours: each
    texel's brightness from lo to hi picks between dark and light."""
    out = []
    for row in rows:
        line = []
        for r, g, b, a in row:
            t = max(0.0, min(1.0, ((r + g + b) / 3.0 - lo) / (hi - lo)))
            c = pics.mix(dark, light, t)
            line.append((pics.clamp(c[0]), pics.clamp(c[1]), pics.clamp(c[2]), a))
        out.append(line)
    return out


# The upper floors' walls: the plaster's mottling in each floor's colours.
WALLS = {
    "wall_mist": ((150, 164, 184), (214, 224, 238)),
    "wall_sage": ((142, 160, 130), (208, 220, 194)),
    "wall_clay": ((170, 112, 88), (232, 186, 160)),
}
# The paintings of the upper halls: pose cards of the load screen's poses.
PAINTINGS = {"painting_warrior": 3, "painting_triangle": 4, "painting_balance": 8}
# Each floor's title, on its entry film.
FLOORS = ["FIRST FLOOR", "SECOND FLOOR", "THIRD FLOOR", "TOP FLOOR"]
CREDITS = ["RUVU", "", "MADE BY", "THE RUVU DEVELOPERS", "", "POSES HALLS AND PEOPLE", "DRAWN BY OUR OWN TOOLS",
           "", "THANK YOU FOR PLAYING"]


def credits_roll(width=256, line=24):
    """The credits, one line under the other, on a clear ground."""
    height = line * len(CREDITS)
    canvas = pics.Canvas(width, height, float(width), float(height))
    for k, text in enumerate(CREDITS):
        if text:
            size = 18 if k == 0 else 11
            pics.draw_text(canvas, text, width / 2.0, k * line + (line - size) / 2.0, size,
                           pics.ACCENT if k == 0 else (236, 240, 248), 0.14)
    return canvas.rows(), height


def main():
    for folder in (ART, PUBLISHER, ENGINE, STORY):
        os.makedirs(folder, exist_ok=True)
    wall = pics.wall_picture()
    for name, (dark, light) in WALLS.items():
        pics.write_png(os.path.join(ART, name + ".png"), 256, 256, recoloured(wall, dark, light, 160, 236), False)
    pics.write_png(os.path.join(ART, "floor_walnut.png"), 256, 256,
                   recoloured(pics.floor_picture(), (62, 38, 24), (150, 100, 62), 70, 220), False)
    for name, pose in PAINTINGS.items():
        pics.write_png(os.path.join(ART, name + ".png"), 256, 256, pics.pose_picture(pics.POSES[pose]), True)
    for k, words in enumerate(FLOORS):
        pics.write_png(os.path.join(STORY, "floor_%d.png" % (k + 1)), 256, 32, word(words, 256, 32, 18, INK, 0.15),
                       True)
    for k, pose in enumerate((2, 3, 4, 8)):
        pics.write_png(os.path.join(STORY, "pose_%d.png" % (k + 1)), 128, 128,
                       pics.pose_picture(pics.POSES[pose], 128), True)
    pics.write_png(os.path.join(STORY, "farewell.png"), 320, 32, word("YOU HAVE WALKED EVERY FLOOR", 320, 32, 11, WHITE),
                   True)
    roll, height = credits_roll()
    pics.write_png(os.path.join(STORY, "credits.png"), 256, height, roll, True)
    pics.write_png(os.path.join(STORY, "lotus.png"), 128, 128, publisher_mark(), True)
    pics.write_png(os.path.join(PUBLISHER, "mark.png"), 128, 128, publisher_mark(), True)
    pics.write_png(os.path.join(PUBLISHER, "name.png"), 256, 32, word("RUVU DEVELOPERS", 256, 32, 16, INK), True)
    pics.write_png(os.path.join(ENGINE, "emblem.png"), 128, 128, engine_emblem(), True)
    pics.write_png(os.path.join(ENGINE, "name.png"), 192, 48, word("VORREL", 192, 48, 30, WHITE, 0.16), True)
    pics.write_png(os.path.join(ENGINE, "engine.png"), 128, 24, word("ENGINE", 128, 24, 11, ICE), True)
    pics.write_png(os.path.join(ENGINE, "glint.png"), 24, 96, glint(), True)


if __name__ == "__main__":
    main()
