"""The menus' pictures, drawn procedurally for the sample disc.

Called by make_sample_pictures.py with the art folder and its PNG writer
(write_png(path, width, height, rows, alpha), rows of (r, g, b, a) tuples).

- ui/menu_frame: the window frame the menus' frames stretch in nine slices
  (its corners are its four quarters, its edges its middle lines, its centre
  its middle texel, which is clear);
- ui/hud_up_arrow: an arrow pointing up (the arrow button turns it);
- ui/menu_slider: a slider's knob;
- the screens' backgrounds, buttons and their "_hl" highlights, the
  keyboard's keys, the pause panel, the pointer's hand and the A and B
  hints, the training poses on cards (with glowing highlights; the figures
  are the load screen's, turned and mirrored), the routines' cards, the
  controller icons of laid-out text and the HUD's pictures, under
  ui/Interface;
- the ruvu HUD's message windows: for each of the five window styles the
  nine 16 x 16 slices of a rounded window (corners, edges, fill) and its
  icon, the A-button mark's two frames and the option list's arrows, under
  ui/Interface/IngameHUD/MessageDialog;
- the overlay's six cursor icons under ui/.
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


# ---- The screens' pictures (under ui/Interface) ------------------------------------------
# Drawn with the sample pictures' canvas and shapes; full-screen backgrounds
# are stored 512 x 512 and stretched over the 640 x 480 screen.

def _base():
    import make_sample_pictures
    return make_sample_pictures


def _gradient(top, bottom):
    return lambda x, y: tuple(a + (b - a) * (y / 480.0) for a, b in zip(top, bottom))


def background(top, bottom, title=None, title_colour=(250, 246, 236)):
    b = _base()
    c = b.Canvas(512, 512)
    c.fill(_gradient(top, bottom))
    # Soft circles of light, like morning sun through a window.
    for cx, cy, r, o in ((520, 90, 150, 0.10), (110, 400, 210, 0.07), (330, 250, 300, 0.05)):
        b.draw(c, b.circle_sdf(cx, cy, r), (255, 250, 235), o)
    if title:
        b.draw_text(c, title, 320, 40, 40, title_colour)
    return c.rows()


def button(width, height, fill, edge, glow=None, radius=None):
    """A rounded button filling its picture, with an edge and a light top."""
    b = _base()
    c = b.Canvas(width, height, 100.0, 100.0 * height / width)
    h = 100.0 * height / width
    rad = radius if radius is not None else h * 0.3
    if glow:
        b.draw(c, b.round_rect_sdf(50, h / 2, 50, h / 2, rad), glow)
        b.draw(c, b.round_rect_sdf(50, h / 2, 47, h / 2 - 3, rad * 0.9), edge)
    else:
        b.draw(c, b.round_rect_sdf(50, h / 2, 49, h / 2 - 1, rad), edge)
    b.draw(c, b.round_rect_sdf(50, h / 2, 45, h / 2 - 5, rad * 0.8), lambda x, y: b.mix(fill, edge, 0.35 * y / h))
    b.draw(c, b.round_rect_sdf(50, h * 0.3, 40, h * 0.12, h * 0.1), (255, 255, 255), 0.18)
    return c.rows()


def arrow_button(width, height, fill, edge, direction, glow=None):
    """A button with an arrow on it: direction 'up', 'down', 'left' or 'right'."""
    b = _base()
    rows = button(width, height, fill, edge, glow)
    c = b.Canvas(width, height, 100.0, 100.0 * height / width)
    c.rgba = [[list(p) for p in row] for row in rows]
    h = 100.0 * height / width
    cx, cy, s = 50.0, h / 2, min(30.0, h * 0.3)
    tips = {
        "up": ((cx, cy - s), (cx - s, cy + s * 0.6), (cx + s, cy + s * 0.6)),
        "down": ((cx, cy + s), (cx - s, cy - s * 0.6), (cx + s, cy - s * 0.6)),
        "left": ((cx - s, cy), (cx + s * 0.6, cy - s), (cx + s * 0.6, cy + s)),
        "right": ((cx + s, cy), (cx - s * 0.6, cy - s), (cx - s * 0.6, cy + s)),
    }[direction]
    for (ax, ay), (bx, by) in ((tips[0], tips[1]), (tips[0], tips[2]), (tips[1], tips[2])):
        b.draw(c, b.capsule_sdf(ax, ay, bx, by, 3.0), (255, 255, 255))
    # Fill the triangle between the strokes.
    for k in range(1, 8):
        t = k / 8.0
        ax, ay = tips[1][0] + (tips[2][0] - tips[1][0]) * t, tips[1][1] + (tips[2][1] - tips[1][1]) * t
        b.draw(c, b.capsule_sdf(tips[0][0], tips[0][1], ax, ay, 3.0), (255, 255, 255))
    return c.rows()


def round_badge(size, fill, letter):
    """A round button picture with a capital on it (the A and B hints)."""
    b = _base()
    c = b.Canvas(size, size, 100.0, 100.0)
    b.draw(c, b.circle_sdf(50, 50, 48), (250, 250, 250))
    b.draw(c, b.circle_sdf(50, 50, 42), fill)
    b.draw_text(c, letter, 50, 27, 46, (255, 255, 255), 0.2)
    return c.rows()


def hand_cursor(size):
    """A pointing hand: a palm with the first finger up."""
    b = _base()
    c = b.Canvas(size, size, 100.0, 100.0)
    skin, edge = (252, 228, 200), (120, 80, 50)
    for colour, grow in ((edge, 4.0), (skin, 0.0)):
        b.draw(c, b.capsule_sdf(30, 12, 30, 55, 8 + grow), colour)
        for k, top in enumerate((48, 52, 58)):
            b.draw(c, b.capsule_sdf(44 + 12 * k, top, 44 + 12 * k, 72, 7 + grow), colour)
        b.draw(c, b.round_rect_sdf(48, 76, 24 + grow, 18 + grow, 10), colour)
        b.draw(c, b.capsule_sdf(18, 60, 26, 74, 6 + grow), colour)
    return c.rows()


def clear_picture(size):
    return [[CLEAR] * size for _ in range(size)]


def panel(width, height, fill, edge):
    b = _base()
    c = b.Canvas(width, height, 100.0, 100.0 * height / width)
    h = 100.0 * height / width
    b.draw(c, b.round_rect_sdf(50, h / 2, 50, h / 2, 8), edge, 0.95)
    b.draw(c, b.round_rect_sdf(50, h / 2, 47, h / 2 - 3, 6), fill, 0.92)
    return c.rows()


# The training poses' figures, from the load screen's nine: the figure, a
# turn in degrees (lying and bending poses) and a mirror.
POSE_FIGURES = {
    "mountain": (0, 0, False), "staff": (5, 70, False), "Revolvedsideangle": (4, 0, True),
    "triangle": (4, 0, False), "standForward": (7, 20, False), "fourlimbedstaff": (0, 80, False),
    "fullboat": (5, 40, False), "garland": (5, 0, True), "treepose": (2, 0, False), "cowface": (6, 0, True),
    "boundangle": (7, 0, True), "camelpose": (6, -30, False), "childpose": (7, 70, False),
    "cobrapose": (8, 30, False), "crane": (8, 0, True), "Down_Dog": (1, 120, False), "Corpse": (0, 90, False),
    "eaglePose": (6, 0, False), "extendedside": (3, 0, True), "bowpose": (8, 180, False),
    "hero": (3, 0, False), "heron": (8, 0, False), "hialfSpine": (4, 20, True), "bridge": (1, 180, False),
    "sideplank": (3, 70, False), "Locust": (8, 100, False), "lotus": (7, 0, False),
    "Lordofthedance": (8, -20, False), "noblepose": (1, 0, False), "crescent_moon": (6, 0, False),
    "Fish": (0, -90, True), "Little_Boat": (5, 30, True), "Plough": (1, 160, True), "sunstatuation": (1, 0, False),
}


def posed(figure, turn, mirror):
    """The figure turned about the card's centre and mirrored."""
    c, s = math.cos(math.radians(turn)), math.sin(math.radians(turn))
    out = {}
    for joint, (x, y) in figure.items():
        if mirror:
            x = 100 - x
        dx, dy = x - 50, y - 55
        out[joint] = (50 + dx * c - dy * s, 55 + dx * s + dy * c)
    return out


