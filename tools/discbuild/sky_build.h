// The disc builder's sky and water converters.
//
// A sky source "NAME.sky" is a text that becomes the level set's sky record
// "NAME.skr" beside it on the disc (world/skybox_writer.h writes it),
// which the set's data embeds. Settings a line as "key = values"; angles
// are in degrees, rates in degrees a second; lines whose first character
// is '#' and blank lines are skipped:
//
//     moon-direction = -0.3 -1 0.4     the way the moonlight travels
//     moon-colour = 40 40 60           red, green, blue 0..255
//     layer = cloud                    starts the next layer: dome, billboard,
//                                      cloud, stars or model (at most 50)
//   then, for the layer:
//     texture = cloud.tga              at most 63 characters
//     material = sky_mat               at most 255
//     opacity = 0.8                    0..1
//     fog = 0.3                        0..1
//     group = 0                        the rooms' sky group that draws it
//     spin = P H B    spin-rate = P H B
//     position = X Y Z                 a dome's offset from the eye
//     start = X Y Z   velocity = X Y Z   wrap-radius = R     (cloud, model)
//     orbit = P H B   orbit-rate = P H B   orbit-distance = D   (billboard)
//     fade-distance = D                (cloud)
//     size = HALF-WIDTH HALF-HEIGHT    (billboard, cloud)
//     model = skydome01.smf            (dome, model) at most 127 characters
//     stars = 200                      (stars) 0..256
// A setting a layer's kind does not use is refused, as is every malformed
// line, with its line number.
//
// A water source "NAME.water" becomes the water file "NAME.wdf": a looping
// swell made of travelling waves that tile over the grid and the frames.
//
//     grid = 64          the grid's size N, a power of two up to 128
//     frames = 60        at least 1
//     fps = 30           the rate (only printed by the game)
//     height-scale = 0.02   world units a sample step
//     waves = 4          how many waves are summed
//     amplitude = 100    the largest sample, 1..127
//     seed = 7           picks the waves
#pragma once

#include <string>

struct SSkySource;
struct SWaterSource;

bool parseSkyText(const std::string& text, SSkySource& sky, std::string& error);
bool buildSkySource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error);

bool parseWaterText(const std::string& text, SWaterSource& water, std::string& error);
bool buildWaterSource(const std::string& sourcePath, std::string& discName, std::string& bytes, std::string& error);
