#!/usr/bin/env python3
"""Writes the sample disc's models as glTF 2.0 files with embedded buffers:
a room shell, a hall shell, a mat, a standing figure, the halls' people and their highlight marker, into
disc-src/pods/WIIMODEL.POD/models/. Run it from the repository's top after
changing a shape; the disc builder converts the files into ".smb" models.
The glTF material names are the names of the disc's materials
(WIIMODEL.POD/materials/): the room's are the disc's floor and wall; for the
figure's and the mat's, whose colour is their base colour, the script also
writes each material's source and a small picture of its colour
(WIIART.POD/art/).

Units are feet, the world's length unit (the camera's eye stands 5.5 above
the player's feet), +y up, the figure facing +z (glTF's front), which the
converter turns toward an engine camera looking along +z.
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
    row = segments + 1
    for k in range(len(profile) - 1):
        for s in range(segments):
            i0 = start + k * row + s
            i1, i2, i3 = i0 + 1, i0 + row, i0 + row + 1
            mesh.idx += [i0, i1, i3, i0, i3, i2]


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
    row = segments + 1
    for k in range(rings):
        for s in range(segments):
            i0 = start + k * row + s
            i1, i2, i3 = i0 + 1, i0 + row, i0 + row + 1
            mesh.idx += [i0, i3, i1, i0, i2, i3]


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
        self.doc["bufferViews"].append({"buffer": 0, "byteOffset": offset, "byteLength": len(data),
                                        "target": target})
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

    def node(self, node):
        self.doc["nodes"].append(node)
        index = len(self.doc["nodes"]) - 1
        self.doc["scenes"][0]["nodes"].append(index)
        return index

    def write(self, name):
        self.doc["buffers"] = [{"byteLength": len(self.blob), "uri": "data:application/octet-stream;base64,"
                                + base64.b64encode(bytes(self.blob)).decode("ascii")}]
        with open(os.path.join(OUT, name), "w") as f:
            json.dump(self.doc, f, indent=1)
            f.write("\n")


def shell(name, lo, hi, door, furnish=None, wall="wall", floor_material="floor"):
    """A room's shell seen from inside, from corner lo to corner hi (floor at
    lo's height), with its floor, walls and ceiling textured at one tile per
    2 ft across (four planks) and 1.6 ft up, a collision box and a door tag; furnish(g) adds
    what stands in it. wall and floor_material name the disc's materials of
    its walls and ceiling and of its floor."""
    g = Gltf()
    if furnish:
        furnish(g)
    floor, walls, ceiling = Mesh(), Mesh(), Mesh()
    x0, y0, z0 = lo
    x1, height, z1 = hi
    tiles = ((x1 - x0) / 2, (z1 - z0) / 2)
    floor.quad([x0, y0, z1], [x1, y0, z1], [x1, y0, z0], [x0, y0, z0], [0, 1, 0], tiles)
    ceiling.quad([x0, height, z0], [x1, height, z0], [x1, height, z1], [x0, height, z1], [0, -1, 0], tiles)
    shell = Mesh()
    box(shell, lo, hi, inward=True)
    for i in range(0, len(shell.idx), 6):   # the four walls: the shell less its floor and ceiling
        corner = shell.idx[i]
        if abs(shell.nrm[corner][1]) < 0.5:
            base = [shell.pos[k] for k in shell.idx[i:i + 6]]
            across = math.dist(base[0], base[1])
            walls.quad(base[0], base[1], base[2], base[5], shell.nrm[corner], (across / 2, 1.6))
    g.mesh_node("floor", floor, g.material(floor_material, [1, 1, 1, 1]))
    g.mesh_node("walls", walls, g.material(wall, [1, 1, 1, 1]))
    g.mesh_node("ceiling", ceiling, g.material(wall, [1, 1, 1, 1]))
    g.mesh_node("room_collision", shell, None, {"ruvu": "collision"})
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
    g.mesh_node("wing_wall", wing, g.material(wall, [1, 1, 1, 1]))
    g.mesh_node("room_door", door, g.material("floor", [1, 1, 1, 1]))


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
    first floor's hall has its painting and its door."""
    half, height, start, end = 20.0, 14.0, -18.0, 96.0
    shell("entrance_shell.gltf", [-half, 0, -end], [half, height, -start], [0, 0, -start])
    shell("hall_shell.gltf", [-half, 0, -end], [half, height, -start], [0, 0, -start], hall_furniture)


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


# The hall's people, rigid stand-ins for their skinned models (each named after the model whose skeleton it stands in for):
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


