#!/usr/bin/env python3
"""Writes the sample disc's models as glTF 2.0 files with embedded buffers:
a room shell, a hall shell, a mat, the highlight marker of the halls' people,
a falling leaf, the pose room's candle lamp and tall mirror, the first
hall's lamp over the door, a curtain rod, a grass tuft, a glass pane's
frame, the hall's banner and a potted plant (skinned, for the cloth simulation), into
disc-src/pods/WIIMODEL.POD/models/; and the walkable floors of the first hall
and of the pose room into disc-src/pods/WIISET.POD/sets/, which the disc
builder turns into the sets' navigation data. Run it from the repository's top after
changing a shape; the disc builder converts the files into ".smb" models.
The glTF material names are the names of the disc's materials
(WIIMODEL.POD/materials/): the room's are the disc's floor and wall; for the
figure's and the mat's, whose colour is their base colour, the script also
writes each material's source and a small picture of its colour
(WIIART.POD/art/).

Units are feet, the world's length unit (the camera's eye stands 5.5 above
the player's feet), +y up, the figure facing +z (glTF's front), which the
converter keeps as the forward of the engine's characters (a level turns a
person to face the player's camera).
"""
import base64
import json
import math
import os
import struct
import zlib

OUT = os.path.join("disc-src", "pods", "WIIMODEL.POD", "models")
MATERIALS = os.path.join("disc-src", "pods", "WIIMODEL.POD", "materials")
ART = os.path.join("disc-src", "pods", "WIIART.POD", "art")
SETS = os.path.join("disc-src", "pods", "WIISET.POD", "sets")


def write_swatch(name, rgba, description):
    """An 8 x 8 picture of one colour, and the material that draws with it."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    pixel = bytes(int(round(c * 255)) for c in rgba[:3])
    rows = b"".join(b"\0" + pixel * 8 for _ in range(8))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    with open(os.path.join(ART, name + ".png"), "wb") as f:
        f.write(png)
    with open(os.path.join(MATERIALS, name + ".mat"), "w") as f:
        f.write("# %s: the colour of its picture, lit.\ndiffuse0 = %s.tga\nspecular-power = 16\n"
                % (description, name))


class Mesh:
    """Triangles with positions, normals and texture coordinates; fronts are
    counter-clockwise seen from the side the normal points to."""

    def __init__(self):
        self.pos, self.nrm, self.uv, self.idx = [], [], [], []

    def vertex(self, p, n, uv):
        self.pos.append(p)
        self.nrm.append(n)
        self.uv.append(uv)
        return len(self.pos) - 1

    def quad(self, a, b, c, d, n, size=(1.0, 1.0)):
        """a, b, c, d counter-clockwise seen from the front."""
        i = [self.vertex(p, n, uv) for p, uv in
             zip((a, b, c, d), ((0, size[1]), (size[0], size[1]), (size[0], 0), (0, 0)))]
        self.idx += [i[0], i[1], i[2], i[0], i[2], i[3]]


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def add(a, b):
    return [a[i] + b[i] for i in range(3)]


def scale(a, s):
    return [x * s for x in a]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def norm(a):
    length = math.sqrt(sum(x * x for x in a))
    return [x / length for x in a]


def box(mesh, lo, hi, inward=False):
    """An axis-aligned box; with inward the faces look into it (a room)."""
    x0, y0, z0 = lo
    x1, y1, z1 = hi
    faces = [  # corners counter-clockwise seen from outside, outward normal
        ([x0, y0, z1], [x1, y0, z1], [x1, y1, z1], [x0, y1, z1], [0, 0, 1], (x1 - x0, y1 - y0)),
        ([x1, y0, z0], [x0, y0, z0], [x0, y1, z0], [x1, y1, z0], [0, 0, -1], (x1 - x0, y1 - y0)),
        ([x1, y0, z1], [x1, y0, z0], [x1, y1, z0], [x1, y1, z1], [1, 0, 0], (z1 - z0, y1 - y0)),
        ([x0, y0, z0], [x0, y0, z1], [x0, y1, z1], [x0, y1, z0], [-1, 0, 0], (z1 - z0, y1 - y0)),
        ([x0, y1, z1], [x1, y1, z1], [x1, y1, z0], [x0, y1, z0], [0, 1, 0], (x1 - x0, z1 - z0)),
        ([x0, y0, z0], [x1, y0, z0], [x1, y0, z1], [x0, y0, z1], [0, -1, 0], (x1 - x0, z1 - z0)),
    ]
    for a, b, c, d, n, size in faces:
        if inward:
            mesh.quad(d, c, b, a, scale(n, -1), size)
        else:
            mesh.quad(a, b, c, d, n, size)


def grid(mesh, start, rows, segments, turned=False):
    """Two triangles for each cell of the rows + 1 rings of segments + 1
    vertices from start, one ring after another; turned winds them the
    other way round."""
    row = segments + 1
    for k in range(rows):
        for s in range(segments):
            i0 = start + k * row + s
            i1, i2, i3 = i0 + 1, i0 + row, i0 + row + 1
            mesh.idx += [i0, i3, i1, i0, i2, i3] if turned else [i0, i1, i3, i0, i3, i2]


def capsule(mesh, a, b, r0, r1=None, segments=14, rings=5):
    """A tapered capsule from a to b: a cylinder with a hemisphere at each end."""
    r1 = r0 if r1 is None else r1
    axis = norm(sub(b, a))
    helper = [1, 0, 0] if abs(axis[0]) < 0.9 else [0, 0, 1]
    u = norm(cross(axis, helper))
    v = cross(axis, u)
    # Profile from the tip below a to the tip beyond b: (distance along the
    # axis, radius, axial part of the normal, radial part of the normal).
    length = math.sqrt(sum(x * x for x in sub(b, a)))
    profile = []
    for i in range(rings + 1):
        t = -math.pi / 2 + (math.pi / 2) * i / rings
        profile.append((r0 * math.sin(t), r0 * math.cos(t), math.sin(t), math.cos(t)))
    for i in range(rings + 1):
        t = (math.pi / 2) * i / rings
        profile.append((length + r1 * math.sin(t), r1 * math.cos(t), math.sin(t), math.cos(t)))
    start = len(mesh.pos)
    for k, (d, r, na, nr) in enumerate(profile):
        for s in range(segments + 1):
            ang = 2 * math.pi * s / segments
            radial = add(scale(u, math.cos(ang)), scale(v, math.sin(ang)))
            p = add(add(a, scale(axis, d)), scale(radial, r))
            n = norm(add(scale(axis, na), scale(radial, nr)))
            mesh.vertex(p, n, (s / segments, k / (len(profile) - 1)))
    grid(mesh, start, len(profile) - 1, segments)


def sphere(mesh, c, rx, ry=None, rz=None, segments=16, rings=12):
    ry = rx if ry is None else ry
    rz = rx if rz is None else rz
    start = len(mesh.pos)
    for k in range(rings + 1):
        t = -math.pi / 2 + math.pi * k / rings
        for s in range(segments + 1):
            ang = 2 * math.pi * s / segments
            d = [math.cos(t) * math.cos(ang), math.sin(t), math.cos(t) * math.sin(ang)]
            p = [c[0] + rx * d[0], c[1] + ry * d[1], c[2] + rz * d[2]]
            n = norm([d[0] / rx, d[1] / ry, d[2] / rz])
            mesh.vertex(p, n, (s / segments, k / rings))
    grid(mesh, start, rings, segments, turned=True)


class Gltf:
    def __init__(self):
        self.doc = {"asset": {"version": "2.0", "generator": "make_sample_models.py"},
                    "scene": 0, "scenes": [{"nodes": []}], "nodes": [], "meshes": [],
                    "materials": [], "accessors": [], "bufferViews": [], "buffers": []}
        self.blob = bytearray()
        self.material_index = {}

    def material(self, name, rgba, description=None):
        if description:
            write_swatch(name, rgba, description)
        if name not in self.material_index:
            self.material_index[name] = len(self.doc["materials"])
            self.doc["materials"].append({"name": name, "pbrMetallicRoughness": {
                "baseColorFactor": rgba, "metallicFactor": 0.0, "roughnessFactor": 0.9}})
        return self.material_index[name]

    def accessor(self, data, fmt, kind, count, target, bounds=False):
        while len(self.blob) % 4:
            self.blob.append(0)
        offset = len(self.blob)
        self.blob += data
        view = {"buffer": 0, "byteOffset": offset, "byteLength": len(data)}
        if target:
            view["target"] = target
        self.doc["bufferViews"].append(view)
        acc = {"bufferView": len(self.doc["bufferViews"]) - 1, "componentType": fmt,
               "count": count, "type": kind}
        if bounds:
            acc["min"], acc["max"] = bounds
        self.doc["accessors"].append(acc)
        return len(self.doc["accessors"]) - 1

    def mesh_node(self, name, mesh, material, extras=None):
        flat = lambda rows: [x for r in rows for x in r]
        lo = [min(p[i] for p in mesh.pos) for i in range(3)]
        hi = [max(p[i] for p in mesh.pos) for i in range(3)]
        n = len(mesh.pos)
        attrs = {
            "POSITION": self.accessor(struct.pack("<%df" % (3 * n), *flat(mesh.pos)), 5126, "VEC3", n, 34962,
                                      (lo, hi)),
            "NORMAL": self.accessor(struct.pack("<%df" % (3 * n), *flat(mesh.nrm)), 5126, "VEC3", n, 34962),
            "TEXCOORD_0": self.accessor(struct.pack("<%df" % (2 * n), *flat(mesh.uv)), 5126, "VEC2", n, 34962),
        }
        indices = self.accessor(struct.pack("<%dH" % len(mesh.idx), *mesh.idx), 5123, "SCALAR",
                                len(mesh.idx), 34963)
        prim = {"attributes": attrs, "indices": indices, "mode": 4}
        if material is not None:
            prim["material"] = material
        self.doc["meshes"].append({"name": name, "primitives": [prim]})
        node = {"name": name, "mesh": len(self.doc["meshes"]) - 1}
        if extras:
            node["extras"] = extras
        return self.node(node)

    def rotation_animation(self, name, node, times, quats):
        """An animation turning the node: its rotations (x, y, z, w, as
        glTF keeps them) at the times in seconds, linearly between."""
        t = self.accessor(struct.pack("<%df" % len(times), *times), 5126, "SCALAR", len(times), None,
                          ([min(times)], [max(times)]))
        r = self.accessor(struct.pack("<%df" % (4 * len(quats)), *[x for q in quats for x in q]), 5126, "VEC4",
                          len(quats), None)
        self.doc.setdefault("animations", []).append({
            "name": name, "samplers": [{"input": t, "output": r, "interpolation": "LINEAR"}],
            "channels": [{"sampler": 0, "target": {"node": node, "path": "rotation"}}]})

    def node(self, node):
        self.doc["nodes"].append(node)
        index = len(self.doc["nodes"]) - 1
        self.doc["scenes"][0]["nodes"].append(index)
        return index

    def fan_node(self, name, faces, extras=None):
        """A node of convex faces, each a triangle-fan primitive of its
        corners: the walkable surface's polygons."""
        prims = []
        for face in faces:
            lo = [min(p[i] for p in face) for i in range(3)]
            hi = [max(p[i] for p in face) for i in range(3)]
            data = struct.pack("<%df" % (3 * len(face)), *[x for p in face for x in p])
            prims.append({"attributes": {"POSITION": self.accessor(data, 5126, "VEC3", len(face), 34962, (lo, hi))},
                          "mode": 6})
        self.doc["meshes"].append({"name": name, "primitives": prims})
        node = {"name": name, "mesh": len(self.doc["meshes"]) - 1}
        if extras:
            node["extras"] = extras
        return self.node(node)

    def write(self, name, folder=OUT):
        self.write_to(folder, name)

    def write_to(self, folder, name):
        self.doc["buffers"] = [{"byteLength": len(self.blob), "uri": "data:application/octet-stream;base64,"
                                + base64.b64encode(bytes(self.blob)).decode("ascii")}]
        with open(os.path.join(folder, name), "w") as f:
            json.dump(self.doc, f, indent=1)
            f.write("\n")


def shell(name, lo, hi, door, furnish=None, wall="wall", floor_material="floor", open_ends=()):
    """A room's shell seen from inside, from corner lo to corner hi (floor at
    lo's height), with its floor, walls and ceiling textured at one tile per
    2 ft across (four planks) and 1.6 ft up, a collision box and a door tag
    (none when door is None); furnish(g) adds what stands in it. wall and
    floor_material name the disc's materials of its walls and ceiling and of
    its floor. open_ends lists the ends left open, "near" (lo's z) or "far"
    (hi's z), where the shell meets another room's: the tiles are counted
    from fixed edges (the floor and the x = lo side wall from lo's z, the other
    side wall from hi's z), so the pieces of one long shell cut at an even
    number of feet from both its ends line up as the whole would."""
    g = Gltf()
    if furnish:
        furnish(g)
    floor, walls, ceiling = Mesh(), Mesh(), Mesh()
    x0, y0, z0 = lo
    x1, height, z1 = hi
    tiles = ((x1 - x0) / 2, (z1 - z0) / 2)
    floor.quad([x0, y0, z1], [x1, y0, z1], [x1, y0, z0], [x0, y0, z0], [0, 1, 0], tiles)
    ceiling.quad([x0, height, z0], [x1, height, z0], [x1, height, z1], [x0, height, z1], [0, -1, 0], tiles)
    shell, collision, floor_collision = Mesh(), Mesh(), Mesh()
    box(shell, lo, hi, inward=True)
    for i in range(0, len(shell.idx), 6):
        corner = shell.idx[i]
        normal = shell.nrm[corner]
        base = [shell.pos[k] for k in shell.idx[i:i + 6]]
        # An open end is neither drawn nor collided with.
        if ("near" in open_ends and normal[2] > 0.5) or ("far" in open_ends and normal[2] < -0.5):
            continue
        # The floor collides apart from the rest, so that the set gives it a
        # ground type of its own.
        (floor_collision if normal[1] > 0.5 else collision).quad(base[0], base[1], base[2], base[5], normal)
        if abs(normal[1]) < 0.5:   # the four walls: the shell less its floor and ceiling
            across = math.dist(base[0], base[1])
            walls.quad(base[0], base[1], base[2], base[5], normal, (across / 2, 1.6))
    g.mesh_node("floor", floor, g.material(floor_material, [1, 1, 1, 1]))
    g.mesh_node("walls", walls, g.material(wall, [1, 1, 1, 1]))
    g.mesh_node("ceiling", ceiling, g.material(wall, [1, 1, 1, 1]))
    g.mesh_node("floor_collision", floor_collision, None, {"ruvu": "collision"})
    g.mesh_node("room_collision", collision, None, {"ruvu": "collision"})
    if door is not None:
        g.node({"name": "door", "translation": door, "extras": {"ruvu": "tag"}})
    g.write(name)


def room():
    """The pose room's shell: a practice room 20 ft by 20 ft and 10 ft high."""
    half, height = 10.0, 10.0
    shell("room_shell.gltf", [-half, 0, -half], [half, height, half], [0, 0, -half])


