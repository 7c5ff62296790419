"""The menus' pictures, drawn procedurally for the sample disc.

Called by make_sample_pictures.py with the art folder and its PNG writer
(write_png(path, width, height, rows, alpha), rows of (r, g, b, a) tuples).

- ui/menu_frame: the window frame the menus' frames stretch in nine slices
  (its corners are its four quarters, its edges its middle lines, its centre
  its middle texel, which is clear);
- ui/hud_up_arrow: an arrow pointing up (the arrow button turns it);
- ui/menu_slider: a slider's knob.
"""

import math
import os

CLEAR = (0, 0, 0, 0)


def clamp(v):
    return max(0, min(255, int(round(v))))


def frame_picture(size):
    """A rounded gold frame a few texels wide with a soft inner shadow."""
    rows = []
    half = size / 2.0
    radius = size * 0.22
    for y in range(size):
        row = []
        for x in range(size):
            # Distance from the outer rounded rectangle's edge, inwards.
            dx = max(abs(x + 0.5 - half) - (half - radius), 0.0)
            dy = max(abs(y + 0.5 - half) - (half - radius), 0.0)
            inside = radius - math.hypot(dx, dy)
            if inside < 0:
                row.append(CLEAR)
            elif inside < 1.5:
                row.append((150, 110, 40, clamp(255 * inside / 1.5)))
            elif inside < 5.5:
                t = (inside - 1.5) / 4.0
                shine = 1.0 - abs(t - 0.4) * 1.2
                row.append((clamp(200 + 55 * shine), clamp(160 + 70 * shine), clamp(60 + 60 * shine), 255))
            elif inside < 9.0:
                row.append((0, 0, 0, clamp(110 * (9.0 - inside) / 3.5)))
            else:
                row.append(CLEAR)
        rows.append(row)
    return rows


def arrow_picture(size):
    """A white arrow pointing up, its edge darker."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            u = (x + 0.5) / size - 0.5
            v = (y + 0.5) / size
            head = v < 0.55 and abs(u) < (v - 0.08) * 0.95
            shaft = 0.5 <= v < 0.92 and abs(u) < 0.14
            if head or shaft:
                row.append((255, 255, 255, 255))
            else:
                row.append(CLEAR)
        rows.append(row)
    return rows


def slider_picture(width, height):
    """A rounded blue knob with a light top."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            dx = max(abs(x + 0.5 - width / 2.0) - (width / 2.0 - height / 2.0), 0.0)
            dy = abs(y + 0.5 - height / 2.0)
            d = math.hypot(dx, dy) / (height / 2.0)
            if d > 1.0:
                row.append(CLEAR)
            else:
                light = 1.0 - y / float(height)
                row.append((clamp(60 + 120 * light), clamp(110 + 110 * light), 250, 255))
        rows.append(row)
    return rows


def write_widget_pictures(art, write_png):
    ui = os.path.join(art, "ui")
    os.makedirs(ui, exist_ok=True)
    write_png(os.path.join(ui, "menu_frame.png"), 64, 64, frame_picture(64), True)
    write_png(os.path.join(ui, "hud_up_arrow.png"), 32, 32, arrow_picture(32), True)
    write_png(os.path.join(ui, "menu_slider.png"), 64, 16, slider_picture(64, 16), True)