def cutout(rows, under):
    """The picture's card over a plain colour and clear around it: texels at
    least half covered become opaque (their soft edge mixed with the ground),
    the others clear, so that the picture is stored compressed."""
    out = []
    for row in rows:
        out.append([tuple(int(round((p[k] * p[3] + under[k] * (255 - p[3])) / 255.0)) for k in range(3)) + (255,)
                    if p[3] >= 128 else CLEAR for p in row])
    return out


# The cards stand on the training and routine pages' backgrounds.
CARD_GROUND = (110, 160, 150)
# A card's button is 15.16 % of the screen wide, its neighbours 12 % apart:
# the card itself fills the middle of its picture, so that the cards of a
# row stand apart. Half its width, of 100.
CARD_HALF_WIDTH = 37.0
# The figure is drawn smaller by this much to stand on the narrower card.
CARD_FIGURE_SCALE = 0.74


def pose_card(name, highlighted):
    return cutout(_pose_card(name, highlighted), CARD_GROUND)


def narrow_card(c, b, edge, face):
    """A card with rounded corners in the middle of its picture."""
    b.draw(c, b.round_rect_sdf(50, 50, CARD_HALF_WIDTH, 49, 8), edge)
    b.draw(c, b.round_rect_sdf(50, 50, CARD_HALF_WIDTH - 2.5, 46.5, 6.5), face)


