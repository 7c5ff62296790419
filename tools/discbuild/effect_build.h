// The disc builder's effect writer: the records of effect definitions, from
// words put one by one (CEffectRecordWriter) or from the effect source, a
// block and property text (core/text/reader_writer.h, the form of levels)
// that names the effect's variables, reference frames and modules:
//
//     <variables>
//         <Rate>
//             type = float-range
//             minimum = 10
//             maximum = 20
//         </Rate>
//         <Heading>
//             type = orient-by-time
//             heading = keys loop 0 0, 2 360
//         </Heading>
//     </variables>
//     <frames>
//         <Spin>
//             type = orient
//             parent = effect-frame
//             orientation = Heading
//         </Spin>
//     </frames>
//     <modules>
//         <Zone>
//             type = region
//             frame = Spin
//             children = Ball
//         </Zone>
//         <Ball>
//             type = sphere-shape
//             frame = Spin
//             radius = 2, 2, 2
//         </Ball>
//     </modules>
//
// Each list is optional; its blocks are its items in order, each named by
// its block's name, which other items use to refer to it (forwards or
// backwards). Inside an item, "type" comes first; every other property may
// be left out, and then keeps the default the engine constructs the item
// with. Numbers are decimal; a list of numbers is separated by commas or
// blanks; a flag is 0 or 1; a colour is a word 0xAARRGGBB; angles are in
// degrees (the file holds radians where the engine reads radians).
//
// Variables, by type, with their properties in record order:
//     float-constant          value
//     float-range             minimum, maximum
//     float-variance          base, variance
//     float-gaussian          mean, deviation
//     float-distribution      point = VALUE, WEIGHT (repeated)
//     float-distribution-curve point = X, DENSITY (repeated)
//     float-code-input        name, default, minimum, maximum
//     float-curve             value (animated)
//     float-range-curve       minimum, maximum (animated)
//     float-variance-curve    centre (animated), variance
//     vector-constant         value
//     vector-range            minimum, maximum
//     vector-box              minimum, maximum, surface
//     vector-perturb          direction, angle (degrees)
//     vector-sphere           centre, radius, surface
//     vector-code-input       name, default, unused
//     vector-orient-and-length orientation, length (variable names)
//     vector-length-by-time   direction, length (animated)
//     vector-by-time          x, y, z (animated)
//     orient-constant         angles
//     orient-random           pitch, heading, bank (flags)
//     orient-variance         base, variance (angles)
//     orient-by-time          pitch, heading, bank (animated, degrees)
//     orient-code-input       name, default (angles)
//     colour-constant         colour
//     colour-curve            track-type (once or loop), key = TIME, A, R, G, B (repeated)
//     colour-code-input       name, default (colour)
//     colour-hsl-variance     colour, hue (degrees), saturation, lightness (percent)
//     colour-range            first, second
// An animated value is "constant V", "keys MODE T V, T V ..." (MODE zero,
// once or loop) or "wave SHAPE BIAS AMPLITUDE FREQUENCY PHASE" (SHAPE
// constant, saw, square, sine, triangle, on-on-off, off-off-on), any of them
// followed by "times-time" to be multiplied by the time.
// A variable reference names a variable of the list or a shared constant:
// zero-float, one-float, zero-vector, zero-orientation, white, black.
//
// Frames: type effect (no properties); child (position-frame,
// orientation-frame, position, orientation); orient (parent, orientation).
// A frame reference names a frame of the list or world, screen, velocity,
// face-camera.
//
// Modules: every module has frame (default none), linked (a module name),
// enabled (default 1), render-key (default 1), children (module names) and
// may hold a <shape> block: type infinite, point, sphere, box, cylinder,
// disk or cone, with surface, thickness and the shape's own fields:
//     sphere    ellipsoid, radius (x, y, z), hemisphere
//     box       size (x, y, z), up-normal
//     cylinder  elliptical, radius (x, y), height
//     disk      elliptical, radius (x, y), two-sided, radial-normal
//     cone      bottom-radius, top-radius, height
// Module types: region; sphere-shape, box-shape, cylinder-shape, cone-shape
// (their own shape's fields, surface and thickness directly in the module's
// block); sound (cue); particle-system, whose children are its particle
// modules:
//     emitter               emit-along-normal, normal-speed, rate, burst,
//                           burst-count, burst-interval (needs a <shape>)
//     initial-velocity      velocity              initial-colour   colour
//     initial-size          keep-aspect, aspect, width, height
//     initial-orientation   orientation, mode     lifetime         lifetime
//     initial-rotation-rate rate                  acceleration     acceleration
//     drag                  drag, mode            attraction       strength, falloff
//     size-multiplier       width, height, depth
//     colour-over-life      track-type, key = TIME, A, R, G, B (repeated), multiply
//     animated-texture      mode, frames-per-second, frame-count, frame-blend, start-frame
//     orient-with-velocity
//     quad-renderer         billboard-axis, billboard-style, destination-blend,
//                           sort-order, depth-write, depth-test, texture,
//                           use-material, material, curved-normals,
//                           u-flip-percentage, v-flip-percentage, pivot, lit
//     strip-renderer        strip-orientation, destination-blend, texture,
//                           use-material, material, texture-repeat,
//                           texture-offset, lit
//     model-renderer        model, pivot, lit
//     deformable-model-renderer model, animation, pivot, lit
//     meta-effect           effect (a child effect per particle), threshold
//                           (percent of its life), follow
//     collision-plane       ground, height, kill, separate, bounce,
//                           restitution, friction, effect (at each contact)
//     collision             label, kill, separate, bounce, restitution,
//                           friction, effect
// Their variables are references (a variable's name or a shared constant).
//
// Two properties may stand outside the lists: duration (seconds an instance
// runs by default, 0 until released) and sort-bias (added to the sort key of
// the effect's drawing).
//
// A line whose first characters other than blanks are "//" is a comment.
//
// Every malformed item is refused with its list, its name and the reason.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"