def hall_furniture(g, painting="painting_tree", painting_at=28.0, door_at=56.0, half=20.0, height=14.0,
                   wall="wall"):
    """A hall's painting and door, in feet and in glTF's space (z mirrored:
    the engine's z is -z here). The painting stands on a dark stand left of
    the walk, painting_at ft in, facing the entrance; the pose room's door is
    set in a wing wall across the right of the hall (to its side wall at
    half), door_at ft in, where the guide stops to ask. The first floor's:
    the tree pose, 28 and 56 ft in."""
    def z(v):
        return -v
    canvas, frame, wing, door = Mesh(), Mesh(), Mesh(), Mesh()
    # The canvas faces the entrance: glTF +z is the engine's -z.
    x0, x1, y0, y1, at = -7.0, -3.0, 3.5, 7.5, z(painting_at)
    canvas.quad([x0, y0, at + 0.05], [x1, y0, at + 0.05], [x1, y1, at + 0.05], [x0, y1, at + 0.05], [0, 0, 1])
    box(frame, [x0 - 0.25, y0 - 0.25, at - 0.2], [x1 + 0.25, y1 + 0.25, at])
    box(frame, [-5.2, 0, at - 0.6], [-4.8, y0 - 0.25, at - 0.2])
    box(frame, [-6.2, 0, at - 0.8], [-3.8, 0.2, at + 0.4])
    wz = z(door_at)
    box(wing, [4.5, 0, wz - 1.0], [half, height, wz])
    dx0, dx1, dy1 = 6.0, 9.0, 7.0
    door.quad([dx0, 0, wz + 0.05], [dx1, 0, wz + 0.05], [dx1, dy1, wz + 0.05], [dx0, dy1, wz + 0.05], [0, 0, 1],
              (1.5, 3.5))
    box(frame, [dx0 - 0.3, 0, wz], [dx0, dy1 + 0.3, wz + 0.15])
    box(frame, [dx1, 0, wz], [dx1 + 0.3, dy1 + 0.3, wz + 0.15])
    box(frame, [dx0, dy1, wz], [dx1, dy1 + 0.3, wz + 0.15])
    g.mesh_node("painting", canvas, g.material(painting, [1, 1, 1, 1]))
    g.mesh_node("painting_frame", frame, g.material("person_shoes", [0.12, 0.12, 0.12, 1]))
    # The painting on its stand is solid (a wooden ground of its own in the
    # sets), so that a camera swinging round it stops in front of it instead
    # of passing behind its back.
    solid = Mesh()
    box(solid, [x0 - 0.25, y0 - 0.25, at - 0.2], [x1 + 0.25, y1 + 0.25, at + 0.05])
    box(solid, [-6.2, 0, at - 0.8], [-3.8, y0 - 0.25, at + 0.4])
    g.mesh_node("painting_collision", solid, None, {"ruvu": "collision"})
    g.mesh_node("wing_wall", wing, g.material(wall, [1, 1, 1, 1]))
    g.mesh_node("room_door", door, g.material("floor", [1, 1, 1, 1]))


def hall_with_curtain_rod(g, half=20.0):
    """The first floor's furniture and, on the left wall 39 to 51 ft in and
    10.1 ft up, the rod its curtains hang from (by the visitor's window
    spot, 40 ft in)."""
    hall_furniture(g)
    rod = Mesh()
    rod_mesh(rod, -half + 0.3, 10.1, -51.0, -39.0)
    g.mesh_node("curtain_rod", rod, g.material("curtain_rod", [0.72, 0.58, 0.28, 1]))


def hall():
    """The story floor's hall, in feet: the floors' first-person camera
    stands 5.5 above the player's feet, a person's eye height in feet, so
    the floors' levels, their people and this shell are measured in feet.
    40 ft wide, 14 ft high, running along the engine's +z from 12 ft behind
    the entrance's player to 16 ft past the end of the hall's camera paths,
    so every place the entrance and the hall stand people in lies inside it.
    The converter mirrors z (glTF is right-handed), so the shell is written
    from -end to -start to stand from start to end in the engine; the door
    tag stands at the entrance end. The entrance is the same hall, bare; the
    first floor's hall has its painting and its door, and is cut in two
    rooms 58 ft in, past the pose room's wall: the hall and its wing beyond
    (hall_wing), open to each other, so that the set streams the wing as
    the player walks toward it."""
    half, height, start, end = 20.0, 14.0, -18.0, 96.0
    cut = 58.0
    shell("entrance_shell.gltf", [-half, 0, -end], [half, height, -start], [0, 0, -start])
    shell("hall_shell.gltf", [-half, 0, -cut], [half, height, -start], [0, 0, -start], hall_with_curtain_rod,
          open_ends=("near",))
    shell("hall_wing.gltf", [-half, 0, -end], [half, height, -cut], None, wing_screen, open_ends=("far",))


def wing_screen(g, at=66.0, centre=-12.0):
    """The wing's breakable screen, at ft in, left of the walk: two columns
    of eight wooden slats (1.8 ft by 0.45 ft, small enough to fly as loose
    pieces) between two posts (0.5 by 4.8 by 0.5 ft, large enough to fall
    as bodies), and the whole panel, posts included, that they make while
    it stands. Each of the panel, the slats and the posts is drawn and
    collides by a part of its own (the collision node of "NAME" is
    "NAME_collision"), so that the set's breaker can switch them."""
    z0, z1 = -at - 0.06, -at + 0.06
    width, rows, pitch, bottom = 1.8, 8, 0.5, 0.5
    post_side, post_height = 0.5, 4.8
    x0 = centre - width
    top = bottom + rows * pitch
    posts = [([x, 0, -at - post_side / 2], [x + post_side, post_height, -at + post_side / 2])
             for x in (x0 - post_side, centre + width)]

    def piece(name, material, boxes):
        drawn, solid = Mesh(), Mesh()
        for lo, hi in boxes:
            box(drawn, lo, hi)
            box(solid, lo, hi)
        g.mesh_node(name, drawn, material)
        g.mesh_node(name + "_collision", solid, None, {"ruvu": "collision"})

    wood = g.material("floor_walnut", [1, 1, 1, 1])
    piece("screen", wood, [([x0, bottom, z0], [centre + width, top - 0.05, z1])] + posts)
    for column in range(2):
        for row in range(rows):
            lo = [x0 + column * width, bottom + row * pitch, z0]
            hi = [lo[0] + width - 0.02, lo[1] + pitch - 0.05, z1]
            piece("screen_slat_%d%d" % (column, row), wood, [(lo, hi)])
    for i, (lo, hi) in enumerate(posts):
        piece("screen_post_%d" % i, wood, [(lo, hi)])


def stairs_door(g, at, wall="wall"):
    """The double door to the stairs in a hall's end wall, at ft in (the
    end wall's place), framed and set in a shallow porch, facing the
    entrance; in glTF's space, as hall_furniture."""
    door, frame, porch = Mesh(), Mesh(), Mesh()
    wz = -at
    x0, x1, y1 = -3.0, 3.0, 8.0
    for a, b in ((x0, -0.05), (0.05, x1)):
        door.quad([a, 0, wz + 0.35], [b, 0, wz + 0.35], [b, y1, wz + 0.35], [a, y1, wz + 0.35], [0, 0, 1],
                  (1.5, 4.0))
    box(frame, [x0 - 0.4, 0, wz], [x0, y1 + 0.4, wz + 0.5])
    box(frame, [x1, 0, wz], [x1 + 0.4, y1 + 0.4, wz + 0.5])
    box(frame, [x0, y1, wz], [x1, y1 + 0.4, wz + 0.5])
    box(frame, [-0.05, 0, wz + 0.3], [0.05, y1, wz + 0.4])
    box(porch, [x0 - 1.4, 0, wz], [x0 - 0.4, y1 + 1.4, wz + 1.0])
    box(porch, [x1 + 0.4, 0, wz], [x1 + 1.4, y1 + 1.4, wz + 1.0])
    box(porch, [x0 - 1.4, y1 + 0.4, wz], [x1 + 1.4, y1 + 1.4, wz + 1.0])
    g.mesh_node("stairs_door", door, g.material("floor", [1, 1, 1, 1]))
    g.mesh_node("stairs_frame", frame, g.material("person_shoes", [0.12, 0.12, 0.12, 1]))
    g.mesh_node("stairs_porch", porch, g.material(wall, [1, 1, 1, 1]))


# The upper floors' halls: shorter than the first floor's, each with its own
# walls, floor and painting: (name, walls, floor, painting).
UPPER_HALLS = [
    ("hall_2_shell", "wall_mist", "floor_walnut", "painting_warrior"),
    ("hall_3_shell", "wall_sage", "floor", "painting_triangle"),
    ("hall_4_shell", "wall_clay", "floor_walnut", "painting_balance"),
]


def upper_halls():
    """The halls of floors 2 to 4, in feet: 30 ft wide and 12 ft high,
    running along the engine's +z from 12 ft behind the player's start to
    50 ft in, the painting 14 ft in, the pose room's door 30 ft in and the
    door to the stairs in the end wall, where the guide's walk ends."""
    half, height, start, end = 15.0, 12.0, -12.0, 50.0
    for name, wall, floor_material, painting in UPPER_HALLS:
        def furnish(g, painting=painting, wall=wall):
            hall_furniture(g, painting, 14.0, 30.0, half, height, wall)
            stairs_door(g, end, wall)
        shell(name + ".gltf", [-half, 0, -end], [half, height, -start], [0, 0, -start], furnish, wall,
              floor_material)


def mat():
    """A practice mat, 6 ft by 2 ft and a quarter of an inch thick."""
    g = Gltf()
    half_w, half_l, thick = 1.0, 3.0, 0.02
    top = Mesh()
    box(top, [-half_w, 0, -half_l], [half_w, thick, half_l])
    g.mesh_node("mat", top, g.material("practice_mat", [0.35, 0.55, 0.75, 1], "The practice mat"))
    collision = Mesh()
    box(collision, [-half_w, 0, -half_l], [half_w, thick, half_l])
    g.mesh_node("mat_collision", collision, None, {"ruvu": "collision"})
    g.write("mat.gltf")


def rod_mesh(mesh, x, y, z0, z1):
    """A curtain rod along z from z0 to z1 (glTF's z), a quarter of an inch
    under 2 in thick, with a ball at each end, standing 0.3 ft out from a
    wall at x."""
    capsule(mesh, [x, y, z0], [x, y, z1], 0.08, segments=10, rings=2)
    for end in (z0, z1):
        sphere(mesh, [x, y, end], 0.16, segments=10, rings=6)
    for at in (z0 + 0.5, z1 - 0.5):   # the brackets that hold it to the wall
        box(mesh, [x - 0.3, y - 0.05, at - 0.05], [x, y + 0.05, at + 0.05])


def curtain_rod():
    """The rod the hall's curtains hang from: 12 ft of brass along z, its
    brackets reaching 0.3 ft back to the wall on -x. The hall's shell
    carries the same rod over its curtains."""
    g = Gltf()
    rod = Mesh()
    rod_mesh(rod, 0.3, 0.0, -6.0, 6.0)
    g.mesh_node("curtain_rod", rod, g.material("curtain_rod", [0.72, 0.58, 0.28, 1], "The curtain rod, brass"))
    g.write("curtain_rod.gltf")


def grass_tuft():
    """A tuft of grass for the grass fields: seven blades 0.4 to 0.7 ft
    tall leaning out from a point on the floor, each a narrow triangle seen
    from both sides."""
    g = Gltf()
    blades = Mesh()
    for k in range(7):
        turn = 2 * math.pi * k / 7 + 0.4 * (k % 2)
        height = 0.4 + 0.05 * ((k * 3) % 7)
        lean = 0.12 + 0.03 * (k % 3)
        out = [math.cos(turn), 0.0, math.sin(turn)]
        side = [-out[2] * 0.05, 0.0, out[0] * 0.05]
        root = scale(out, 0.03)
        a, b = sub(root, side), add(root, side)
        tip = add(scale(out, lean), [0.0, height, 0.0])
        n = norm(cross(sub(b, a), sub(tip, a)))
        for first, second, normal in ((a, b, n), (b, a, scale(n, -1))):
            i = [blades.vertex(first, normal, (0, 0)), blades.vertex(second, normal, (1, 0)),
                 blades.vertex(tip, normal, (0.5, 1))]
            blades.idx += i
    g.mesh_node("grass_tuft", blades, g.material("grass_tuft", [0.36, 0.55, 0.2, 1], "A tuft of grass, green"))
    g.write("grass_tuft.gltf")


def pane_frame():
    """A window frame for a 4 ft by 3 ft glass pane standing on the floor:
    four dark wooden bars 0.25 ft wide around the pane's opening (x from -2
    to 2, y from 0 to 3) and a sill under it, drawn and colliding."""
    g = Gltf()
    frame = Mesh()
    bars = [([-2.25, -0.25, -0.15], [-2.0, 3.25, 0.15]), ([2.0, -0.25, -0.15], [2.25, 3.25, 0.15]),
            ([-2.0, 3.0, -0.15], [2.0, 3.25, 0.15]), ([-2.0, -0.25, -0.15], [2.0, 0.0, 0.15])]
    for lo, hi in bars:
        box(frame, lo, hi)
    g.mesh_node("pane_frame", frame, g.material("pane_frame", [0.3, 0.2, 0.12, 1], "The pane's frame, dark wood"))
    collision = Mesh()
    for lo, hi in bars:
        box(collision, lo, hi)
    g.mesh_node("pane_frame_collision", collision, None, {"ruvu": "collision"})
    g.write("pane_frame.gltf")


def overlay_models():
    """The two models the HUD overlay keeps for its model element: a green
    oil drum (two feet across, three high) and a plain stand-in box for a
    rifle, three feet long."""
    g = Gltf()
    drum = Mesh()
    capsule(drum, [0, 0.1, 0], [0, 2.9, 0], 1.0, 1.0, segments=16, rings=2)
    g.mesh_node("drum", drum, g.material("drum_green", [0.2, 0.45, 0.2, 1], "A green painted drum"))
    g.write("50GallonDrumGreen.gltf")
    g = Gltf()
    rifle = Mesh()
    box(rifle, [-0.1, -0.2, -1.5], [0.1, 0.2, 1.5])
    g.mesh_node("rifle", rifle, g.material("rifle_grey", [0.25, 0.25, 0.27, 1], "A dark grey stand-in"))
    g.write("weap_m16.gltf")


def leaf():
    """A falling leaf for the hall's "tree_leaves" effect, in feet: a flat
    pointed leaf 0.7 ft from stem to tip along z, curled up a little along
    its middle, seen from both sides (each face written in both windings)."""
    g = Gltf()
    m = Mesh()
    tip, stem, mid = [0, 0, 0.4], [0, 0, -0.3], [0, 0.04, 0.02]
    left, right = [-0.2, 0, 0.0], [0.2, 0, 0.0]
    for tri in ((stem, left, mid), (left, tip, mid), (stem, mid, right), (mid, tip, right)):
        for face in (tri, (tri[0], tri[2], tri[1])):
            n = norm(cross(sub(face[1], face[0]), sub(face[2], face[0])))
            m.idx += [m.vertex(v, n, (0.5 + v[0], 0.5 + v[2])) for v in face]
    g.mesh_node("leaf", m, g.material("leaf_autumn", [0.85, 0.45, 0.12, 1], "An autumn leaf"))
    g.write("leaf.gltf")


def glow_material(g, name, rgba, description):
    """A material of one colour that shines by itself: drawn unlit."""
    index = g.material(name, rgba, description)
    with open(os.path.join(MATERIALS, name + ".mat"), "w") as f:
        f.write("# %s: the colour of its picture, shining by itself.\ndiffuse0 = %s.tga\nflags = unlit\n"
                % (description, name))
    return index