def _pose_card(name, highlighted):
    b = _base()
    index, turn, mirror = POSE_FIGURES[name]
    pose = posed(b.POSES[index], turn, mirror)
    # The figure shrunk about the card's middle, its mat under it.
    pose = {j: (50 + (x - 50) * CARD_FIGURE_SCALE, 55 + (y - 55) * CARD_FIGURE_SCALE) for j, (x, y) in pose.items()}
    c = b.Canvas(64, 64, 100.0, 100.0)
    narrow_card(c, b, lambda x, y: b.mix((255, 251, 244), (240, 228, 212), y / 100.0),
                lambda x, y: b.mix((255, 253, 248), (246, 236, 222), y / 100.0))
    b.draw(c, b.round_rect_sdf(50, 84.5, 28, 1.8, 1.8), (120, 186, 170))
    body, limb, r = (214, 108, 92), (226, 128, 108), 3.6 * CARD_FIGURE_SCALE
    for a, z in (("neck", "le"), ("le", "lh"), ("neck", "re"), ("re", "rh")):
        b.draw(c, b.capsule_sdf(*pose[a], *pose[z], r * 0.85), limb)
    for a, z in (("hips", "lk"), ("lk", "lf"), ("hips", "rk"), ("rk", "rf")):
        b.draw(c, b.capsule_sdf(*pose[a], *pose[z], r), limb)
    b.draw(c, b.capsule_sdf(*pose["neck"], *pose["hips"], r * 1.7), body)
    b.draw(c, b.circle_sdf(*pose["head"], 6.2 * CARD_FIGURE_SCALE), body)
    if highlighted:
        # The highlight: the card with a warm glowing border.
        ring = lambda x, y: abs(b.round_rect_sdf(50, 50, CARD_HALF_WIDTH - 1.5, 47.5, 7.5)[0](x, y)) - 2.5
        c.shape(ring, (0, 0, 100, 100), (255, 196, 40))
    return c.rows()


ROUTINE_TINTS = {
    "Arthritis": (120, 170, 210), "backache": (200, 150, 110), "common_cold": (130, 190, 170),
    "housewives": (210, 140, 170), "obesity": (230, 180, 90), "students": (150, 150, 220),
    "abdominal": (110, 190, 120), "headache": (190, 120, 120), "heart_disease": (220, 100, 110),
}


def routine_card(name):
    """A card of the routine's colour with a heart of light and two figures."""
    return cutout(_routine_card(name), (140, 110, 150))


def _routine_card(name):
    b = _base()
    tint = ROUTINE_TINTS[name]
    c = b.Canvas(64, 64, 100.0, 100.0)
    narrow_card(c, b, tuple(min(255, v + 40) for v in tint),
                lambda x, y: b.mix(tint, (255, 255, 255), 0.5 - y / 250.0))
    b.draw(c, b.circle_sdf(50, 42, 18), (255, 255, 255), 0.35)
    small = posed(b.POSES[0], 0, False)
    for dx in (-14, 14):
        for a, z in (("neck", "hips"), ("hips", "lf"), ("hips", "rf"), ("neck", "lh"), ("neck", "rh")):
            ax, ay = small[a]
            bx, by = small[z]
            b.draw(c, b.capsule_sdf(50 + (ax - 50) * 0.45 + dx, 30 + ay * 0.55, 50 + (bx - 50) * 0.45 + dx,
                                    30 + by * 0.55, 1.8), (250, 250, 250))
        hx, hy = small["head"]
        b.draw(c, b.circle_sdf(50 + (hx - 50) * 0.45 + dx, 30 + hy * 0.55, 3.6), (250, 250, 250))
    return c.rows()