def figure(name="figure", size=FEET_PER_METRE, colours=None, detail=1.0):
    """A standing person 5 ft 9 in tall (times size / FEET_PER_METRE: the
    proportions below are a 1.75 m person's, scaled to feet), arms a little away from
    the body, facing +z: head and neck, torso and hips, upper and lower
    arms, hands, thighs, shins and feet, in skin, shirt, trousers, hair and
    shoes. With colours (shirt, trousers, hair) the shirt, trousers and hair
    get materials of the figure's own name."""
    g = Gltf()
    skin = g.material("person_skin", [0.87, 0.68, 0.55, 1], "The figure's skin")
    if colours:
        shirt = g.material(name + "_shirt", colours[0], name + "'s shirt")
        trousers = g.material(name + "_trousers", colours[1], name + "'s trousers")
        hair = g.material(name + "_hair", colours[2], name + "'s hair")
    else:
        shirt = g.material("person_shirt", [0.2, 0.55, 0.45, 1], "The figure's shirt")
        trousers = g.material("person_trousers", [0.2, 0.22, 0.35, 1], "The figure's trousers")
        hair = g.material("person_hair", [0.2, 0.13, 0.08, 1], "The figure's hair")
    shoes = g.material("person_shoes", [0.12, 0.12, 0.12, 1], "The figure's shoes")
    seg = max(6, int(round(16 * detail)))
    cap_seg, cap_rings = max(6, int(round(14 * detail))), max(3, int(round(5 * detail)))
    rings = max(6, int(round(12 * detail)))

    def p(v):
        return v if size == 1.0 else [x * size for x in v]

    def part(name, material, build):
        m = Mesh()
        build(m)
        g.mesh_node(name, m, material)

    def cap(m, a, b, r0, r1=None):
        capsule(m, p(a), p(b), r0 * size, None if r1 is None else r1 * size, cap_seg, cap_rings)

    def ball(m, c, rx, ry, rz):
        sphere(m, p(c), rx * size, ry * size, rz * size, seg, rings)

    part("head", skin, lambda m: ball(m, [0, 1.62, 0], 0.095, 0.115, 0.105))
    part("hair", hair, lambda m: ball(m, [0, 1.665, -0.012], 0.1, 0.085, 0.105))
    part("neck", skin, lambda m: cap(m, [0, 1.44, 0], [0, 1.52, 0], 0.045))
    part("torso", shirt, lambda m: cap(m, [0, 1.02, 0], [0, 1.34, 0], 0.15, 0.17))
    part("hips", trousers, lambda m: cap(m, [0, 0.92, 0], [0, 1.0, 0], 0.155))
    for side, x in (("l", 1), ("r", -1)):
        part("upper_arm_" + side, shirt, lambda m: cap(m, [0.2 * x, 1.38, 0], [0.27 * x, 1.1, 0], 0.05, 0.045))
        part("forearm_" + side, skin, lambda m: cap(m, [0.27 * x, 1.1, 0], [0.31 * x, 0.86, 0.03], 0.04, 0.033))
        part("hand_" + side, skin, lambda m: ball(m, [0.32 * x, 0.79, 0.035], 0.035, 0.06, 0.022))
        part("thigh_" + side, trousers, lambda m: cap(m, [0.09 * x, 0.9, 0], [0.1 * x, 0.5, 0], 0.075, 0.06))
        part("shin_" + side, trousers, lambda m: cap(m, [0.1 * x, 0.5, 0], [0.1 * x, 0.1, 0], 0.055, 0.045))
        part("foot_" + side, shoes,
             lambda m: box(m, p([0.1 * x - 0.045, 0, -0.06]), p([0.1 * x + 0.045, 0.07, 0.17])))
        g.node({"name": "hand_tag_" + side, "translation": p([0.32 * x, 0.79, 0.035]), "extras": {"ruvu": "tag"}})
    g.node({"name": "head_tag", "translation": p([0, 1.62, 0]), "extras": {"ruvu": "tag"}})
    g.write(name + ".gltf")


def highlight_marker():
    """The marker that floats over the person the player may choose or talk
    to, in feet: a golden double pyramid 1.2 ft tall, pointing down at the
    head under it (its lowest point at the origin)."""
    g = Gltf()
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
    g.mesh_node("marker", m, g.material("highlight_marker", [1.0, 0.82, 0.2, 1], "The highlight marker"))
    g.write("highlight_marker.gltf")


def people():
    for name, shirt, trousers, hair in PEOPLE:
        figure(name, colours=(shirt, trousers, hair), detail=0.6)


if __name__ == "__main__":
    for folder in (OUT, MATERIALS, ART):
        os.makedirs(folder, exist_ok=True)
    room()
    hall()
    upper_halls()
    mat()
    figure()
    people()
    highlight_marker()