def lamp():
    """The pose room's candle lamp, in feet, its origin at the candle's
    flame 6 ft above the floor (the lamp actor's place): a brass stand on a
    square foot, a cup holding a candle, four slim posts and a roof whose
    underside glows while the lamp is on ("light_on") and is dull brass
    while it is off ("light_off")."""
    g = Gltf()
    brass = g.material("lamp_brass", [0.55, 0.42, 0.2, 1], "The lamp's brass")
    stand = Mesh()
    box(stand, [-0.45, -6.0, -0.45], [0.45, -5.85, 0.45])
    capsule(stand, [0, -5.85, 0], [0, -0.5, 0], 0.05, segments=10, rings=2)
    box(stand, [-0.2, -0.5, -0.2], [0.2, -0.42, 0.2])
    for x in (-0.18, 0.18):
        for z in (-0.18, 0.18):
            box(stand, [x - 0.015, -0.42, z - 0.015], [x + 0.015, 0.5, z + 0.015])
    box(stand, [-0.26, 0.5, -0.26], [0.26, 0.58, 0.26])
    g.mesh_node("lamp_stand", stand, brass)
    candle = Mesh()
    capsule(candle, [0, -0.42, 0], [0, -0.14, 0], 0.07, segments=10, rings=2)
    g.mesh_node("candle", candle, g.material("candle_wax", [0.93, 0.9, 0.8, 1], "The candle's wax"))
    for name, material in (("light_on", glow_material(g, "lamp_glow", [1.0, 0.78, 0.45, 1], "The lamp's glow")),
                           ("light_off", brass)):
        plate = Mesh()
        box(plate, [-0.22, 0.47, -0.22], [0.22, 0.5, 0.22])
        g.mesh_node(name, plate, material)
    g.write("lamp.gltf")


def standing_mirror():
    """The pose room's tall mirror, in feet, its origin at the middle of
    the glass's back: glass 4 ft wide and 5 ft 6 in tall facing +z (glTF's
    -z, the engine's +z: the mirror actor turns it toward the room), 3 ft 6
    in above the floor, in a dark wooden frame behind it that stands on two
    feet. Its parts: "intact_mirror", the glass that shows the live
    reflection; "mirror_reflection", what stands in for it when the mirror is
    itself seen in a reflection; and the frame."""
    g = Gltf()
    frame = Mesh()
    box(frame, [-2.25, -3.0, 0.0], [2.25, 3.0, 0.16])
    for x in (-1.7, 1.7):
        box(frame, [x - 0.12, -3.5, -0.4], [x + 0.12, -3.0, 0.6])
    g.mesh_node("frame", frame, g.material("mirror_frame", [0.22, 0.13, 0.07, 1], "The mirror's frame"))
    for name, material, colour, description in (
            ("intact_mirror", "mirror_glass", [0.06, 0.07, 0.08, 1], "The mirror's glass"),
            ("mirror_reflection", "mirror_sheen", [0.42, 0.47, 0.52, 1], "The mirror's sheen")):
        glass = Mesh()
        box(glass, [-2.0, -2.75, -0.04], [2.0, 2.75, 0.0])
        g.mesh_node(name, glass, g.material(material, colour, description))
    g.write("standing_mirror.gltf")


def wall_lamp():
    """The first hall's lamp over the pose room's door, in feet, its origin
    at the bulb: a brass plate on the wall 0.6 ft behind it (glTF's +z, the
    engine's -z: the lamp actor turns it to the wall), an arm, and the bulb,
    bright while it is on ("light_on") and dark glass while off
    ("light_off")."""
    g = Gltf()
    bracket = Mesh()
    box(bracket, [-0.2, -0.3, 0.55], [0.2, 0.3, 0.6])
    box(bracket, [-0.03, -0.03, 0.1], [0.03, 0.03, 0.55])
    box(bracket, [-0.1, 0.1, -0.1], [0.1, 0.16, 0.1])
    g.mesh_node("lamp_bracket", bracket, g.material("lamp_brass", [0.55, 0.42, 0.2, 1], "The lamp's brass"))
    for name, material in (("light_on", glow_material(g, "bulb_glow", [1.0, 0.92, 0.7, 1], "The bulb's light")),
                           ("light_off", g.material("bulb_glass", [0.3, 0.3, 0.28, 1], "The bulb's dark glass"))):
        bulb = Mesh()
        sphere(bulb, [0, -0.05, 0], 0.14, 0.17, 0.14, segments=12, rings=8)
        g.mesh_node(name, bulb, material)
    g.write("wall_lamp.gltf")


# The hall's people, each skinned on the figure rig in its own clothes:
# shirt, trousers and hair colours.
PEOPLE = [
    ("host_01", [0.55, 0.18, 0.2, 1], [0.2, 0.2, 0.22, 1], [0.12, 0.1, 0.08, 1]),
    ("guide_male_01", [0.2, 0.35, 0.65, 1], [0.3, 0.28, 0.25, 1], [0.2, 0.13, 0.08, 1]),
    ("guide_female_01", [0.8, 0.55, 0.2, 1], [0.2, 0.22, 0.35, 1], [0.45, 0.3, 0.15, 1]),
    ("guide_female_03", [0.55, 0.3, 0.6, 1], [0.15, 0.15, 0.15, 1], [0.1, 0.08, 0.06, 1]),
    ("guide_male_02", [0.25, 0.5, 0.3, 1], [0.35, 0.3, 0.22, 1], [0.6, 0.6, 0.6, 1]),
    ("visitor_01", [0.85, 0.85, 0.8, 1], [0.25, 0.35, 0.5, 1], [0.3, 0.2, 0.1, 1]),
]
FEET_PER_METRE = 3.28084


def figure_materials(g, name, colours):
    """The figure's skin, shirt, trousers, hair, shoes, eyes and lips; with colours
    (shirt, trousers, hair) the shirt, trousers and hair get materials of the
    figure's own name."""
    m = {"skin": g.material("person_skin", [0.87, 0.68, 0.55, 1], "The figure's skin")}
    if colours:
        m["shirt"] = g.material(name + "_shirt", colours[0], name + "'s shirt")
        m["trousers"] = g.material(name + "_trousers", colours[1], name + "'s trousers")
        m["hair"] = g.material(name + "_hair", colours[2], name + "'s hair")
    else:
        m["shirt"] = g.material("person_shirt", [0.2, 0.55, 0.45, 1], "The figure's shirt")
        m["trousers"] = g.material("person_trousers", [0.2, 0.22, 0.35, 1], "The figure's trousers")
        m["hair"] = g.material("person_hair", [0.2, 0.13, 0.08, 1], "The figure's hair")
    m["shoes"] = g.material("person_shoes", [0.12, 0.12, 0.12, 1], "The figure's shoes")
    m["eye_white"] = g.material("person_eye_white", [0.95, 0.95, 0.92, 1], "The whites of the figure's eyes")
    m["iris"] = g.material("person_iris", [0.1, 0.07, 0.05, 1], "The irises of the figure's eyes, dark")
    m["lips"] = g.material("person_lips", [0.58, 0.22, 0.22, 1], "The figure's lips")
    return m


def figure_parts(size=FEET_PER_METRE, detail=1.0):
    """The figure's pieces in order: ("part", name, material, mesh) and
    ("tag", name, position). A standing person 5 ft 9 in tall (times size /
    FEET_PER_METRE: the proportions below are a 1.75 m person's, scaled to
    feet), arms a little away from the body, facing +z: head and neck, torso
    and hips, upper and lower arms, hands, thighs, shins and feet."""
    seg = max(6, int(round(16 * detail)))
    cap_seg, cap_rings = max(6, int(round(14 * detail))), max(3, int(round(5 * detail)))
    rings = max(6, int(round(12 * detail)))

    def p(v):
        return v if size == 1.0 else [x * size for x in v]

    def part(name, material, build):
        m = Mesh()
        build(m)
        return ("part", name, material, m)

    def cap(m, a, b, r0, r1=None):
        capsule(m, p(a), p(b), r0 * size, None if r1 is None else r1 * size, cap_seg, cap_rings)

    def ball(m, c, rx, ry, rz):
        sphere(m, p(c), rx * size, ry * size, rz * size, seg, rings)

    out = [part("head", "skin", lambda m: ball(m, [0, 1.62, 0], 0.095, 0.115, 0.105)),
           part("hair", "hair", lambda m: ball(m, [0, 1.665, -0.012], 0.1, 0.085, 0.105)),
           part("neck", "skin", lambda m: cap(m, [0, 1.44, 0], [0, 1.52, 0], 0.045)),
           part("torso", "shirt", lambda m: cap(m, [0, 1.02, 0], [0, 1.34, 0], 0.15, 0.17)),
           part("hips", "trousers", lambda m: cap(m, [0, 0.92, 0], [0, 1.0, 0], 0.155))]
    for side, x in (("l", 1), ("r", -1)):
        out += [part("upper_arm_" + side, "shirt", lambda m: cap(m, [0.2 * x, 1.38, 0], [0.27 * x, 1.1, 0], 0.05,
                                                                    0.045)),
                part("forearm_" + side, "skin", lambda m: cap(m, [0.27 * x, 1.1, 0], [0.31 * x, 0.86, 0.03], 0.04,
                                                                0.033)),
                part("hand_" + side, "skin", lambda m: ball(m, [0.32 * x, 0.79, 0.035], 0.035, 0.06, 0.022)),
                part("thigh_" + side, "trousers", lambda m: cap(m, [0.09 * x, 0.9, 0], [0.1 * x, 0.5, 0], 0.075,
                                                                  0.06)),
                part("shin_" + side, "trousers", lambda m: cap(m, [0.1 * x, 0.5, 0], [0.1 * x, 0.1, 0], 0.055,
                                                                 0.045)),
                part("foot_" + side, "shoes",
                     lambda m: box(m, p([0.1 * x - 0.045, 0, -0.06]), p([0.1 * x + 0.045, 0.07, 0.17]))),
                ("tag", "hand_tag_" + side, p([0.32 * x, 0.79, 0.035]))]
    out.append(("tag", "head_tag", p([0, 1.62, 0])))
    return out


def marker_mesh():
    """The marker that floats over the person the player may choose or talk
    to, in feet: a golden double pyramid 1.2 ft tall, pointing down at the
    head under it (its lowest point at the origin)."""
    m = Mesh()
    top, middle, r = [0, 1.2, 0], 0.55, 0.35
    ring = [[r * math.cos(math.pi * k / 2), middle, r * math.sin(math.pi * k / 2)] for k in range(4)]
    for k in range(4):
        a, b = ring[k], ring[(k + 1) % 4]
        for apex in (top, [0, 0, 0]):
            tri = [apex, b, a] if apex is top else [apex, a, b]
            n = norm(cross(sub(tri[1], tri[0]), sub(tri[2], tri[0])))
            i = [m.vertex(v, n, (0, 0)) for v in tri]
            m.idx += i
    return m


def highlight_marker():
    """The marker as a rigid model (marker_mesh)."""
    g = Gltf()
    g.mesh_node("marker", marker_mesh(), g.material("highlight_marker", [1.0, 0.82, 0.2, 1], "The highlight marker"))
    g.write("highlight_marker.gltf")


# ---- Rigs: skeletons with their animations --------------------------------------------------------
# The skinned people's rigs: a skin whose joints are the skeleton's bones,
# named as the game's humanoid characters look them up, and the glTF
# animations their skeleton sidecars (disc-src/loose/skeletal/*.skeleton)
# play by index. In feet, +y up, facing +z, glTF's front, which the disc
# builder keeps as the engine characters' forward. Each joint's own axes
# point its y along the bone, as modelling tools keep them, so the bind
# pose has rotations the converter takes out. Keys are whole frames at 30 a
# second.

SKELETAL = os.path.join("disc-src", "loose", "skeletal")
FPS = 30.0


def q_mul(a, b):
    """Hamilton product of quaternions (w, x, y, z): b first, then a."""
    aw, ax, ay, az = a
    bw, bx, by, bz = b
    return (aw * bw - ax * bx - ay * by - az * bz, aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx, aw * bz + ax * by - ay * bx + az * bw)


def q_conj(q):
    return (q[0], -q[1], -q[2], -q[3])


def q_axis(axis, degrees):
    h = math.radians(degrees) / 2
    n = norm(axis)
    return (math.cos(h), n[0] * math.sin(h), n[1] * math.sin(h), n[2] * math.sin(h))


def q_euler(x=0.0, y=0.0, z=0.0):
    """About x, then y, then z (degrees), each about the fixed axes."""
    return q_mul(q_axis([0, 0, 1], z), q_mul(q_axis([0, 1, 0], y), q_axis([1, 0, 0], x)))


def q_rotate(q, v):
    p = q_mul(q_mul(q, (0.0, v[0], v[1], v[2])), q_conj(q))
    return [p[1], p[2], p[3]]


def q_between(a, b):
    """The shortest rotation taking direction a onto direction b."""
    a, b = norm(a), norm(b)
    d = sum(a[i] * b[i] for i in range(3))
    if d < -0.999999:
        return (0.0, 1.0, 0.0, 0.0) if abs(a[0]) < 0.9 else (0.0, 0.0, 1.0, 0.0)
    c = cross(a, b)
    q = (1 + d, c[0], c[1], c[2])
    length = math.sqrt(sum(x * x for x in q))
    return tuple(x / length for x in q)


def matrix_of(q, t):
    """The column-major 4x4 matrix of rotation q, then translation t."""
    w, x, y, z = q
    return [1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0,
            2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0,
            2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0,
            t[0], t[1], t[2], 1]