def bar(width, height, fill, edge):
    b = _base()
    c = b.Canvas(width, height, 100.0 * width / height, 100.0)
    w = 100.0 * width / height
    b.draw(c, b.round_rect_sdf(w / 2, 50, w / 2, 50, min(w, 100) * 0.3), edge)
    b.draw(c, b.round_rect_sdf(w / 2, 50, w / 2 - 8, 42, min(w, 100) * 0.25), fill)
    return c.rows()


def star(size, filled):
    b = _base()
    c = b.Canvas(size, size, 100.0, 100.0)
    points = []
    for k in range(10):
        r = 46 if k % 2 == 0 else 20
        a = math.radians(-90 + 36 * k)
        points.append((50 + r * math.cos(a), 52 + r * math.sin(a)))
    for k in range(10):
        (ax, ay), (bx, by) = points[k], points[(k + 1) % 10]
        b.draw(c, b.capsule_sdf(ax, ay, bx, by, 3.0), (240, 190, 40))
    if filled:
        for k in range(0, 10, 2):
            b.draw(c, b.capsule_sdf(50, 52, points[k][0], points[k][1], 10), (250, 210, 60))
        b.draw(c, b.circle_sdf(50, 52, 20), (250, 210, 60))
    return c.rows()


# The controller icons of laid-out text (the button bars' hints): one
# picture of 4 x 4 cells of 64 texels, addressed by the icon tables of
# the tagged text. Row 0: A, B, 1, 2; row 1: PLUS, MINUS and the two
# sticks; row 2: HOME, Z, C and the +Control Pad; row 3: nothing, then the
# four big arrows (up, down, left, right), 47 or 48 texels wide each.
ICON_CELL = 64
ICON_ARROW_SLOTS = (("up", 64, 112), ("down", 112, 160), ("left", 160, 208), ("right", 208, 256))


def controller_icons():
    b = _base()
    c = b.Canvas(256, 256, 256.0, 256.0)
    white, ink, grey = (250, 250, 250), (40, 48, 64), (200, 205, 215)

    def badge(col, row, fill, text, size=30, round_=True):
        cx, cy = col * ICON_CELL + 32, row * ICON_CELL + 32
        if round_:
            b.draw(c, b.circle_sdf(cx, cy, 29), white)
            b.draw(c, b.circle_sdf(cx, cy, 25), fill)
        else:
            b.draw(c, b.round_rect_sdf(cx, cy, 29, 20, 8), white)
            b.draw(c, b.round_rect_sdf(cx, cy, 25, 16, 6), fill)
        if text:
            b.draw_text(c, text, cx, cy - size / 2, size, white, 0.2)

    def stick(col, row):
        cx, cy = col * ICON_CELL + 32, row * ICON_CELL + 32
        b.draw(c, b.circle_sdf(cx, cy, 29), white)
        b.draw(c, b.circle_sdf(cx, cy, 25), ink)
        b.draw(c, b.circle_sdf(cx, cy, 13), grey)
        b.draw(c, b.circle_sdf(cx, cy, 9), white)

    def cross(col, row):
        cx, cy = col * ICON_CELL + 32, row * ICON_CELL + 32
        for w, h, colour in ((29, 11, white), (11, 29, white), (25, 7, ink), (7, 25, ink)):
            b.draw(c, b.round_rect_sdf(cx, cy, w, h, 3), colour)

    def arrow(direction, x0, x1):
        # Drawn for a 48 x 48 icon whose picture is the slot's 48 x 64.
        cx, cy = (x0 + x1) / 2.0, 224.0
        sx, sy = (x1 - x0) / 48.0, 64.0 / 48.0
        tips = {
            "up": ((0, -16), (-15, 10), (15, 10)),
            "down": ((0, 16), (-15, -10), (15, -10)),
            "left": ((-16, 0), (10, -15), (10, 15)),
            "right": ((16, 0), (-10, -15), (-10, 15)),
        }[direction]
        points = [(cx + x * sx, cy + y * sy) for x, y in tips]
        for colour, r in ((white, 5.0), (ink, 2.6)):
            for (ax, ay), (bx, by) in ((points[0], points[1]), (points[0], points[2]), (points[1], points[2])):
                b.draw(c, b.capsule_sdf(ax, ay, bx, by, r), colour)
            for k in range(1, 12):
                t = k / 12.0
                ax = points[1][0] + (points[2][0] - points[1][0]) * t
                ay = points[1][1] + (points[2][1] - points[1][1]) * t
                b.draw(c, b.capsule_sdf(points[0][0], points[0][1], ax, ay, r), colour)

    blue, red, slate = (60, 110, 200), (200, 80, 60), (90, 100, 120)
    badge(0, 0, blue, "A")
    badge(1, 0, red, "B")
    badge(2, 0, slate, "1")
    badge(3, 0, slate, "2")
    badge(0, 1, slate, "+", 26)
    badge(1, 1, slate, "-", 26)
    stick(2, 1)
    stick(3, 1)
    badge(0, 2, slate, "HOME", 11, False)
    badge(1, 2, slate, "Z", 26, False)
    badge(2, 2, slate, "C")
    cross(3, 2)
    for direction, x0, x1 in ICON_ARROW_SLOTS:
        arrow(direction, x0, x1)
    return c.rows()