// Little-endian words of effect records, put one after another.
class CEffectRecordWriter {
public:
    CEffectRecordWriter& word(u32 value);
    CEffectRecordWriter& sword(s32 value) { return word((u32)value); }
    CEffectRecordWriter& number(f32 value);
    CEffectRecordWriter& flag(bool value) { return word(value ? 1 : 0); }
    CEffectRecordWriter& vector(f32 x, f32 y, f32 z) { return number(x).number(y).number(z); }
    // NUL-terminated, padded with NULs to a multiple of 4 bytes.
    CEffectRecordWriter& text(const std::string& value);
    // Raw bytes (another writer's records).
    CEffectRecordWriter& bytes(const std::string& value);

    // Animated values (version 1): a constant, a key-frame track of {time,
    // value} pairs, a waveform.
    CEffectRecordWriter& animatedConstant(f32 value, bool timesTime = false);
    CEffectRecordWriter& animatedKeys(u32 mode, const std::vector<f32>& timeValuePairs, bool timesTime = false);
    CEffectRecordWriter& animatedWave(s32 shape, f32 bias, f32 amplitude, f32 frequency, f32 phase,
                                      bool timesTime = false);
    // A colour track (version 1): keys of {time, a, r, g, b}.
    CEffectRecordWriter& colourTrack(u32 type, const std::vector<f32>& keyFields);
    // The common module record.
    CEffectRecordWriter& moduleRecord(s32 frame, s32 shapeType, s32 linked, bool enabled, s32 renderKey,
                                      const std::vector<s32>& children);

    const std::string& data() const { return out; }

private:
    std::string out;
};

// The lists of one effect, as the effect file holds them, and the names of
// the modules no module lists as a child (the effect's top level).
struct SEffectSourceLists {
    f32 duration = 0.0f;
    f32 sortBias = 0.0f;
    u32 frameCount = 0;
    std::string variables;
    std::string frames;
    std::string modules;
    std::vector<std::string> topLevelModules;
    std::vector<s32> topLevelModuleIndices;
};

// Converts an effect source; false with the reason.
bool parseEffectSource(const std::string& text, SEffectSourceLists& lists, std::string& error);

enum { kEffectFileVersion = 9 };

// The effect file of an effect source: the version, an empty asset build
// dependency list, the duration and sort bias, the three lists and the
// effect's own module record (frame 0, enabled, the top-level modules as
// its children). False with the reason, also for a source without frames.
bool buildEffectFile(const std::string& source, std::vector<u8>& file, std::string& error);