class Rig:
    """Joints by name with their bind position (body space) and the point
    their y axis aims at; children in the order given."""

    def __init__(self, g):
        self.g = g
        self.names, self.parent, self.pos, self.rot, self.end = [], {}, {}, {}, {}

    def joint(self, name, parent, pos, aim=None):
        """aim: the direction of the joint's y axis (None: straight up), and
        of the bone from the joint (a third of a foot long unless a child
        joint ends it, see ends)."""
        self.names.append(name)
        self.parent[name] = parent
        self.pos[name] = pos
        self.rot[name] = q_between([0, 1, 0], aim) if aim else (1.0, 0.0, 0.0, 0.0)
        self.end[name] = add(pos, scale(norm(aim if aim else [0, 1, 0]), 0.33))

    def ends(self, pairs):
        """Each bone of the pairs ends where the other joint starts."""
        for bone, child in pairs:
            self.end[bone] = self.pos[child]

    def weights(self, v, bones):
        """The two bones nearest v of those that may carry it, weighted by
        the inverse fourth power of the distance to each bone."""
        def distance(bone):
            a, b = self.pos[bone], self.end[bone]
            ab = sub(b, a)
            t = max(0.0, min(1.0, sum(x * y for x, y in zip(sub(v, a), ab)) / max(1e-9, sum(x * x for x in ab))))
            d = sub(v, add(a, scale(ab, t)))
            return math.sqrt(sum(x * x for x in d))
        near = sorted((1.0 / (distance(b) ** 2 + 0.01) ** 2, b) for b in bones)[-2:]
        total = sum(w for w, _ in near)
        return [(self.names.index(b), w / total) for w, b in near]

    def local(self, name, offset=(1.0, 0.0, 0.0, 0.0), shift=(0.0, 0.0, 0.0)):
        """The joint's translation and rotation relative to its parent for a
        pose: offset is its turn in the body's axes as its parent carries
        them, shift its move from the bind position in those axes."""
        parent = self.parent[name]
        rp = self.rot[parent] if parent else (1.0, 0.0, 0.0, 0.0)
        base = sub(self.pos[name], self.pos[parent]) if parent else self.pos[name]
        t = q_rotate(q_conj(rp), add(base, list(shift)))
        r = q_mul(q_conj(rp), q_mul(offset, self.rot[name]))
        return t, r

    def write(self, file_name, animations, skin="body", meshes=(), tags=()):
        """animations: (name, frames, {joint: [(frame, offset quaternion)]},
        {joint: [(frame, shift)]}); the last frame is frames - 1. meshes:
        (part name, material, mesh, the bones that may carry it) skinned at
        the bind pose; tags: (name, joint, position) hung from their joint."""
        g = self.g
        index = {}
        for name in self.names:
            t, r = self.local(name)
            node = {"name": name, "translation": t, "rotation": [r[1], r[2], r[3], r[0]]}
            g.doc["nodes"].append(node)
            index[name] = len(g.doc["nodes"]) - 1
        for name in self.names:
            parent = self.parent[name]
            if parent:
                g.doc["nodes"][index[parent]].setdefault("children", []).append(index[name])
            else:
                g.doc["scenes"][0]["nodes"].append(index[name])
        ibm = []
        for name in self.names:
            inverse_rot = q_conj(self.rot[name])
            ibm += matrix_of(inverse_rot, [-x for x in q_rotate(inverse_rot, self.pos[name])])
        acc = g.accessor(struct.pack("<%df" % len(ibm), *ibm), 5126, "MAT4", len(self.names), None)
        g.doc["skins"] = [{"name": skin, "joints": [index[n] for n in self.names],
                           "inverseBindMatrices": acc, "skeleton": index[self.names[0]]}]
        for name, joint, position in tags:
            local = q_rotate(q_conj(self.rot[joint]), sub(position, self.pos[joint]))
            g.doc["nodes"].append({"name": name, "translation": local, "extras": {"ruvu": "tag"}})
            g.doc["nodes"][index[joint]].setdefault("children", []).append(len(g.doc["nodes"]) - 1)
        for name, material, mesh, bones in meshes:
            node = g.mesh_node(name, mesh, material)
            joints, weights = [], []
            for v in mesh.pos:
                carried = self.weights(v, bones) if len(bones) > 1 else [(self.names.index(bones[0]), 1.0)]
                carried += [(0, 0.0)] * (4 - len(carried))
                joints += [j for j, _ in carried]
                weights += [w for _, w in carried]
            prim = g.doc["meshes"][g.doc["nodes"][node]["mesh"]]["primitives"][0]
            prim["attributes"]["JOINTS_0"] = g.accessor(struct.pack("<%dH" % len(joints), *joints), 5123, "VEC4",
                                                        len(mesh.pos), 34962)
            prim["attributes"]["WEIGHTS_0"] = g.accessor(struct.pack("<%df" % len(weights), *weights), 5126, "VEC4",
                                                         len(mesh.pos), 34962)
            g.doc["nodes"][node]["skin"] = 0
        if animations:
            g.doc["animations"] = []
        for name, frames, turns, shifts in animations:
            channels, samplers = [], []
            last = frames - 1

            def channel(joint, path, keys, value):
                times = [f / FPS for f, _ in keys]
                if keys[-1][0] != last:
                    times.append(last / FPS)
                    keys = keys + [(last, keys[-1][1])]
                out = [c for _, k in keys for c in value(joint, k)]
                inp = g.accessor(struct.pack("<%df" % len(times), *times), 5126, "SCALAR", len(times), None,
                                 ([min(times)], [max(times)]))
                kind = "VEC4" if path == "rotation" else "VEC3"
                outp = g.accessor(struct.pack("<%df" % len(out), *out), 5126, kind, len(keys), None)
                samplers.append({"input": inp, "output": outp, "interpolation": "LINEAR"})
                channels.append({"sampler": len(samplers) - 1, "target": {"node": index[joint], "path": path}})

            def rotation(joint, offset):
                r = self.local(joint, offset)[1]
                return [r[1], r[2], r[3], r[0]]

            def translation(joint, shift):
                return self.local(joint, shift=shift)[0]

            for joint, keys in turns.items():
                channel(joint, "rotation", keys, rotation)
            for joint, keys in shifts.items():
                channel(joint, "translation", keys, translation)
            g.doc["animations"].append({"name": name, "channels": channels, "samplers": samplers})
        g.write_to(SKELETAL, file_name)


# The face, in feet: the eyes' centres (x to either side), their whites'
# radius and the lids' a little larger; drawn larger than life so that they
# read across the entrance, 20 ft from the player.
EYE_X, EYE_Y, EYE_Z = 0.125, 5.37, 0.27
EYE_RADIUS, LID_RADIUS = 0.09, 0.1
# The lids' edges with the eye open, in degrees about the eye's sideways
# axis from straight ahead (up positive); a blink turns them to meet at
# BLINK_MEET.
UPPER_LID_OPEN, LOWER_LID_OPEN, BLINK_MEET = 30.0, -35.0, -10.0
# The mouth: its height, half its width, how far its corners rise and the
# lips' radius.
MOUTH_Y, MOUTH_HALF_WIDTH, MOUTH_SMILE, MOUTH_THICKNESS = 5.12, 0.1, 0.03, 0.024


def humanoid(g, size=1.0):
    """The humanoid skeleton in feet (about 5.75 ft tall times size): the
    pelvis, three spine bones, neck and head with both eyes and their lids,
    arms to the hands and legs to the ankles and toes."""
    r = Rig(g)

    def p(x, y, z):
        return [x * size, y * size, z * size]

    r.joint("bone_Pelvis", None, p(0, 3.05, 0))
    r.joint("bone_Spine1", "bone_Pelvis", p(0, 3.35, -0.03))
    r.joint("bone_Spine2", "bone_Spine1", p(0, 3.75, -0.04))
    r.joint("bone_Spine3", "bone_Spine2", p(0, 4.15, -0.03))
    r.joint("bone_Neck", "bone_Spine3", p(0, 4.75, -0.02))
    r.joint("bone_Head", "bone_Neck", p(0, 5.05, 0))
    # The lids turn about the eye's centre, so that they slide over it.
    for side, x in (("L", 1), ("R", -1)):
        for bone in ("eye", "eye_uplid", "eye_lolid"):
            r.joint("bone_%s_%s" % (side, bone), "bone_Head", p(EYE_X * x, EYE_Y, EYE_Z), [0, 0, 1])
    for side, x in (("L", 1), ("R", -1)):
        r.joint("bone_%s_upperarm" % side, "bone_Spine3", p(0.62 * x, 4.6, -0.03), [0.23 * x, -0.88, 0.03])
        r.joint("bone_%s_forearm" % side, "bone_%s_upperarm" % side, p(0.85 * x, 3.72, 0), [0.15 * x, -0.77, 0.1])
        r.joint("bone_%s_hand" % side, "bone_%s_forearm" % side, p(1.0 * x, 2.95, 0.1), [0.05 * x, -1, 0.05])
    for side, x in (("L", 1), ("R", -1)):
        r.joint("bone_%s_Thigh" % side, "bone_Pelvis", p(0.3 * x, 3.0, 0), [0.03 * x, -1.32, 0.02])
        r.joint("bone_%s_Calf" % side, "bone_%s_Thigh" % side, p(0.33 * x, 1.68, 0.02), [0, -1.4, -0.07])
        r.joint("bone_%s_ankle" % side, "bone_%s_Calf" % side, p(0.33 * x, 0.28, -0.05), [0, -0.23, 0.5])
        r.joint("bone_%s_Toe" % side, "bone_%s_ankle" % side, p(0.33 * x, 0.05, 0.45), [0, 0, 1])
    chains = [("bone_Pelvis", "bone_Spine1"), ("bone_Spine1", "bone_Spine2"), ("bone_Spine2", "bone_Spine3"),
              ("bone_Spine3", "bone_Neck"), ("bone_Neck", "bone_Head")]
    for side in ("L", "R"):
        chains += [("bone_%s_upperarm" % side, "bone_%s_forearm" % side),
                   ("bone_%s_forearm" % side, "bone_%s_hand" % side),
                   ("bone_%s_Thigh" % side, "bone_%s_Calf" % side), ("bone_%s_Calf" % side, "bone_%s_ankle" % side),
                   ("bone_%s_ankle" % side, "bone_%s_Toe" % side)]
    r.ends(chains)
    return r


# The bones that may carry each piece of the figure (figure_parts), by the
# piece's name without its side; "%s" is the side, L or R.
FIGURE_BONES = {
    "head": ["bone_Head"], "hair": ["bone_Head"], "neck": ["bone_Neck", "bone_Head", "bone_Spine3"],
    "torso": ["bone_Spine1", "bone_Spine2", "bone_Spine3"], "hips": ["bone_Pelvis", "bone_Spine1"],
    "upper_arm": ["bone_%s_upperarm", "bone_%s_forearm"],
    "forearm": ["bone_%s_forearm", "bone_%s_upperarm", "bone_%s_hand"], "hand": ["bone_%s_hand"],
    "thigh": ["bone_%s_Thigh", "bone_%s_Calf", "bone_Pelvis"], "shin": ["bone_%s_Calf", "bone_%s_ankle"],
    "foot": ["bone_%s_ankle", "bone_%s_Toe"],
}
# The game's humanoid characters find their hands by these tags.
FIGURE_TAGS = {"hand_tag_l": ("L_Hand", "bone_L_hand"), "hand_tag_r": ("R_Hand", "bone_R_hand"),
               "head_tag": ("head_tag", "bone_Head")}


def figure_skin(r, name, colours):
    """The figure's pieces skinned to the humanoid rig r, in the materials of
    the figure of that name (figure_materials), with its face (face_parts)
    and the hand and head tags."""
    return figure_pieces(r, figure_materials(r.g, name, colours))


def figure_pieces(r, materials, size=1.0):
    """The figure's pieces and face at the rig's size, skinned to the
    humanoid rig r in the materials given, and the hand and head tags."""
    meshes, tags = [], []
    for item in figure_parts(FEET_PER_METRE * size, 0.6):
        if item[0] == "tag":
            tag, joint = FIGURE_TAGS[item[1]]
            tags.append((tag, joint, item[2]))
            continue
        piece, side = (item[1][:-2], item[1][-1].upper()) if item[1][-2:] in ("_l", "_r") else (item[1], "")
        bones = [b % side if "%s" in b else b for b in FIGURE_BONES[piece]]
        meshes.append((item[1], materials[item[2]], item[3], bones))
    meshes += face_parts(r, materials, size)
    return meshes, tags


def lid(mesh, c, radius, low, high, segments=10, rings=6):
    """A lid: the part of a sphere around c between two edges that meet at
    the eye's corners (its ends on the sideways axis), from low to high
    degrees about that axis from straight ahead (up positive). Turning it
    about the sideways axis through c slides it over the eye."""
    start = len(mesh.pos)
    for k in range(rings + 1):
        t = math.radians(low + (high - low) * k / rings)
        for s in range(segments + 1):
            a = -math.pi / 2 + math.pi * s / segments
            d = [math.sin(a), math.cos(a) * math.sin(t), math.cos(a) * math.cos(t)]
            mesh.vertex(add(c, scale(d, radius)), d, (s / segments, k / rings))
    grid(mesh, start, rings, segments)


def face_parts(r, materials, size=1.0):
    """The face on the humanoid rig r: each eye's white and iris on its eye
    bone, so that they turn with it, its upper and lower lid (skin) on the
    lid bones, which a blink or the look-at turns about the eye's centre,
    and a smiling mouth on the head. size: the rig's (humanoid's) size."""
    parts = []
    eye, lid_radius = EYE_RADIUS * size, LID_RADIUS * size
    for side in ("L", "R"):
        c = r.pos["bone_%s_eye" % side]
        white, iris, upper, lower = Mesh(), Mesh(), Mesh(), Mesh()
        sphere(white, c, eye, segments=12, rings=8)
        sphere(iris, add(c, [0, 0, eye * 0.83]), eye * 0.55, eye * 0.55, eye * 0.22,
               segments=10, rings=6)
        lid(upper, c, lid_radius, UPPER_LID_OPEN, UPPER_LID_OPEN + 120.0)
        lid(lower, c, lid_radius, LOWER_LID_OPEN - 110.0, LOWER_LID_OPEN)
        s = side.lower()
        parts += [("eye_" + s, materials["eye_white"], white, ["bone_%s_eye" % side]),
                  ("iris_" + s, materials["iris"], iris, ["bone_%s_eye" % side]),
                  ("lid_upper_" + s, materials["skin"], upper, ["bone_%s_eye_uplid" % side]),
                  ("lid_lower_" + s, materials["skin"], lower, ["bone_%s_eye_lolid" % side])]
    mouth = Mesh()
    half, smile = MOUTH_HALF_WIDTH * size, MOUTH_SMILE * size
    corners = [[x, MOUTH_Y * size + smile * (x / half) ** 2] for x in (-half, -half / 2, 0.0, half / 2, half)]
    for (xa, ya), (xb, yb) in zip(corners, corners[1:]):
        capsule(mouth, [xa, ya, face_depth(xa, ya, size)], [xb, yb, face_depth(xb, yb, size)],
                MOUTH_THICKNESS * size, segments=8, rings=2)
    parts.append(("mouth", materials["lips"], mouth, ["bone_Head"]))
    return parts


def face_depth(x, y, size=1.0):
    """How far forward the head's surface (figure_parts' head, in feet,
    times size) lies at x and y, less a little so that what sits on it is
    sunk in."""
    cx, cy, rx, ry, rz = 0.0, 1.62 * FEET_PER_METRE * size, 0.095 * FEET_PER_METRE * size, \
        0.115 * FEET_PER_METRE * size, 0.105 * FEET_PER_METRE * size
    inside = 1.0 - ((x - cx) / rx) ** 2 - ((y - cy) / ry) ** 2
    return rz * math.sqrt(max(0.0, inside)) - 0.01


def keys(*frames):
    """(frame, x, y, z degrees) tuples as (frame, offset) keys."""
    return [(f, q_euler(x, y, z)) for f, x, y, z in frames]


def blink_keys(start, close, end):
    """Upper lids shut and open again, lower lids meeting them (a lid turned
    down about the sideways axis moves its edge down)."""
    up, low = UPPER_LID_OPEN - BLINK_MEET, LOWER_LID_OPEN - BLINK_MEET
    return {"bone_L_eye_uplid": keys((start, 0, 0, 0), (close, up, 0, 0), (end, 0, 0, 0)),
            "bone_R_eye_uplid": keys((start, 0, 0, 0), (close, up, 0, 0), (end, 0, 0, 0)),
            "bone_L_eye_lolid": keys((start, 0, 0, 0), (close, low, 0, 0), (end, 0, 0, 0)),
            "bone_R_eye_lolid": keys((start, 0, 0, 0), (close, low, 0, 0), (end, 0, 0, 0))}


def idle(frames, sway, breaths, blink_at, phase=0.0, heading=0.0):
    """A person standing at ease, looping over the frames: breathing the
    given number of times (the chest rising, the arms easing out), swaying
    once from side to side by sway ft at the hips about the ankles, the feet
    staying where they stand, the head turning a little, and blinking at
    blink_at. phase (in cycles) shifts the sway; heading (degrees) keeps the
    body turned that way while it sways."""
    last = frames - 1
    leg = 3.05 - 0.28   # from the hips to the ankles
    side = [math.cos(math.radians(heading)), 0.0, -math.sin(math.radians(heading))]
    chest, arms_l, arms_r, head, hips, thighs, ankles, lean = [], [], [], [], [], [], [], []
    for f in list(range(0, last, 5)) + [last]:
        t = f / last
        breath = 0.5 - 0.5 * math.cos(2 * math.pi * breaths * t)
        across = sway * math.sin(2 * math.pi * (t + phase))
        tilt = math.degrees(math.asin(across / leg))
        chest.append((f, -2.5 * breath, 0, 0))
        arms_l.append((f, 0, 0, 2.5 * breath))
        arms_r.append((f, 0, 0, -2.5 * breath))
        head.append((f, 1.5 * math.sin(2 * math.pi * (t + phase + 0.25)), 4 * math.sin(2 * math.pi * (t + phase)),
                     0.6 * tilt))
        hips.append((f, scale(side, across)))
        # The legs lean with the hips and the feet stay flat: a turn about
        # the body's forward axis, carried round by the heading.
        thighs.append((f, 0, 0, -tilt))
        ankles.append((f, 0, 0, tilt))
        lean.append((f, 0, 0, -0.6 * tilt))
    turns = {"bone_Spine2": keys(*chest), "bone_L_upperarm": keys(*arms_l), "bone_R_upperarm": keys(*arms_r),
             "bone_Head": keys(*head), "bone_Spine1": keys(*lean)}
    for s in ("L", "R"):
        turns["bone_%s_Thigh" % s] = keys(*thighs)
        turns["bone_%s_ankle" % s] = keys(*ankles)
    if heading:
        turns["bone_Pelvis"] = keys((0, 0, heading, 0), (last, 0, heading, 0))
    turns.update(blink_keys(blink_at, blink_at + 3, blink_at + 6))
    return turns, {"bone_Pelvis": hips}