def write_screen_pictures(art, write_png):
    """Every picture the menus' screens and the HUD's table name."""
    ui = os.path.join(art, "ui")
    interface = os.path.join(ui, "Interface")

    def out(name, width, height, rows):
        path = os.path.join(interface, name + ".png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_png(path, width, height, rows, True)

    hand = hand_cursor(64)
    path = os.path.join(ui, "HandCursor.png")
    write_png(path, 64, 64, hand, True)

    out("StartScreen/StartScreen_BG", 512, 512, background((250, 214, 160), (120, 150, 190), "RUVU", (34, 62, 110)))
    out("Common/Common_BG", 512, 512, background((150, 190, 215), (60, 90, 140)))
    out("TraningMode/TraningMode_BG", 512, 512, background((160, 205, 190), (50, 110, 110)))
    out("RoutineMode/RoutineMode_BG", 512, 512, background((220, 190, 215), (90, 70, 130)))
    out("OptionScreen/option_menu_BG", 512, 512, background((200, 210, 230), (80, 90, 130)))
    out("OptionScreen/CreateProfile_Keyboard_BG", 512, 512, background((210, 220, 200), (90, 110, 90)))

    blue, blue_edge = (60, 120, 190), (200, 225, 250)
    gold, gold_edge, glow = (235, 170, 50), (255, 240, 200), (255, 250, 220)
    green, green_edge = (60, 150, 110), (205, 240, 220)
    for name, w, h, fill, edge in (("ButtonType1", 128, 64, blue, blue_edge), ("ButtonType2", 128, 64, blue, blue_edge),
                                   ("ButtonType2Sel", 128, 64, (250, 250, 245), (250, 200, 90)),
                                   ("ButtonType4", 128, 64, green, green_edge),
                                   ("KeyboardKey", 32, 32, (70, 80, 100), (210, 215, 225)),
                                   ("KeyboardShift", 64, 32, (70, 80, 100), (210, 215, 225)),
                                   ("KeyboardSpace", 256, 32, (70, 80, 100), (210, 215, 225))):
        out("Common/" + name, w, h, button(w, h, fill, edge))
        out("Common/" + name + "_hl", w, h, button(w, h, gold, gold_edge, glow))
    for name, direction in (("ButtonType3UP", "up"), ("ButtonType3DOWN", "down"), ("plus_arrow", "right"),
                            ("minus_arrow", "left")):
        out("Common/" + name, 64, 64, arrow_button(64, 64, blue, blue_edge, direction))
        out("Common/" + name + "_hl", 64, 64, arrow_button(64, 64, gold, gold_edge, direction, glow))
    out("Blank", 8, 8, clear_picture(8))
    out("pause_bg", 128, 64, panel(128, 64, (30, 50, 80), (230, 210, 150)))
    # The A mark sits in a message window's right margin: 32 pixels square.
    out("IngameHUD/MessageDialog/a_btn", 32, 32, round_badge(32, (60, 110, 200), "A"))
    out("IngameHUD/MessageDialog/b_btn", 64, 64, round_badge(64, (200, 80, 60), "B"))
    out("Common/ControllerIcons", 256, 256, controller_icons())

    for name in POSE_FIGURES:
        if name not in ("Fish", "Little_Boat", "Plough", "sunstatuation"):
            out("TraningMode/" + name, 64, 64, pose_card(name, False))
        out("TraningMode/" + name + "_hl", 64, 64, pose_card(name, True))
    for name in ROUTINE_TINTS:
        out("RoutineMode/" + name, 64, 64, routine_card(name))

    hud = "IngameHUD/"
    out(hud + "CamControl/pan_left", 64, 64, arrow_button(64, 64, blue, blue_edge, "left"))
    out(hud + "CamControl/pan_Right", 64, 64, arrow_button(64, 64, blue, blue_edge, "right"))
    out(hud + "CamControl/panleft_text", 64, 64, button(64, 64, blue, blue_edge))
    out(hud + "RatingControl/rating_0_100_bar", 256, 64, bar(256, 64, (90, 200, 120), (240, 240, 240)))
    out(hud + "RatingControl/star_full", 64, 64, star(64, True))
    out(hud + "RatingControl/star_half", 64, 64, star(64, True))
    out(hud + "RatingControl/star_empty", 64, 64, star(64, False))
    out(hud + "SteadinessBar/Bar", 32, 256, bar(32, 256, (40, 50, 70), (220, 220, 230)))
    out(hud + "SteadinessBar/Filler", 32, 256, bar(32, 256, (90, 200, 120), (90, 200, 120)))
    out(hud + "BalaceBoard/Pressure_Guage_Bar", 32, 256, bar(32, 256, (60, 90, 160), (220, 220, 230)))
    out(hud + "BalaceBoard/Lock_Zone", 16, 64, bar(16, 64, (90, 200, 120), (90, 200, 120)))
    out(hud + "BalaceBoard/Slider_Incorrect", 16, 16, bar(16, 16, (220, 60, 60), (220, 60, 60)))
    out(hud + "BalaceBoard/Slider_Correct", 32, 16, bar(32, 16, (60, 220, 90), (60, 220, 90)))


# The window styles' fill and rim colours (r, g, b, a).
DIALOG_STYLES = {
    "voice": ((40, 70, 120, 220), (200, 225, 250, 255)),
    "info": ((30, 90, 80, 220), (190, 240, 220, 255)),
    "messageBG": ((60, 50, 90, 220), (220, 205, 245, 255)),
    "alert": ((130, 40, 40, 230), (255, 210, 170, 255)),
    "Option": ((50, 60, 80, 200), (250, 210, 110, 255)),
}
SLICE = 16


def window_slice(piece, fill, rim):
    """One 16 x 16 slice of a rounded window: the rim is two texels wide and
    the corners are quarter circles of the slice's size."""
    rows = []
    for y in range(SLICE):
        row = []
        for x in range(SLICE):
            # Distance in from the window's outer edges for this slice.
            left = x if piece in ("TL_Corner", "BL_Corner", "VL_Edge") else None
            right = SLICE - 1 - x if piece in ("TR_Corner", "BR_Corner", "VR_Edge") else None
            top = y if piece in ("TL_Corner", "TR_Corner", "HT_Edge") else None
            bottom = SLICE - 1 - y if piece in ("BL_Corner", "BR_Corner", "HB_Edge") else None
            dx = left if left is not None else right
            dy = top if top is not None else bottom
            if dx is not None and dy is not None:
                r = SLICE - 0.5
                d = math.hypot(r - dx, r - dy)
                inside = r - d
            else:
                inside = min(v for v in (dx, dy, 99) if v is not None)
            if inside < 0:
                row.append(CLEAR)
            elif inside < 2:
                row.append(rim)
            else:
                row.append(fill)
        rows.append(row)
    return rows


def dialog_icon(fill, rim):
    """A small round badge drawn over the window's top-left corner."""
    rows = []
    for y in range(SLICE):
        row = []
        for x in range(SLICE):
            d = math.hypot(x - 7.5, y - 7.5)
            row.append(rim if d < 3 else (fill[:3] + (255,)) if d < 6 else rim if d < 7.5 else CLEAR)
        rows.append(row)
    return rows


def small_arrow(size, direction, colour):
    """A solid triangle pointing up, down or both ways."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            half = abs(x - (size - 1) / 2.0)
            up = half <= (y - 1) / 2.0 and y < size - 1
            down = half <= (size - 2 - y) / 2.0 and y > 0
            if direction == "both":
                shown = (half <= (y - 1) and y < size // 2) or (half <= (size - 2 - y) and y >= size // 2)
            else:
                shown = up if direction == "up" else down
            row.append(colour if shown else CLEAR)
        rows.append(row)
    return rows


def cursor_icon(size, kind):
    """The overlay's cursor icons: a cross hair, a door, the guide's mark, a
    question mark and a staircase, light on a dark disc."""
    light, dark = (250, 246, 236, 255), (30, 40, 60, 200)
    rows = []
    c = (size - 1) / 2.0
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - c, y - c)
            u, v = (x - c) / c, (y - c) / c
            if kind == "crossHair":
                mark = (abs(u) < 0.1 or abs(v) < 0.1) and d < c * 0.9 or abs(d - c * 0.6) < 1.0
            elif kind == "behind_door":
                mark = (abs(u) < 0.45 and abs(v + 0.05) < 0.7) and not (abs(u) < 0.3 and abs(v + 0.05) < 0.55) \
                    or math.hypot(u - 0.15, v) < 0.08
            elif kind == "guru_info":
                mark = abs(u) < 0.1 and -0.2 < v < 0.6 or math.hypot(u, v + 0.45) < 0.13
            elif kind == "qmark":
                ring = abs(math.hypot(u, v + 0.25) - 0.3) < 0.1 and not (v > -0.25 and u < 0)
                mark = ring or abs(u) < 0.1 and 0.0 < v < 0.3 or math.hypot(u, v - 0.55) < 0.12
            else:  # upwardsstaircase
                step = int((u + 0.6) / 0.3)
                mark = -0.6 <= u < 0.6 and v > 0.5 - 0.3 * (step + 1) and v < 0.6
            if d > c:
                row.append(CLEAR)
            elif mark:
                row.append(light)
            else:
                row.append(dark)
        rows.append(row)
    return rows


def write_hud_pictures(art, write_png):
    """The ruvu HUD's message windows and the overlay's cursor icons."""
    ui = os.path.join(art, "ui")
    dialog = os.path.join(ui, "Interface", "IngameHUD", "MessageDialog")

    def out(path, width, height, rows):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_png(path, width, height, rows, True)

    for style, (fill, rim) in DIALOG_STYLES.items():
        folder = os.path.join(dialog, style)
        for piece in ("TR_Corner", "BR_Corner", "TL_Corner", "BL_Corner", "HT_Edge", "HB_Edge", "VR_Edge",
                      "VL_Edge", "Fill"):
            out(os.path.join(folder, piece + ".png"), SLICE, SLICE, window_slice(piece, fill, rim))
            # The translucent fill blends over the scene (a cut-out would drop it).
            with open(os.path.join(folder, piece + ".texinfo"), "w") as f:
                f.write("# A window piece whose fill is translucent.\ntype = gc-32-bit\nalpha = blend\n")
        out(os.path.join(folder, "ICON.png"), SLICE, SLICE, dialog_icon(fill, rim))
    out(os.path.join(dialog, "a_btnSel.png"), 32, 32, round_badge(32, (120, 170, 250), "A"))
    gold = (250, 210, 110, 255)
    out(os.path.join(dialog, "arrows.png"), SLICE, SLICE, small_arrow(SLICE, "both", gold))
    out(os.path.join(dialog, "up_arrow.png"), SLICE, SLICE, small_arrow(SLICE, "up", gold))
    out(os.path.join(dialog, "down_arrow.png"), SLICE, SLICE, small_arrow(SLICE, "down", gold))
    # Lung_base comes with the pose pictures.
    for kind in ("crossHair", "behind_door", "guru_info", "qmark", "upwardsstaircase"):
        out(os.path.join(ui, kind + ".png"), 32, 32, cursor_icon(32, kind))
