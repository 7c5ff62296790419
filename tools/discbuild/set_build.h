// The disc builder's level set converter: a readable set "NAME.set" becomes
// the binary set "NAME.bst" (world/portal_set_writer.h writes it) that the
// game reads, with each room's drawn geometry in its own streamed block.
//
//     ambient = 0.32, 0.3, 0.28       the set's ambient light, 0..1 each
//     water-height = -1               with "NAME.water" beside it
//     <room>
//         name = Hall
//         model = hall_shell          "models/hall_shell.gltf" of any pod of the disc sources
//         sky-layer = 0               the sky box's group behind it; none without
//         ground = co                 the ground type (physics code) of its collision parts; "df" without
//         ground = floor_collision, wo    one collision part's own ground type
//         <light>
//             name = Lamp             "Light<n>" (its place in the set) without
//             pos = 0, 3, 0
//             colour = 255, 240, 220
//             size = 8, 4, 8
//             intensity = 1
//         </light>
//         stream-texture = floor.tga  a texture whose texels come with the room
//         <probe>                     a lighting probe of the room
//             pos = 0, 2, 0
//             orientation = 0, 0, 0   pitch, heading, bank
//             vector = 0, -1, 0
//             cube = Hall_probe_cube  pictures beside the set: "Hall_probe_cube.png",
//             environment = Hall_env  strips of six 4 x 4 faces (+x, -x, +y, -y, +z, -z)
//         </probe>
//     </room>
//     <doorway>
//         room-a = Hall
//         room-b = Wing
//         point = 10, 0, 2            three to eleven outline points
//     </doorway>
//     <breaker>                       a breakable group of one room's parts
//         name = Screen               at most 31 characters
//         room = Wing
//         hit-points = 100            100, 0 and 50 without
//         threshold = 0
//         weight = 50
//         hurt-event = Screen_onGetHurt   the script's "void Screen_onGetHurt(@CBreaker breaker, @SDamageInfo dInfo)"
//         broken-event = Screen_onBroken  the script's "void Screen_onBroken(@CBreaker breaker)"
//         break-sound = SFX/SFX_Screen_Break
//         chunk-sound = SFX/...       played as pieces are knocked off one by one
//         effect = NAME               started where it breaks
//         <part>
//             type = 1                1 intact, 2 a damage level's state, 3 destroyed, 4 knocked off,
//                                     5 may fall at destruction, 6 always there (the default)
//             level = 0               a type-2 part's damage level
//             render = screen         a render part of the room (its model's part)
//             collision = screen_collision    a collision part of the room
//         </part>
//         <part>
//             type = 4
//             render = screen_slat_*  a '*': one logical part for each render part it matches,
//             collision = screen_slat_*_collision   each with the collision part the same text names
//         </part>
//     </breaker>
//
// Each room's collision parts are its model's collision nodes, and its
// triangle tree holds all their triangles. A breaker's logical part stands
// at the centre of its room parts' box and is as large; the breaker's box
// holds all its parts.
// A streamed texture is named as the materials name it; its picture is
// "art/<name>.png" of any pod (with its ".texinfo"), and its texels go in
// the room's block, so the room draws it from the block it streamed in: the
// set's materials mark the stages that use it (their streamed-texture
// masks), which cache only its header. A probe's two pictures become 32-bit
// cubes whose texels follow in the block; a picture streams with one room
// only. Each room's volume is its model's box with a margin of 0.05; rooms whose
// volumes overlap beyond the margins are refused, and so is a set the BSP
// cannot split. The rooms each room can see are flooded through the
// doorways. Beside the set, "NAME.sky" gives the sky record inside the file
// (sky_build.h) and "NAME.gltf" its walkable surface, the navigation block
// (navmesh_build.h).
#pragma once

#include <string>
#include <vector>

#include "console/types.h"

struct SSetFileSource;

// The set text into its file's pieces; modelRoot is the folder whose pods
// hold the models, setDir the folder of the set's neighbours, base its name.
bool parseSetText(const std::string& text, const std::string& setDir, const std::string& base,
                  const std::string& modelRoot, SSetFileSource& set, std::string& error);

bool buildSetSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error);

// A ".sky" or, in sets/, a walkable ".gltf" beside a readable set of the
// same name goes inside the set's file and puts nothing on the disc of its
// own (an empty discName); without such a set it converts as it always did.
bool buildSetSkySource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error);
bool buildSetGltfSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error);
// A picture in sets/ is a lighting probe's, inside the set that names it:
// nothing on the disc of its own. Elsewhere it converts as any texture.
bool buildSetPngSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error);