def breathing(frames, **extra):
    """A standing figure breathing once over the frames, arms easing."""
    mid = (frames - 1) // 2
    last = frames - 1
    turns = {"bone_Spine2": keys((0, 0, 0, 0), (mid, -2.5, 0, 0), (last, 0, 0, 0)),
             "bone_L_upperarm": keys((0, 0, 0, 0), (mid, 0, 0, 2), (last, 0, 0, 0)),
             "bone_R_upperarm": keys((0, 0, 0, 0), (mid, 0, 0, -2), (last, 0, 0, 0))}
    turns.update(extra)
    return turns


def walk_cycle(frames, stride):
    """Legs and arms swinging through one cycle, the pelvis rising at each
    passing step; in place, the figure's logic moves it."""
    q1, mid, q3, last = (frames - 1) // 4, (frames - 1) // 2, 3 * (frames - 1) // 4, frames - 1
    s, a = stride, stride * 0.7
    turns = {
        "bone_L_Thigh": keys((0, -s, 0, 0), (mid, s, 0, 0), (last, -s, 0, 0)),
        "bone_R_Thigh": keys((0, s, 0, 0), (mid, -s, 0, 0), (last, s, 0, 0)),
        "bone_L_Calf": keys((0, 5, 0, 0), (q1, 10, 0, 0), (mid, 5, 0, 0), (q3, 45, 0, 0), (last, 5, 0, 0)),
        "bone_R_Calf": keys((0, 5, 0, 0), (q1, 45, 0, 0), (mid, 5, 0, 0), (q3, 10, 0, 0), (last, 5, 0, 0)),
        "bone_L_upperarm": keys((0, a, 0, 0), (mid, -a, 0, 0), (last, a, 0, 0)),
        "bone_R_upperarm": keys((0, -a, 0, 0), (mid, a, 0, 0), (last, -a, 0, 0)),
        "bone_Spine2": keys((0, 0, 4, 0), (mid, 0, -4, 0), (last, 0, 4, 0)),
    }
    shifts = {"bone_Pelvis": [(0, (0, -0.05, 0)), (q1, (0, 0.04, 0)), (mid, (0, -0.05, 0)), (q3, (0, 0.04, 0)),
                              (last, (0, -0.05, 0))]}
    return turns, shifts


def turning(frames, degrees):
    """Turning by degrees over the frames."""
    last = frames - 1
    return {"bone_Pelvis": keys((0, 0, 0, 0), (last, 0, degrees, 0)),
            "bone_Head": keys((0, 0, 0, 0), (last // 2, 0, degrees * 0.2, 0), (last, 0, 0, 0))}


def turning_around(frames):
    """Turning half round (toward the left) over the frames, by way of a
    quarter turn so that the turn goes the one way."""
    last = frames - 1
    return {"bone_Pelvis": keys((0, 0, 0, 0), (last // 2, 0, 90, 0), (last, 0, 180, 0)),
            "bone_Head": keys((0, 0, 0, 0), (last // 2, 0, 20, 0), (last, 0, 0, 0))}


def repeated(turns, shifts, period, times):
    """A cycle's keys played times over: each later copy starts period
    frames after the one before (its first key, the last of the one before,
    left out)."""
    def more(keys):
        out = list(keys)
        for n in range(1, times):
            out += [(f + n * period, k) for f, k in keys if f > 0]
        return out
    return ({j: more(k) for j, k in turns.items()}, {j: more(k) for j, k in shifts.items()})


def travelling(cycle, frames, distance, along=(0.0, 0.0, 1.0)):
    """The cycle (turns, shifts) with its pelvis carried evenly by distance
    ft along the direction over the frames: the walk the disc builder's
    root motion takes the travel out of, so that a character moved by its
    animation goes as far as its feet step."""
    turns, shifts = cycle
    last = frames - 1
    pelvis = shifts.get("bone_Pelvis", [(0, (0.0, 0.0, 0.0)), (last, (0.0, 0.0, 0.0))])
    carried = [(f, tuple(v + distance * f / last * a for v, a in zip(shift, along))) for f, shift in pelvis]
    return turns, dict(shifts, bone_Pelvis=carried)


def side_step(frames, spread, distance):
    """Two steps to the figure's right (glTF -x) over the frames, the right
    leg out first by spread degrees and the left brought after it; the
    pelvis is carried distance ft that way, dipping as each foot lands."""
    q1, mid, q3, last = (frames - 1) // 4, (frames - 1) // 2, 3 * (frames - 1) // 4, frames - 1
    turns = {
        "bone_R_Thigh": keys((0, 0, 0, 0), (q1, 0, 0, -spread), (mid, 0, 0, 0), (last, 0, 0, 0)),
        "bone_L_Thigh": keys((0, 0, 0, 0), (mid, 0, 0, spread * 0.5), (q3, 0, 0, -spread * 0.5), (last, 0, 0, 0)),
        "bone_R_Calf": keys((0, 0, 0, 0), (q1 // 2, 20, 0, 0), (q1, 0, 0, 0), (last, 0, 0, 0)),
        "bone_L_Calf": keys((0, 0, 0, 0), (mid, 0, 0, 0), ((mid + q3) // 2, 20, 0, 0), (q3, 0, 0, 0),
                            (last, 0, 0, 0)),
        "bone_L_upperarm": keys((0, 0, 0, 0), (q1, 0, 0, 4), (mid, 0, 0, 0), (q3, 0, 0, 4), (last, 0, 0, 0)),
        "bone_R_upperarm": keys((0, 0, 0, 0), (q1, 0, 0, -4), (mid, 0, 0, 0), (q3, 0, 0, -4), (last, 0, 0, 0)),
    }
    shifts = {"bone_Pelvis": [(0, (0, 0, 0)), (q1, (0, -0.06, 0)), (mid, (0, 0, 0)), (q3, (0, -0.06, 0)),
                              (last, (0, 0, 0))]}
    return travelling((turns, shifts), frames, distance, (-1.0, 0.0, 0.0))


def turn_step(frames, degrees):
    """Stepping on the spot while the body turns (the character turns
    itself; the pelvis and the head only lead the turn by degrees and come
    back): the right foot lifted and set down, then the left."""
    q1, mid, q3, last = (frames - 1) // 4, (frames - 1) // 2, 3 * (frames - 1) // 4, frames - 1
    return {
        "bone_Pelvis": keys((0, 0, 0, 0), (mid, 0, degrees, 0), (last, 0, 0, 0)),
        "bone_Head": keys((0, 0, 0, 0), (q1, 0, degrees, 0), (q3, 0, degrees, 0), (last, 0, 0, 0)),
        "bone_R_Thigh": keys((0, 0, 0, 0), (q1, -18, 0, 0), (mid, 0, 0, 0), (last, 0, 0, 0)),
        "bone_R_Calf": keys((0, 0, 0, 0), (q1, 30, 0, 0), (mid, 0, 0, 0), (last, 0, 0, 0)),
        "bone_L_Thigh": keys((0, 0, 0, 0), (mid, 0, 0, 0), (q3, -18, 0, 0), (last, 0, 0, 0)),
        "bone_L_Calf": keys((0, 0, 0, 0), (mid, 0, 0, 0), (q3, 30, 0, 0), (last, 0, 0, 0)),
    }


def figure_rig():
    """The rig the guides, the host and the visitors share: their logic
    plays animations by index (1 facing ahead, 2 standing, 3 walking
    slowly, 4 the host's greeting, 10 and 11 turning to and facing the left,
    12 and 13 turning round and facing back, 18 and 19 the right, 26 walking; the still slots between keep those
    indices), then the look-at's "eye_moves", "blink" and "blink2", and a
    second way of standing at ease, longer than the first, which levels
    give neighbours so that they do not breathe and sway as one."""
    r = humanoid(Gltf())
    walk_slow = walk_cycle(31, 18)
    walk = walk_cycle(31, 28)
    eyes = {}
    for side in ("L", "R"):
        eyes["bone_%s_eye" % side] = keys((0, 0, 0, 0), (2, -25, 0, 0), (4, 25, 0, 0), (6, 0, 30, 0),
                                          (8, 0, -30, 0))
        eyes["bone_%s_eye_uplid" % side] = keys((0, 0, 0, 0), (2, -15, 0, 0), (4, 20, 0, 0), (6, 0, 0, 0),
                                                (8, 0, 0, 0))
        eyes["bone_%s_eye_lolid" % side] = keys((0, 0, 0, 0), (2, -6, 0, 0), (4, 12, 0, 0), (6, 0, 0, 0),
                                                (8, 0, 0, 0))
    animations = [
        ("face_ahead", 16, {"bone_Head": keys((0, 0, 15, 0), (15, 0, 0, 0)),
                            "bone_Spine3": keys((0, 0, 5, 0), (15, 0, 0, 0))}, {}),
        ("stand", 121) + idle(121, 0.06, 2, 40),
        ("walk_slow", 31) + walk_slow,
        ("greet", 61, {"bone_R_upperarm": keys((0, 0, 0, 0), (15, 0, 0, -140), (45, 0, 0, -140), (60, 0, 0, 0)),
                       "bone_R_forearm": keys((0, 0, 0, 0), (15, 0, 0, -20), (25, 0, 0, 15), (35, 0, 0, -20),
                                              (45, 0, 0, 0), (60, 0, 0, 0)),
                       "bone_Head": keys((0, 0, 0, 0), (20, 6, 0, 0), (50, 0, 0, 0))}, {}),
        ("turn_left", 16, turning(16, 90), {}),
        ("face_left", 121) + idle(121, 0.05, 2, 75, 0.25, 90),
        ("turn_right", 16, turning(16, -90), {}),
        ("face_right", 121) + idle(121, 0.05, 2, 95, 0.75, -90),
        ("walk", 31) + walk,
        ("eye_moves", 9, eyes, {}),
        ("blink", 7, blink_keys(0, 3, 6), {}),
        ("blink2", 10, blink_keys(0, 4, 9), {}),
        ("stand_easy", 151) + idle(151, 0.05, 2, 100, 0.5),
        # The humanoid characters' moves, which their animations carry: the
        # two walks (two cycles each, 3.6 and 5.6 ft a cycle), two sideways
        # steps, and stepping on the spot while turning.
        ("walk_slow_travel", 61) + travelling(repeated(*walk_slow, 30, 2), 61, 7.2),
        ("walk_travel", 61) + travelling(repeated(*walk, 30, 2), 61, 11.2),
        ("side_step", 31) + side_step(31, 10, 1.6),
        ("side_step_wide", 31) + side_step(31, 16, 2.6),
        ("turn_step", 21, turn_step(21, -12), {}),
        # Turning right round to a player behind, and standing so.
        ("turn_around", 21, turning_around(21), {}),
        ("face_back", 121) + idle(121, 0.05, 2, 85, 0.5, 180),
    ]
    meshes, tags = figure_skin(r, "figure", None)
    r.write("figure.gltf", animations, "figure", meshes, tags)


def people_rigs():
    """The guides', the host's and the visitor's skinned models: the figure
    rig's bones and skin ("figure", whose skeleton plays their animations)
    in each one's own materials."""
    for name, shirt, trousers, hair in PEOPLE:
        r = humanoid(Gltf())
        meshes, tags = figure_skin(r, name, (shirt, trousers, hair))
        r.write(name + ".gltf", [], "figure", meshes, tags)


# The stranger who walks the first hall: a taller person than the hall's
# people (the eyes 5.5 ft up, where the player's camera stands), in a long
# coat and a brimmed hat, on the figure rig. The coat's colour and the hat
# are what the character definition's variants (data/stranger.character)
# change, so the model's parts start with them.
STRANGER_SIZE = 5.5 / EYE_Y


def stranger_pieces(materials, size):
    """The hat's brim and crown, the coat and its two tails, in feet, with
    the bones that may carry each."""
    k = FEET_PER_METRE * size

    def p(v):
        return [x * k for x in v]

    brim, crown, coat = Mesh(), Mesh(), Mesh()
    cylinder(brim, p([0, 1.69, -0.01]), 0.17 * k, 0.012 * k, 20)
    cylinder(crown, p([0, 1.69, -0.01]), 0.105 * k, 0.13 * k, 20)
    capsule(coat, p([0, 0.9, 0]), p([0, 1.36, 0]), 0.19 * k, 0.2 * k, 12, 4)
    out = [("hat_brim", materials["hat"], brim, ["bone_Head"]),
           ("hat_crown", materials["hat"], crown, ["bone_Head"]),
           ("coat", materials["coat"], coat, ["bone_Spine1", "bone_Spine2", "bone_Spine3", "bone_Pelvis"])]
    for side, x in (("l", 1), ("r", -1)):
        tail = Mesh()
        capsule(tail, p([0.1 * x, 0.92, 0]), p([0.12 * x, 0.5, 0]), 0.11 * k, 0.1 * k, 10, 3)
        out.append(("coat_tail_" + side, materials["coat"], tail, ["bone_%s_Thigh" % side.upper()]))
    return out


def stranger_rig():
    """The stranger's skinned model, "stranger.gltf": the humanoid rig at
    the stranger's size, whose skeleton ("figure") plays the humanoid
    characters' animations, the hat and coat first, then the figure's pieces
    and face in the stranger's own colours."""
    r = humanoid(Gltf(), STRANGER_SIZE)
    materials = figure_materials(r.g, "stranger", ([0.92, 0.9, 0.86, 1], [0.18, 0.18, 0.2, 1], [0.42, 0.4, 0.38, 1]))
    materials["coat"] = r.g.material("stranger_coat", [0.3, 0.31, 0.33, 1], "The stranger's coat, charcoal grey")
    materials["hat"] = r.g.material("stranger_hat", [0.08, 0.08, 0.09, 1], "The stranger's hat, black")
    write_swatch("stranger_coat_brown", [0.42, 0.28, 0.16, 1], "The stranger's coat, brown")
    write_swatch("stranger_coat_navy", [0.12, 0.16, 0.32, 1], "The stranger's coat, navy")
    meshes, tags = figure_pieces(r, materials, STRANGER_SIZE)
    r.write("stranger.gltf", [], "figure", stranger_pieces(materials, STRANGER_SIZE) + meshes, tags)


def guru_rig():
    """The guru of the pose room, 5 ft 9 in like the figure: at rest
    and in the tree pose's hold it faces the camera spot in front of it,
    head tipped a little toward the camera, breathing and blinking."""
    r = humanoid(Gltf())
    toward_camera = 4
    rest = breathing(61, bone_Head=keys((0, toward_camera, 0, 0), (60, toward_camera, 0, 0)))
    rest.update(blink_keys(30, 33, 36))
    tree = {"bone_R_Thigh": (-65, 0, -55), "bone_R_Calf": (135, 0, 0), "bone_R_ankle": (20, 0, 0),
            "bone_L_upperarm": (0, 0, 165), "bone_R_upperarm": (0, 0, -165),
            "bone_L_forearm": (0, 0, 25), "bone_R_forearm": (0, 0, -25),
            "bone_Spine1": (0, 0, 3), "bone_Head": (toward_camera, 0, 0)}

    def into(start, end, reverse=False):
        out = {}
        for joint, angles in tree.items():
            a, b = ((0, 0, 0), angles) if not reverse else (angles, (0, 0, 0))
            if joint == "bone_Head":
                a = b = angles
            out[joint] = keys((start, *a), (end, *b))
        return out

    into_pose = into(0, 30)
    hold = {joint: keys((0, *angles), (30, angles[0] - 2, angles[1], angles[2]), (60, *angles))
            for joint, angles in tree.items()}
    hold.update(blink_keys(20, 23, 26))
    out_of_pose = into(0, 30, reverse=True)
    shift = {"bone_Pelvis": [(0, (0, 0, 0)), (30, (-0.12, 0, 0))]}
    back = {"bone_Pelvis": [(0, (-0.12, 0, 0)), (30, (0, 0, 0))]}
    held = {"bone_Pelvis": [(0, (-0.12, 0, 0)), (60, (-0.12, 0, 0))]}
    meshes, tags = figure_skin(r, "figure", None)
    r.write("guru.gltf", [("rest", 61, rest, {}), ("into_pose", 31, into_pose, shift), ("hold", 61, hold, held),
                          ("out_of_pose", 31, out_of_pose, back)], "guru", meshes, tags)


def highlight_marker_rig():
    """The highlight marker's skinned model: the marker on one bone, no
    animations of its own."""
    g = Gltf()
    r = Rig(g)
    r.joint("root", None, [0, 0, 0])
    r.write("highlight_marker.gltf", [], "highlight_marker",
            [("marker", g.material("highlight_marker", [1.0, 0.82, 0.2, 1]), marker_mesh(), ["root"])])


def cloth_sheet(mesh, x0, x1, y0, y1, z, columns=6, rows=8):
    """A sheet facing +z and -z (two-sided by its two faces), in a grid fine
    enough for its bones to bend it."""
    for front in (True, False):
        n = [0, 0, 1] if front else [0, 0, -1]
        for i in range(columns):
            for k in range(rows):
                xa, xb = x0 + (x1 - x0) * i / columns, x0 + (x1 - x0) * (i + 1) / columns
                ya, yb = y1 - (y1 - y0) * k / rows, y1 - (y1 - y0) * (k + 1) / rows
                if front:
                    mesh.quad([xa, yb, z], [xb, yb, z], [xb, ya, z], [xa, ya, z], n)
                else:
                    mesh.quad([xb, yb, z], [xa, yb, z], [xa, ya, z], [xb, ya, z], n)


def hall_banner_rig():
    """The hall's banner: a pole across the wall 9 ft up and a cloth 3 ft
    wide and 4 ft long hanging from it on two columns of four bones, which
    the cloth simulation swings; a sun and a moon emblem on the cloth, of
    which the character's variants show one. The bones keep the body's axes
    (no aim), so that the cloth file's rest offsets read as body vectors."""
    g = Gltf()
    r = Rig(g)
    r.joint("banner_root", None, [0, 9, 0])
    r.joint("pole", "banner_root", [-1.75, 9, 0])
    r.joint("pole_end", "pole", [1.75, 9, 0])
    for side, x in (("l", -0.75), ("r", 0.75)):
        parent = "banner_root"
        for k in range(1, 6):
            name = "cloth_%s%d" % (side, k) if k < 5 else "cloth_%s_end" % side
            r.joint(name, parent, [x, 10 - k, 0])
            parent = name
    r.ends([("pole", "pole_end")] + [("cloth_%s%d" % (s, k), "cloth_%s%d" % (s, k + 1) if k < 4 else "cloth_%s_end" % s)
                                    for s in "lr" for k in range(1, 5)])
    pole = Mesh()
    capsule(pole, [-1.75, 9.1, 0.05], [1.75, 9.1, 0.05], 0.12)
    cloth = Mesh()
    cloth_sheet(cloth, -1.5, 1.5, 5.0, 9.0, 0.0)
    sun, moon = Mesh(), Mesh()
    sphere(sun, [0, 7.4, 0.06], 0.45, 0.45, 0.04)
    sphere(moon, [0, 7.4, 0.06], 0.3, 0.45, 0.04)
    columns = ["cloth_l%d" % k for k in range(1, 5)] + ["cloth_r%d" % k for k in range(1, 5)]
    write_swatch("banner_pole", [0.45, 0.3, 0.15, 1], "The banner's wooden pole")
    write_swatch("banner_cloth", [0.7, 0.12, 0.12, 1], "The banner's cloth, red")
    write_swatch("banner_cloth_blue", [0.15, 0.25, 0.65, 1], "The banner's cloth, blue")
    write_swatch("banner_cloth_green", [0.15, 0.5, 0.25, 1], "The banner's cloth, green")
    write_swatch("banner_emblem", [0.95, 0.8, 0.25, 1], "The banner's emblems, gold")
    write_swatch("banner_emblem_silver", [0.8, 0.82, 0.86, 1], "The banner's emblems, silver")
    r.write("hall_banner.gltf", [], "hall_banner",
            [("pole", g.material("banner_pole", [0.45, 0.3, 0.15, 1]), pole, ["banner_root"]),
             ("cloth", g.material("banner_cloth", [0.7, 0.12, 0.12, 1]), cloth, columns),
             ("emblem_sun", g.material("banner_emblem", [0.95, 0.8, 0.25, 1]), sun, ["cloth_l2", "cloth_r2"]),
             ("emblem_moon", g.material("banner_emblem", [0.95, 0.8, 0.25, 1]), moon, ["cloth_l2", "cloth_r2"])])


def pot_plant_rig():
    """A potted plant: a pot with its soil, a stem 2.5 ft tall and three
    leaves of two bones each from the stem's top, which the cloth simulation
    lets droop and sway around the stem; a flower that some variants show;
    one animation, the stem's slow sway."""
    g = Gltf()
    r = Rig(g)
    r.joint("pot", None, [0, 0, 0])
    r.joint("stem", "pot", [0, 0.9, 0])
    r.joint("stem_top", "stem", [0, 2.5, 0])
    leaves = {"a": [1, 0, 0], "b": [-0.5, 0, 0.87], "c": [-0.5, 0, -0.87]}
    for leaf, d in leaves.items():
        r.joint("leaf_%s1" % leaf, "stem", [0, 2.2, 0])
        r.joint("leaf_%s2" % leaf, "leaf_%s1" % leaf, [d[0] * 0.7, 2.45, d[2] * 0.7])
        r.joint("leaf_%s_end" % leaf, "leaf_%s2" % leaf, [d[0] * 1.4, 2.3, d[2] * 1.4])
    r.ends([("stem", "stem_top")] + [("leaf_%s%d" % (l, k), "leaf_%s%d" % (l, k + 1) if k < 2 else "leaf_%s_end" % l)
                                    for l in leaves for k in (1, 2)])
    pot, soil, stem, flower = Mesh(), Mesh(), Mesh(), Mesh()
    capsule(pot, [0, 0.25, 0], [0, 0.75, 0], 0.55, 0.7, segments=16, rings=3)
    sphere(soil, [0, 0.9, 0], 0.6, 0.06, 0.6)
    capsule(stem, [0, 0.9, 0], [0, 2.5, 0], 0.06, 0.04)
    sphere(flower, [0, 2.6, 0], 0.22, 0.12, 0.22)
    write_swatch("plant_pot", [0.6, 0.33, 0.2, 1], "The plant's clay pot")
    write_swatch("plant_soil", [0.25, 0.17, 0.1, 1], "The plant's soil")
    write_swatch("plant_leaf", [0.2, 0.55, 0.2, 1], "The plant's leaves, green")
    write_swatch("plant_leaf_autumn", [0.75, 0.45, 0.1, 1], "The plant's leaves, autumn")
    write_swatch("plant_flower", [0.9, 0.35, 0.6, 1], "The plant's flower, pink")
    write_swatch("plant_flower_white", [0.95, 0.95, 0.92, 1], "The plant's flower, white")
    meshes = [("pot", g.material("plant_pot", [0.6, 0.33, 0.2, 1]), pot, ["pot"]),
              ("soil", g.material("plant_soil", [0.25, 0.17, 0.1, 1]), soil, ["pot"]),
              ("stem", g.material("plant_leaf", [0.2, 0.55, 0.2, 1]), stem, ["stem"])]
    for leaf, d in leaves.items():
        mesh = Mesh()
        root, mid, tip = [0, 2.2, 0], [d[0] * 0.7, 2.45, d[2] * 0.7], [d[0] * 1.4, 2.3, d[2] * 1.4]
        side = norm(cross(d, [0, 1, 0]))
        for a, b, wa, wb in ((root, mid, 0.12, 0.3), (mid, tip, 0.3, 0.04)):
            for up in (1, -1):
                n = [0, up, 0]
                corners = [add(a, scale(side, -wa)), add(a, scale(side, wa)), add(b, scale(side, wb)),
                           add(b, scale(side, -wb))]
                if up < 0:
                    corners.reverse()
                mesh.quad(*corners, n)
        meshes.append(("leaf_%s" % leaf, g.material("plant_leaf", [0.2, 0.55, 0.2, 1]), mesh,
                       ["leaf_%s1" % leaf, "leaf_%s2" % leaf]))
    meshes.append(("flower", g.material("plant_flower", [0.9, 0.35, 0.6, 1]), flower, ["stem"]))
    # "sway": the stem leans a little to either side and forward and back
    # over two seconds, a loop the level's script starts; the leaves on it
    # lag behind through their cloth.
    sway = {"stem": keys((0, 0, 0, 0), (15, 4, 0, 7), (30, 0, 0, 0), (45, -4, 0, -7), (60, 0, 0, 0))}
    r.write("pot_plant.gltf", [("sway", 61, sway, {})], "pot_plant", meshes)


def lantern_chain_rig():
    """Two lanterns' chain for the first hall, in feet, its origin at the
    ceiling hook: the hook, three links of a foot each hanging straight
    down and the lantern, 0.9 ft tall, under them; the soft body
    (lantern_chain.sbs) swings the links and the lantern as jointed bodies.
    The bones keep the body's axes (no aim), so that the description's bone
    ends and offsets read as body vectors."""
    g = Gltf()
    r = Rig(g)
    r.joint("hook", None, [0, 0, 0])
    r.joint("link1", "hook", [0, -0.1, 0])
    r.joint("link2", "link1", [0, -1.1, 0])
    r.joint("link3", "link2", [0, -2.1, 0])
    r.joint("lantern", "link3", [0, -3.1, 0])
    r.joint("lantern_end", "lantern", [0, -4.0, 0])
    r.ends([("link1", "link2"), ("link2", "link3"), ("link3", "lantern"), ("lantern", "lantern_end")])
    hook, body, cap = Mesh(), Mesh(), Mesh()
    sphere(hook, [0, -0.05, 0], 0.12, 0.08, 0.12)
    links = []
    for k in range(1, 4):
        link = Mesh()
        capsule(link, [0, -0.1 - (k - 1) - 0.1, 0], [0, -0.1 - k + 0.1, 0], 0.05, segments=8, rings=2)
        links.append(("link%d" % k, link))
    box(body, [-0.3, -3.9, -0.3], [0.3, -3.25, 0.3])
    capsule(cap, [0, -3.2, 0], [0, -3.15, 0], 0.25, 0.1, segments=10, rings=2)
    write_swatch("lantern_iron", [0.18, 0.18, 0.2, 1], "The lanterns' iron chain and cap")
    write_swatch("lantern_glass", [1.0, 0.8, 0.4, 1], "The lanterns' lit glass, warm yellow")
    iron = g.material("lantern_iron", [0.18, 0.18, 0.2, 1])
    meshes = [("hook", iron, hook, ["hook"])]
    meshes += [(name, iron, mesh, [name]) for name, mesh in links]
    meshes += [("glass", g.material("lantern_glass", [1.0, 0.8, 0.4, 1]), body, ["lantern"]),
               ("cap", iron, cap, ["lantern"])]
    r.write("lantern_chain.gltf", [], "lantern_chain", meshes)


def prop_rigs():
    """The props whose cloth the bone simulation moves."""
    os.makedirs(SKELETAL, exist_ok=True)
    hall_banner_rig()
    pot_plant_rig()
    lantern_chain_rig()


def rigs():
    os.makedirs(SKELETAL, exist_ok=True)
    figure_rig()
    people_rigs()
    stranger_rig()
    guru_rig()
    highlight_marker_rig()
    prop_rigs()


def walkable(name, xs, zs, parts, skip=()):
    """A set's walkable floor at height 0 over the grid of the engine's x
    and z breaks (glTF's z is the engine's -z), one convex quad a cell, each
    cell that parts names in that part (the rest in the first part's name),
    the cells in skip left out: things stand there."""
    g = Gltf()
    faces = {}
    for i in range(len(xs) - 1):
        for k in range(len(zs) - 1):
            x0, x1, z0, z1 = xs[i], xs[i + 1], zs[k], zs[k + 1]
            if (x0, z0) in skip:
                continue
            part = next((p for p, cells in parts[1:] if (x0, z0) in cells), parts[0][0])
            faces.setdefault(part, []).append([[x0, 0, -z0], [x1, 0, -z0], [x1, 0, -z1], [x0, 0, -z1]])
    for part, _ in parts:
        g.fan_node(part, faces[part])
    g.write(name, SETS)


def cylinder(mesh, c, r, h, segments=16):
    """An upright cylinder on c, r across and h tall, its caps and side wound
    to face out."""
    start = len(mesh.pos)
    for k in range(2):
        for s in range(segments + 1):
            ang = 2 * math.pi * s / segments
            d = [math.cos(ang), 0, math.sin(ang)]
            mesh.vertex([c[0] + r * d[0], c[1] + h * k, c[2] + r * d[2]], d, (s / segments, k))
    grid(mesh, start, 1, segments, turned=True)
    for top in (0, 1):
        y = c[1] + h * top
        n = [0, 1 if top else -1, 0]
        centre = mesh.vertex([c[0], y, c[2]], n, (0.5, 0.5))
        ring = [mesh.vertex([c[0] + r * math.cos(2 * math.pi * s / segments), y,
                             c[2] + r * math.sin(2 * math.pi * s / segments)], n, (0, 0)) for s in range(segments)]
        for s in range(segments):
            a, b = ring[s], ring[(s + 1) % segments]
            mesh.idx += [centre, b, a] if top else [centre, a, b]


def solid_box(mesh, lo, hi):
    """A box as a collision part: its eight corners shared by its twelve
    triangles (the engine fits a box to the faces that meet at corner 0),
    each wound to face out."""
    start = len(mesh.pos)
    for i in range(8):
        mesh.vertex([hi[0] if i & 1 else lo[0], hi[1] if i & 2 else lo[1], hi[2] if i & 4 else lo[2]], [0, 1, 0],
                    (0, 0))
    for q in ((0, 1, 5, 4), (2, 6, 7, 3), (0, 2, 3, 1), (4, 5, 7, 6), (0, 4, 6, 2), (1, 3, 7, 5)):
        mesh.idx += [start + q[0], start + q[1], start + q[2], start + q[0], start + q[2], start + q[3]]


def prism_hull(mesh, c, r, h, sides):
    """A convex prism of the sides standing on c (corners r from its axis,
    h tall), as a collision hull: one vertex per corner, every triangle
    wound to face out."""
    start = len(mesh.pos)
    for y in (c[1], c[1] + h):
        for s in range(sides):
            ang = 2 * math.pi * (s + 0.5) / sides
            mesh.vertex([c[0] + r * math.cos(ang), y, c[2] + r * math.sin(ang)], [0, 1, 0], (0, 0))
    for s in range(sides):
        a, b = start + s, start + (s + 1) % sides
        mesh.idx += [a, b + sides, b, a, a + sides, b + sides]
    for s in range(1, sides - 1):
        mesh.idx += [start, start + s, start + s + 1]
        mesh.idx += [start + sides, start + sides + s + 1, start + sides + s]


def physics_props():
    """The props that fall, roll and rest, in feet, each standing on its
    origin with a collision node that names its shape: a practice block of
    one foot ("practice_block_BOX"), an exercise ball 2 ft across
    ("exercise_ball_SPHERE"), a round cushion 1.6 ft across and 0.5 ft thick
    ("round_cushion_CYLINDER"), a step stool whose seat and leg are parts of
    their own ("seat_BOX", "leg_BOX_SLICK"), an octagonal floor cushion whose
    hull is its collision ("cushion_CONVEX"), the box test's small block
    ("test_block_BOX", half a foot), a raft of logs 3 by 2 ft and a
    foot thick ("raft_BOX") and a swing's seat 2 by 1 ft, half a foot thick
    ("swing_seat_BOX")."""
    def prop(name, drawn, material, collision, collision_name):
        g = Gltf()
        g.mesh_node(name, drawn, material(g))
        g.mesh_node(collision_name, collision, None, {"ruvu": "collision"})
        return g

    wood = lambda g: g.material("prop_block", [0.78, 0.6, 0.36, 1], "The practice block, light wood")
    drawn, solid = Mesh(), Mesh()
    box(drawn, [-0.5, 0, -0.5], [0.5, 1, 0.5])
    solid_box(solid, [-0.5, 0, -0.5], [0.5, 1, 0.5])
    prop("practice_block", drawn, wood, solid, "practice_block_BOX").write("practice_block.gltf")

    drawn, solid = Mesh(), Mesh()
    sphere(drawn, [0, 1, 0], 1.0, segments=20, rings=14)
    solid_box(solid, [-1, 0, -1], [1, 2, 1])
    prop("exercise_ball", drawn,
         lambda g: g.material("prop_ball", [0.3, 0.62, 0.85, 1], "The exercise ball, sky blue"),
         solid, "exercise_ball_SPHERE").write("exercise_ball.gltf")

    drawn, solid = Mesh(), Mesh()
    cylinder(drawn, [0, 0, 0], 0.8, 0.5, segments=20)
    solid_box(solid, [-0.8, 0, -0.8], [0.8, 0.5, 0.8])
    prop("round_cushion", drawn,
         lambda g: g.material("prop_cushion", [0.78, 0.32, 0.3, 1], "The round cushion, brick red"),
         solid, "round_cushion_CYLINDER").write("round_cushion.gltf")

    g = Gltf()
    seat, leg = Mesh(), Mesh()
    box(seat, [-0.9, 1.2, -0.6], [0.9, 1.45, 0.6])
    box(leg, [-0.3, 0, -0.3], [0.3, 1.2, 0.3])
    g.mesh_node("seat", seat, wood(g))
    g.mesh_node("leg", leg, g.material("prop_leg", [0.2, 0.2, 0.22, 1], "The stool's leg, dark steel"))
    for name, lo, hi in (("seat_BOX", [-0.9, 1.2, -0.6], [0.9, 1.45, 0.6]),
                         ("leg_BOX_SLICK", [-0.3, 0, -0.3], [0.3, 1.2, 0.3])):
        solid = Mesh()
        solid_box(solid, lo, hi)
        g.mesh_node(name, solid, None, {"ruvu": "collision"})
    g.write("step_stool.gltf")

    drawn, solid = Mesh(), Mesh()
    prism_hull(drawn, [0, 0, 0], 1.2, 0.4, 8)
    prism_hull(solid, [0, 0, 0], 1.2, 0.4, 8)
    prop("floor_cushion", drawn,
         lambda g: g.material("prop_floor_cushion", [0.5, 0.42, 0.7, 1], "The floor cushion, lavender"),
         solid, "cushion_CONVEX").write("floor_cushion.gltf")

    drawn, solid = Mesh(), Mesh()
    box(drawn, [-0.25, 0, -0.25], [0.25, 0.5, 0.25])
    solid_box(solid, [-0.25, 0, -0.25], [0.25, 0.5, 0.25])
    prop("test_block", drawn,
         lambda g: g.material("prop_test_block", [0.85, 0.7, 0.2, 1], "The box test's block, yellow"),
         solid, "test_block_BOX").write("test_block.gltf")

    for name, size, colour, text in (("raft", [1.5, 1.0, 1.0], [0.62, 0.45, 0.26, 1], "The raft's planks, weathered"),
                                     ("swing_seat", [1.0, 0.5, 0.5], [0.7, 0.22, 0.2, 1], "The swing's seat, red")):
        lo, hi = [-size[0], 0, -size[2]], [size[0], size[1], size[2]]
        drawn, solid = Mesh(), Mesh()
        box(drawn, lo, hi)
        solid_box(solid, lo, hi)
        prop(name, drawn, lambda g, n=name, c=colour, t=text: g.material("prop_" + n, c, t), solid,
             name + "_BOX").write(name + ".gltf")

    # A board hanging from its top edge (the origin), 3 ft wide, 4 ft tall
    # and a quarter of a foot thick, for the universal joint it hangs by.
    drawn, solid = Mesh(), Mesh()
    box(drawn, [-1.5, -4, -0.125], [1.5, 0, 0.125])
    solid_box(solid, [-1.5, -4, -0.125], [1.5, 0, 0.125])
    prop("hanging_board", drawn,
         lambda g: g.material("prop_board", [0.45, 0.3, 0.18, 1], "The hanging board, dark wood"),
         solid, "hanging_board_BOX").write("hanging_board.gltf")


def moving_decks():
    """The decks that moving platforms carry, in feet, each standing on its
    origin (a platform's body is one box of the model's bounds, so neither
    needs a collision node): the hall's display turntable, a plinth 2.6 ft
    across and 0.6 ft high with a pale stripe down two opposite sides that
    shows it turning, and the physics demo's lift deck, 3 ft square and
    half a foot thick (the thinnest box a geom may have), with a yellow edge
    band."""
    g = Gltf()
    plinth, stripes = Mesh(), Mesh()
    cylinder(plinth, [0, 0, 0], 1.3, 0.6, segments=24)
    for z in (1.26, -1.36):
        box(stripes, [-0.12, 0.04, z], [0.12, 0.56, z + 0.1])
    g.mesh_node("plinth", plinth, g.material("turntable_plinth", [0.36, 0.22, 0.14, 1],
                                            "The display turntable's plinth, dark walnut"))
    g.mesh_node("stripes", stripes, g.material("turntable_stripe", [0.9, 0.86, 0.74, 1],
                                              "The display turntable's stripe, ivory"))
    g.write("display_turntable.gltf")

    g = Gltf()
    deck, band = Mesh(), Mesh()
    box(deck, [-1.5, 0, -1.5], [1.5, 0.38, 1.5])
    box(band, [-1.5, 0.38, -1.5], [1.5, 0.5, 1.5])
    g.mesh_node("deck", deck, g.material("prop_leg", [0.2, 0.2, 0.22, 1]))
    g.mesh_node("band", band, g.material("lift_band", [0.92, 0.74, 0.12, 1], "The lift deck's edge band, yellow"))
    g.write("lift_deck.gltf")


def mirror_z(mesh):
    """Turns a mesh laid out in the engine's z into glTF's (the converter's
    z is glTF's negated), keeping its faces' fronts."""
    mesh.pos = [[p[0], p[1], -p[2]] for p in mesh.pos]
    mesh.nrm = [[n[0], n[1], -n[2]] for n in mesh.nrm]
    for i in range(0, len(mesh.idx), 3):
        mesh.idx[i + 1], mesh.idx[i + 2] = mesh.idx[i + 2], mesh.idx[i + 1]


def physics_demo_shell():
    """The physics demo's room, in feet and the engine's x and z: a hall 48 ft wide (x -24 to 24), 50
    ft deep (z -10 to 40) and 24 ft high, seen from inside, with a ramp
    rising to 4 ft toward the near wall on the right (x 6 to 14, z 2 to 14),
    a pool 3 ft deep walled 1 ft high on the left (x -16 to -6, z 16 to 26;
    the level's water stands in it) and a pit 8 ft deep on the right beyond
    the ramp (x 8 to 16, z 18 to 26). The floor (with the ramp, the pit's
    floor and the pool's bottom) collides as
    "floor_collision", the walls, the pit's sides and the pool's rim as
    "room_collision"."""
    g = Gltf()
    x0, x1, z0, z1, height = -24.0, 24.0, -10.0, 40.0, 24.0
    px0, px1, pz0, pz1, depth = 8.0, 16.0, 18.0, 26.0, -8.0
    floor, walls, ceiling = Mesh(), Mesh(), Mesh()
    floor_collision, collision = Mesh(), Mesh()

    def up_quad(meshes, xa, xb, za, zb, y):
        for m in meshes:
            m.quad([xa, y, zb], [xb, y, zb], [xb, y, za], [xa, y, za], [0, 1, 0], ((xb - xa) / 2, (zb - za) / 2))

    qx0, qx1, qz0, qz1, qdepth = -16.0, -6.0, 16.0, 26.0, -3.0
    # The floor around the pool's and the pit's openings, and their floors.
    for xa, xb, za, zb in ((x0, qx0, z0, z1), (qx1, px0, z0, z1), (qx0, qx1, z0, qz0), (qx0, qx1, qz1, z1),
                           (px1, x1, z0, z1), (px0, px1, z0, pz0), (px0, px1, pz1, z1)):
        up_quad((floor, floor_collision), xa, xb, za, zb, 0.0)
    up_quad((floor, floor_collision), px0, px1, pz0, pz1, depth)
    up_quad((floor, floor_collision), qx0, qx1, qz0, qz1, qdepth)
    # The pit's and the pool's sides, facing into them.
    for lo, hi in (([px0, depth, pz0], [px1, 0.0, pz1]), ([qx0, qdepth, qz0], [qx1, 0.0, qz1])):
        sides = Mesh()
        box(sides, lo, hi, inward=True)
        for i in range(0, len(sides.idx), 6):
            n = sides.nrm[sides.idx[i]]
            if abs(n[1]) > 0.5:
                continue
            base = [sides.pos[k] for k in sides.idx[i:i + 6]]
            for m in (walls, collision):
                m.quad(base[0], base[1], base[2], base[5], n, (4, 4))
    # The room's walls and ceiling.
    shell = Mesh()
    box(shell, [x0, 0.0, z0], [x1, height, z1], inward=True)
    for i in range(0, len(shell.idx), 6):
        n = shell.nrm[shell.idx[i]]
        base = [shell.pos[k] for k in shell.idx[i:i + 6]]
        if n[1] > 0.5:
            continue
        target = ceiling if n[1] < -0.5 else walls
        target.quad(base[0], base[1], base[2], base[5], n, (math.dist(base[0], base[1]) / 2, 1.6))
        collision.quad(base[0], base[1], base[2], base[5], n)
    # The ramp: a wedge from the floor at z 14 up to 4 ft at z 2, its high
    # end a wall.
    rx0, rx1, rz0, rz1, top = 6.0, 14.0, 2.0, 14.0, 4.0
    slope = norm([0, rz1 - rz0, top])
    ramp = Mesh()
    ramp.quad([rx0, 0, rz1], [rx1, 0, rz1], [rx1, top, rz0], [rx0, top, rz0], slope, (4, 6))
    ramp.quad([rx1, 0, rz0], [rx0, 0, rz0], [rx0, top, rz0], [rx1, top, rz0], [0, 0, -1], (4, 2))
    for x, n in ((rx1, [1, 0, 0]), (rx0, [-1, 0, 0])):
        tri = [[x, 0, rz1], [x, 0, rz0], [x, top, rz0]] if x == rx1 else [[x, 0, rz0], [x, 0, rz1], [x, top, rz0]]
        for p in tri:
            ramp.vertex(p, n, (0, 0))
        k = len(ramp.pos)
        ramp.idx += [k - 3, k - 2, k - 1]
    for m in (floor_collision,):
        start = len(m.pos)
        m.pos += ramp.pos[:4]
        m.nrm += ramp.nrm[:4]
        m.uv += ramp.uv[:4]
        m.idx += [start + i for i in ramp.idx[:6]]
    for m in (collision,):
        start = len(m.pos)
        m.pos += ramp.pos[4:]
        m.nrm += ramp.nrm[4:]
        m.uv += ramp.uv[4:]
        m.idx += [start + i - 4 for i in ramp.idx[6:]]
    # The pool's rim: four low walls, 0.5 ft thick.
    rim = Mesh()
    for lo, hi in (([qx0, 0, qz0], [qx1, 1, qz0 + 0.5]), ([qx0, 0, qz1 - 0.5], [qx1, 1, qz1]),
                   ([qx0, 0, qz0 + 0.5], [qx0 + 0.5, 1, qz1 - 0.5]), ([qx1 - 0.5, 0, qz0 + 0.5], [qx1, 1, qz1 - 0.5])):
        box(rim, lo, hi)
        box(collision, lo, hi)
    for m in (floor, ramp, rim, walls, ceiling, floor_collision, collision):
        mirror_z(m)
    g.mesh_node("floor", floor, g.material("floor", [1, 1, 1, 1]))
    g.mesh_node("ramp", ramp, g.material("floor_walnut", [1, 1, 1, 1]))
    g.mesh_node("pool_rim", rim, g.material("prop_leg", [0.2, 0.2, 0.22, 1]))
    g.mesh_node("walls", walls, g.material("wall", [1, 1, 1, 1]))
    g.mesh_node("ceiling", ceiling, g.material("wall", [1, 1, 1, 1]))
    g.mesh_node("floor_collision", floor_collision, None, {"ruvu": "collision"})
    g.mesh_node("room_collision", collision, None, {"ruvu": "collision"})
    # The conveyor belt right of the ramp (x 14.25 to 15.75, z 7.5 to 17.5,
    # half a foot high) and the rail along the pit's near edge (z 17.5, 1.5
    # ft high), drawn only: the belt's and the barrier's own boxes collide.
    belt, rail = Mesh(), Mesh()
    box(belt, [14.25, 0, 7.5], [15.75, 0.5, 17.5])
    for x in (8.0, 12.0, 16.0):
        box(rail, [x - 0.08, 0, 17.42], [x + 0.08, 1.5, 17.58])
    box(rail, [7.92, 1.35, 17.42], [16.08, 1.5, 17.58])
    for m in (belt, rail):
        mirror_z(m)
    g.mesh_node("belt", belt, g.material("belt_rubber", [0.12, 0.12, 0.13, 1], "The conveyor belt, black rubber"))
    g.mesh_node("pit_rail", rail, g.material("prop_leg", [0.2, 0.2, 0.22, 1]))
    g.write("physics_demo_shell.gltf")


def walkable_floors():
    """The walkable floors, in feet and the engine's x and z. The first
    hall's runs the length of the hall but for the painting's stand and the
    wing wall (with the door's frame standing out of it); the cell in front
    of the pose room's door is the part "PoseRoomDoor", which the hall can
    switch off around its question. The pose room's floor is one part."""
    xs = [-20.0, -6.2, -3.8, 4.5, 6.0, 9.0, 20.0]
    zs = [-18.0, 27.6, 28.8, 53.0, 55.8, 57.0, 96.0]
    skip = {(-6.2, 27.6), (4.5, 55.8), (6.0, 55.8), (9.0, 55.8)}
    walkable("Floor_1_Hall.gltf", xs, zs, [("HallFloor", None), ("PoseRoomDoor", {(6.0, 53.0)})], skip)
    walkable("Room_Sample.gltf", [-10.0, 0.0, 10.0], [-10.0, 0.0, 10.0], [("PoseRoomFloor", None)])


def physics_object_models():
    """The breakable physics objects' models, in feet, each standing on its
    origin: a crate 1.6 ft on a side ("crate", its collision "crate_BOX"),
    and a brass bowl, a ball 1.2 ft across on three small feet ("bowl" and
    "feet"), which rolls as its collision sphere ("bowl_SPHERE")."""
    g = Gltf()
    drawn, solid = Mesh(), Mesh()
    box(drawn, [-0.8, 0, -0.8], [0.8, 1.6, 0.8])
    solid_box(solid, [-0.8, 0, -0.8], [0.8, 1.6, 0.8])
    g.mesh_node("crate", drawn, g.material("prop_crate", [0.62, 0.44, 0.24, 1], "The crate, stained pine"))
    g.mesh_node("crate_BOX", solid, None, {"ruvu": "collision"})
    g.write("crate.gltf")

    g = Gltf()
    bowl, feet, solid = Mesh(), Mesh(), Mesh()
    sphere(bowl, [0, 0.6, 0], 0.6, segments=20, rings=14)
    for k in range(3):
        a = k * 2.0 * math.pi / 3.0
        x, z = 0.3 * math.cos(a), 0.3 * math.sin(a)
        box(feet, [x - 0.06, 0, z - 0.06], [x + 0.06, 0.1, z + 0.06])
    solid_box(solid, [-0.6, 0, -0.6], [0.6, 1.2, 0.6])
    g.mesh_node("bowl", bowl, g.material("prop_brass", [0.8, 0.62, 0.25, 1], "The brass bowl, polished"))
    g.mesh_node("feet", feet, g.material("prop_leg", [0.2, 0.2, 0.22, 1], "The stool's leg, dark steel"))
    g.mesh_node("bowl_SPHERE", solid, None, {"ruvu": "collision"})
    g.write("brass_bowl.gltf")


def hall_props():
    """The first hall's furniture, in feet, each standing on its origin with
    collision parts for the bodies that meet it: a bench 5 ft long along x,
    its seat 1.5 ft up ("bench_BOX", the bench from the floor to the seat's
    top, so that a ball rolling into it stops at its side), a planter 2 ft
    square with a round shrub ("planter_BOX"), and the entrance's fountain
    basin, 7 ft square inside a stone rim 1.5 ft high ("rim_north_BOX" and
    its three neighbours, "basin_floor_BOX"), whose water stands 1.2 ft up.
    The ceiling fan hangs from its origin at the ceiling: a rod, a hub and
    four blades 2.2 ft long that a spinner turns about y; no collision."""
    oak = lambda g: g.material("prop_bench", [0.55, 0.38, 0.22, 1], "The hall's benches, oiled oak")
    g, seat, legs, solid = Gltf(), Mesh(), Mesh(), Mesh()
    box(seat, [-2.5, 1.3, -0.7], [2.5, 1.5, 0.7])
    for x in (-2.2, 1.9):
        box(legs, [x, 0, -0.6], [x + 0.3, 1.3, 0.6])
    solid_box(solid, [-2.5, 0, -0.7], [2.5, 1.5, 0.7])
    g.mesh_node("bench_seat", seat, oak(g))
    g.mesh_node("bench_legs", legs, g.material("prop_leg", [0.2, 0.2, 0.22, 1], "The stool's leg, dark steel"))
    g.mesh_node("bench_BOX", solid, None, {"ruvu": "collision"})
    g.write("bench.gltf")

    g, pot, shrub, solid = Gltf(), Mesh(), Mesh(), Mesh()
    box(pot, [-1, 0, -1], [1, 1.8, 1])
    sphere(shrub, [0, 2.6, 0], 1.1, 1.0, 1.1, segments=14, rings=10)
    solid_box(solid, [-1, 0, -1], [1, 1.8, 1])
    g.mesh_node("planter_pot", pot, g.material("prop_planter", [0.58, 0.3, 0.2, 1], "The planters, terracotta"))
    g.mesh_node("planter_shrub", shrub, g.material("prop_shrub", [0.22, 0.45, 0.2, 1], "The planters' shrubs, green"))
    g.mesh_node("planter_BOX", solid, None, {"ruvu": "collision"})
    g.write("planter.gltf")

    g, rod, blades = Gltf(), Mesh(), Mesh()
    box(rod, [-0.08, -1.5, -0.08], [0.08, 0, 0.08])
    cylinder(rod, [0, -1.85, 0], 0.35, 0.35, segments=14)
    for a in range(4):
        ang = a * math.pi / 2.0
        c, s_ = math.cos(ang), math.sin(ang)
        # A blade from the hub outwards, 0.5 ft wide and thin.
        lo, hi = 0.3, 2.5
        corners = [[c * r - s_ * w, -1.7, s_ * r + c * w] for r, w in ((lo, -0.25), (hi, -0.25), (hi, 0.25), (lo, 0.25))]
        blades.quad(corners[0], corners[3], corners[2], corners[1], [0, 1, 0])
        blades.quad(corners[0], corners[1], corners[2], corners[3], [0, -1, 0])
    g.mesh_node("fan_rod", rod, g.material("prop_leg", [0.2, 0.2, 0.22, 1], "The stool's leg, dark steel"))
    g.mesh_node("fan_blades", blades, oak(g))
    g.write("ceiling_fan.gltf")

    g, stone, floor = Gltf(), Mesh(), Mesh()
    parts = (("rim_north_BOX", [-4, 0, 3.5], [4, 1.5, 4]), ("rim_south_BOX", [-4, 0, -4], [4, 1.5, -3.5]),
             ("rim_east_BOX", [3.5, 0, -3.5], [4, 1.5, 3.5]), ("rim_west_BOX", [-4, 0, -3.5], [-3.5, 1.5, 3.5]))
    for _, lo, hi in parts:
        box(stone, lo, hi)
    box(floor, [-3.5, 0, -3.5], [3.5, 0.2, 3.5])
    g.mesh_node("basin_rim", stone, g.material("prop_stone", [0.7, 0.68, 0.62, 1], "The fountain's rim, pale stone"))
    g.mesh_node("basin_floor", floor, g.material("prop_basin", [0.25, 0.4, 0.45, 1], "The fountain's floor, blue tile"))
    for name, lo, hi in parts + (("basin_floor_BOX", [-3.5, 0, -3.5], [3.5, 0.2, 3.5]),):
        solid = Mesh()
        solid_box(solid, lo, hi)
        g.mesh_node(name, solid, None, {"ruvu": "collision"})
    g.write("fountain_basin.gltf")


def wall_clock():
    """The first hall's wall clock, in feet, its origin at the pendulum's
    pivot on the wall it hangs on (glTF's +z is out of the wall, the
    engine's -z): a dark case 1.8 ft wide and 4.2 ft tall, a pale face
    with two hands, and a brass pendulum 2.5 ft long in front of the case.
    Its one animation swings the pendulum from 12 degrees one way to 12 the
    other in a second (31 frames); the level's animated model plays it
    along a sine, so the pendulum slows at each end."""
    g = Gltf()
    case, face, hands, pendulum = Mesh(), Mesh(), Mesh(), Mesh()
    box(case, [-0.9, -3.0, 0], [0.9, 1.2, 0.4])
    face.quad([-0.7, -0.35, 0.41], [0.7, -0.35, 0.41], [0.7, 1.05, 0.41], [-0.7, 1.05, 0.41], [0, 0, 1])
    box(hands, [-0.03, 0.35, 0.42], [0.03, 0.95, 0.45])
    box(hands, [0.0, 0.32, 0.42], [0.45, 0.38, 0.45])
    box(pendulum, [-0.03, -2.2, -0.02], [0.03, 0, 0.02])
    box(pendulum, [-0.25, -2.55, -0.04], [0.25, -2.15, 0.04])
    g.mesh_node("clock_case", case, g.material("prop_clock_case", [0.3, 0.18, 0.1, 1], "The wall clock's case, walnut"))
    g.mesh_node("clock_face", face, g.material("prop_clock_face", [0.92, 0.9, 0.82, 1], "The wall clock's face, ivory"))
    g.mesh_node("clock_hands", hands, g.material("prop_leg", [0.2, 0.2, 0.22, 1], "The stool's leg, dark steel"))
    swing = g.mesh_node("pendulum", pendulum, g.material("prop_brass", [0.8, 0.62, 0.25, 1], "The brass bowl, polished"))
    g.doc["nodes"][swing]["translation"] = [0, -0.3, 0.5]
    half = math.radians(12.0) / 2.0
    g.rotation_animation("swing", swing, [0.0, 1.0],
                         [[0, 0, -math.sin(half), math.cos(half)], [0, 0, math.sin(half), math.cos(half)]])
    g.write("wall_clock.gltf")


def joint_models():
    """The physics demo's gate, in feet, hanging from its hinge edge on the
    origin's vertical line: a board 3 ft wide along x and 3.5 ft high from
    0.3 ft up, 0.2 ft thick, with two cross rails ("gate", its collision
    "gate_BOX")."""
    g = Gltf()
    board, rails, solid = Mesh(), Mesh(), Mesh()
    box(board, [0.05, 0.3, -0.1], [3.0, 3.8, 0.1])
    for y in (0.8, 3.1):
        box(rails, [0.0, y, -0.14], [3.0, y + 0.25, 0.14])
    solid_box(solid, [0.05, 0.3, -0.1], [3.0, 3.8, 0.1])
    g.mesh_node("gate", board, g.material("prop_crate", [0.62, 0.44, 0.24, 1], "The crate, stained pine"))
    g.mesh_node("gate_rails", rails, g.material("prop_leg", [0.2, 0.2, 0.22, 1], "The stool's leg, dark steel"))
    g.mesh_node("gate_BOX", solid, None, {"ruvu": "collision"})
    g.write("gate.gltf")


def breakable_vase():
    """The hall's breakable vase and its plinth, in feet, each standing on its
    origin. The vase is 1.75 ft tall: a glazed bulb 0.9 ft across and 1.2 ft
    high ("vase_body"), the crazing that shows as it is hurt ("vase_cracks",
    then "vase_cracks_deep" as well), two glazed patches on the bulb's sides
    that break away as shards ("vase_shard_a" toward -x, "vase_shard_b"
    toward +x), the neck and rim that fly off whole ("vase_lip"), and eight
    loose shards the break scatters ("vase_gib_1" to "vase_gib_8", flat
    plates of the bulb's wall a third of a foot across, drawn only as
    debris). It collides as two upright cylinders, the bulb
    ("vase_body_CYLINDER") and the neck ("vase_lip_CYLINDER"), each at least
    half a foot across as every geom must be. The plinth is a slim pillar of
    dark wood 0.6 ft square and 4 ft high ("vase_plinth", colliding as
    "vase_plinth_BOX"): a ball rolling into it tips it over."""
    glaze = lambda g: g.material("prop_vase", [0.86, 0.88, 0.93, 1], "The vase's glaze, pale celadon")
    band = lambda g: g.material("prop_vase_band", [0.2, 0.32, 0.62, 1], "The vase's painted band, cobalt")
    crack = lambda g: g.material("prop_vase_crack", [0.16, 0.15, 0.14, 1], "The vase's cracks, dark")
    g = Gltf()
    body, lip, cracks, deep, solid_body, solid_lip = Mesh(), Mesh(), Mesh(), Mesh(), Mesh(), Mesh()
    sphere(body, [0, 0.6, 0], 0.45, 0.6, 0.45, segments=20, rings=14)
    cylinder(lip, [0, 1.1, 0], 0.17, 0.55, segments=16)
    cylinder(lip, [0, 1.62, 0], 0.25, 0.13, segments=16)
    # Crazing: thin dark slivers standing just proud of the bulb's surface.
    for k, (y0, y1) in enumerate(((0.35, 0.8), (0.5, 0.95), (0.3, 0.65))):
        a = 0.6 + 2.1 * k
        x, z = 0.455 * math.cos(a), 0.455 * math.sin(a)
        box(cracks, [x - 0.015, y0, z - 0.015], [x + 0.015, y1, z + 0.015])
    for k, (y0, y1) in enumerate(((0.2, 0.9), (0.4, 1.0), (0.25, 0.75), (0.45, 0.85))):
        a = 1.4 + 1.6 * k
        x, z = 0.46 * math.cos(a), 0.46 * math.sin(a)
        box(deep, [x - 0.02, y0, z - 0.02], [x + 0.02, y1, z + 0.02])
    g.mesh_node("vase_body", body, glaze(g))
    g.mesh_node("vase_cracks", cracks, crack(g))
    g.mesh_node("vase_cracks_deep", deep, crack(g))
    for name, x in (("vase_shard_a", -0.44), ("vase_shard_b", 0.44)):
        shard = Mesh()
        box(shard, [x - 0.04, 0.45, -0.16], [x + 0.04, 0.75, 0.16])
        g.mesh_node(name, shard, band(g))
    g.mesh_node("vase_lip", lip, band(g))
    for k in range(8):
        a = 0.4 + k * math.pi / 4
        x, y, z = 0.4 * math.cos(a), 0.35 + 0.15 * (k % 4), 0.4 * math.sin(a)
        piece = Mesh()
        box(piece, [x - 0.15, y - 0.04, z - 0.12], [x + 0.15, y + 0.04, z + 0.12])
        g.mesh_node("vase_gib_%d" % (k + 1), piece, glaze(g) if k % 2 else band(g))
    solid_box(solid_body, [-0.45, 0, -0.45], [0.45, 1.2, 0.45])
    solid_box(solid_lip, [-0.25, 1.15, -0.25], [0.25, 1.75, 0.25])
    g.mesh_node("vase_body_CYLINDER", solid_body, None, {"ruvu": "collision"})
    g.mesh_node("vase_lip_CYLINDER", solid_lip, None, {"ruvu": "collision"})
    g.write("vase.gltf")

    g = Gltf()
    drawn, solid = Mesh(), Mesh()
    box(drawn, [-0.3, 0, -0.3], [0.3, 4.0, 0.3])
    solid_box(solid, [-0.3, 0, -0.3], [0.3, 4.0, 0.3])
    g.mesh_node("vase_plinth", drawn, g.material("prop_plinth", [0.3, 0.2, 0.14, 1], "The vase's plinth, dark wood"))
    g.mesh_node("vase_plinth_BOX", solid, None, {"ruvu": "collision"})
    g.write("vase_plinth.gltf")


if __name__ == "__main__":
    for folder in (OUT, MATERIALS, ART, SETS):
        os.makedirs(folder, exist_ok=True)
    room()
    hall()
    upper_halls()
    walkable_floors()
    mat()
    overlay_models()
    highlight_marker()
    leaf()
    lamp()
    standing_mirror()
    wall_lamp()
    curtain_rod()
    grass_tuft()
    pane_frame()
    physics_props()
    physics_demo_shell()
    moving_decks()
    physics_object_models()
    hall_props()
    wall_clock()
    rigs()
    joint_models()
    breakable_vase()
