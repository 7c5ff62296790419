/*
 * Turns a text sidecar and the glTF rig it names into one skeleton file and a set of animation
 * files. bakeSkeletonSource reads the sidecar and writes the results; convertRigSidecar between
 * them parses it, loads the rig, samples the clips frame by frame, thins the frames to keys and
 * passes them to the file writers. An animation's place in the sidecar is its index for follow-ons
 * and blends, so that order must last until the skeleton is written. Blended animations get no
 * file and take their length from their first animation, so they are settled after the sampled
 * ones.
 */
#include "discbuild/skeleton_build.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <map>
#include <sstream>

#include "animation/animation_file.h"
#include "animation/animation_file_writer.h"
#include "animation/skeletal_animation.h"
#include "animation/skeleton_writer.h"
#include "discbuild/gltf_read.h"
#include "discbuild/host_file.h"
#include "discbuild/rig_read.h"

namespace {

// Keys the ones around them give within these are left out.
const double kPositionTolerance = 1e-4;   // the rig's units
const double kRotationTolerance = 1e-4;   // quaternion components

// The engine's pose of every bone at one time: the position relative to
// the parent (before the home origin is taken off) and the rotation, both in
// the engine's space.
struct SBoneFrame {
    SVec position;
    SQuat rotation;
};

// Poses the rig at one time and gives one matrix for each joint, in joint order and still in the
// rig's space. The clip's channels replace only the parts of the rest pose they animate, and a
// null clip leaves the rest pose as it is.
bool bodyMatrices(const SRig& rig, const SClip* clip, double time, std::vector<SMatrix>& body, std::string& error)
{
    const tinygltf::Model& g = *rig.gltf;
    std::vector<SNodeTRS> nodes = rig.rest;
    if (clip) {
        for (const SChannel& c : clip->channels) {
            double v[4];
            sampleChannel(c, time, v);
            SNodeTRS& n = nodes[c.node];
            // Path 0 is a translation and path 1 a rotation. glTF stores a quaternion as x, y, z,
            // w while SQuat starts with w, hence the changed order below.
            if (c.path == 0)
                memcpy(n.t, v, sizeof n.t);
            else if (c.path == 1)
                n.r = normalised({ v[3], v[0], v[1], v[2] });
            else
                memcpy(n.s, v, sizeof n.s);
        }
    }
    std::vector<SMatrix> global(g.nodes.size());
    // Parents before children: walk from the roots.
    std::vector<int> stack(rig.rootNodes.rbegin(), rig.rootNodes.rend());
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        const SNodeTRS& trs = nodes[n];
        const SMatrix local = trs.hasMatrix ? trs.matrix : fromTRS(trs.t, trs.r, trs.s);
        // The parent's entry is final by now, because a child is pushed only once its parent has
        // been handled.
        global[n] = rig.parentNode[n] >= 0 ? global[rig.parentNode[n]] * local : local;
        for (int child : g.nodes[n].children)
            stack.push_back(child);
    }
    body.resize(rig.joints.size());
    for (size_t b = 0; b < rig.joints.size(); b++) {
        const SMatrix& m = global[rig.joints[b]];
        // A frame keeps only a position and a rotation, so a scale that reaches the joint, even
        // from a node above it, has nowhere to go and is refused instead of dropped.
        if (!isRigid(m)) {
            error = "joint " + g.nodes[rig.joints[b]].name + " is scaled; scale is not converted";
            return false;
        }
        // The factor stands on the right, so it acts in the joint's own space, before the joint's
        // pose.
        body[b] = m * rig.bindRotationInverse[b];
    }
    return true;
}

// Takes each bone relative to its parent first, as inverse(parent) * bone, and only then mirrors
// it into the engine's space. Both matrices belong to the same time, so the parent's motion
// cancels out of the child's. A bone without a parent keeps its whole body matrix, which is why
// the rig's travel ends up in the root's keys.
bool sampleFrame(const SRig& rig, const SClip* clip, double time, std::vector<SBoneFrame>& out, std::string& error)
{
    std::vector<SMatrix> body;
    if (!bodyMatrices(rig, clip, time, body, error))
        return false;
    out.resize(body.size());
    for (size_t b = 0; b < body.size(); b++) {
        const int p = rig.boneParent[b];
        const SMatrix local = p >= 0 ? rigidInverse(body[p]) * body[b] : body[b];
        double q[4];
        mirroredRotation(local, q, kRigMirrorAxis);
        out[b].rotation = { q[0], q[1], q[2], q[3] };
        out[b].position = rigToEngine(local.m[12], local.m[13], local.m[14]);
    }
    return true;
}


// ---- Keys -------------------------------------------------------------------------------------

// The frames a list keeps: the first and the last, and each frame the ones
// kept around it do not give within the tolerance.
template <typename T, typename Interp, typename Dist>
std::vector<int> keptFrames(const std::vector<T>& values, Interp interp, Dist distance, double tolerance)
{
    // Greedy: from each kept frame the span grows until a frame inside it misses the interpolated
    // value, and the last end that worked is kept. The values 0, 1, 2, 2 keep frames 0, 2 and 3,
    // as a span from 0 to 3 would give 0.67 at frame 1. There must be at least one value, since
    // frame 0 is kept unasked; a single value gives just that frame.
    const int n = (int)values.size();
    std::vector<int> kept = { 0 };
    int from = 0;
    while (from < n - 1) {
        // The next frame has nothing in between to check, so each round moves on by at least one
        // and the loop ends.
        int to = from + 1;
        // Reach as far as every frame between is given by the ends.
        for (int next = to + 1; next < n; next++) {
            bool fits = true;
            for (int i = from + 1; i < next && fits; i++)
                fits = distance(interp(values[from], values[next], (double)(i - from) / (next - from)), values[i]) <=
                       tolerance;
            if (!fits)
                break;
            to = next;
        }
        kept.push_back(to);
        from = to;
    }
    return kept;
}

// The largest difference along one axis, not the straight-line distance, so the tolerance holds
// for each axis by itself.
double positionDistance(const SVec& a, const SVec& b)
{
    return fmax(fabs(a.x - b.x), fmax(fabs(a.y - b.y), fabs(a.z - b.z)));
}

SVec lerp(const SVec& a, const SVec& b, double t)
{
    return { a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z) };
}

std::vector<SAnimationKey> positionKeys(const std::vector<SVec>& values)
{
    std::vector<SAnimationKey> keys;
    // The fit is judged on the doubles; values are narrowed to float only as a key is stored. A
    // position leaves the fourth component at 0.
    for (int f : keptFrames(values, lerp, positionDistance, kPositionTolerance))
        keys.push_back({ f, { (float)values[f].x, (float)values[f].y, (float)values[f].z, 0 } });
    return keys;
}

std::vector<SAnimationKey> rotationKeys(const std::vector<SQuat>& values)
{
    std::vector<SAnimationKey> keys;
    // The interpolation used here to drop keys has to agree with how the keys are played back, or
    // the dropped frames would drift beyond the tolerance.
    for (int f : keptFrames(values, slerpShort, rotationDistance, kRotationTolerance))
        keys.push_back({ f, { (float)values[f].w, (float)values[f].x, (float)values[f].y, (float)values[f].z } });
    return keys;
}

// ---- The sidecar ------------------------------------------------------------------------------

struct SAnimationItem {
    // Names are not turned into indices while lines are being read, since an animation may name
    // one further down. They wait in the fields below until convertRigSidecar has the whole list.
    SSkeletonSource::SAnimation record;
    std::string source;   // a glTF animation, "-" the rest pose
    std::string then;     // a follow-on animation's name, when one is named
    bool root = false;
    std::vector<std::string> blendNames;
    std::string blendVariable;
    // Kept so that an error found after parsing can still give its line.
    int line = 0;
};

// The sidecar as read, with bones still by name. An empty head or eye means none was given. The
// positions in variables, rangeNames and animations become the indices used in the skeleton.
struct SSidecar {
    std::string rigFile, skinName;
    std::string head, eyes[2];
    std::vector<SSkeletonSource::SVariable> variables;
    std::vector<std::string> rangeNames;
    std::vector<SAnimationItem> animations;
};

// Accepts the text only if all of it is one finite number: "1.5" passes, while "1.5x", "inf" and
// an empty text do not. out is written on failure too, so it means something only after true.
bool parseFloat(const std::string& text, float& out)
{
    char* end = nullptr;
    out = strtof(text.c_str(), &end);
    return !text.empty() && end && *end == 0 && isfinite(out);
}

// Decimal only. The range is checked on the long and not on the narrowed out, so 3000000000 is
// refused where a long has 64 bits.
bool parseInt(const std::string& text, int& out)
{
    char* end = nullptr;
    const long v = strtol(text.c_str(), &end, 10);
    out = (int)v;
    return !text.empty() && end && *end == 0 && v >= -0x7FFFFFFF && v <= 0x7FFFFFFF;
}

// Reads one item a line, split at white space, so no name can hold a blank. root, signal, sound,
// effect, range and blend lines belong to the nearest animation line above them. Only the form is
// checked here: whether a bone, clip, variable or animation of that name exists is left to
// convertRigSidecar.
bool parseSidecar(const std::string& text, SSidecar& sidecar, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        number++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty() || w[0][0] == '#')
            continue;
        const std::string& item = w[0];
        // Fetched anew for each line, because adding an animation may move the vector's storage.
        SAnimationItem* last = sidecar.animations.empty() ? nullptr : &sidecar.animations.back();
        float f[3];
        int frame, value;
        if (item == "rig") {
            if (w.size() < 2 || w.size() > 3 || !sidecar.rigFile.empty())
                return fail("expected one rig FILE.gltf [SKIN]");
            sidecar.rigFile = w[1];
            if (w.size() == 3)
                sidecar.skinName = w[2];
        } else if (item == "head") {
            if (w.size() != 2)
                return fail("expected head BONE");
            sidecar.head = w[1];
        } else if (item == "eyes") {
            if (w.size() != 3)
                return fail("expected eyes BONE BONE");
            sidecar.eyes[0] = w[1];
            sidecar.eyes[1] = w[2];
        } else if (item == "variable") {
            if (w.size() != 5 || !parseFloat(w[2], f[0]) || !parseFloat(w[3], f[1]) || !parseFloat(w[4], f[2]) ||
                !(f[1] < f[2]))
                return fail("expected variable NAME DEFAULT MIN MAX (MIN below MAX)");
            if (w[1].size() > 23)
                return fail("a variable's name has at most 23 characters");
            SSkeletonSource::SVariable v;
            v.name = w[1];
            v.defaultValue = f[0];
            v.minimum = f[1];
            v.maximum = f[2];
            sidecar.variables.push_back(v);
        } else if (item == "animation") {
            if (w.size() < 3)
                return fail("expected animation NAME SOURCE [OPTION...]");
            SAnimationItem a;
            a.line = number;
            a.record.name = w[1];
            a.source = w[2];
            for (size_t i = 3; i < w.size(); i++) {
                const std::string& o = w[i];
                const size_t eq = o.find('=');
                // Without a '=' eq is npos, so the key is the whole word and the value is empty. A
                // known key with a bad value fails its own test and falls through to the end, so
                // "fps=0" is reported as an unknown option.
                const std::string key = o.substr(0, eq), val = eq == std::string::npos ? "" : o.substr(eq + 1);
                if (o == "mirrored")
                    a.record.flags |= CSkeletalAnimation::eFlagMirrored;
                else if (o == "reversed")
                    a.record.flags |= CSkeletalAnimation::eFlagReversed;
                else if (o == "lazy")
                    a.record.flags |= CSkeletalAnimation::eFlagNoPreload;
                else if (key == "fps" && parseFloat(val, f[0]) && f[0] > 0)
                    a.record.framesPerSecond = f[0];
                else if (key == "tween" && parseFloat(val, f[0]) && f[0] >= 0)
                    a.record.tween = f[0];
                else if (key == "out" && parseFloat(val, f[0]) && f[0] >= 0)
                    a.record.outTween = f[0];
                else if (key == "from" && parseFloat(val, f[0]))
                    a.record.followOnStart = f[0];
                else if (key == "then" && !val.empty())
                    a.then = val;
                else
                    return fail("unknown option '" + o + "'");
            }
            sidecar.animations.push_back(a);
        } else if (item != "root" && item != "signal" && item != "sound" && item != "effect" && item != "range" &&
                   item != "blend") {
            // Tested before the need for an animation, so a misspelt item is called unknown
            // wherever it stands.
            return fail("unknown item '" + item + "'");
        } else if (!last) {
            return fail("'" + item + "' comes after an animation");
        } else if (item == "root") {
            if (w.size() != 1)
                return fail("expected root");
            last->root = true;
        } else if (item == "signal") {
            if (w.size() != 3 || !parseInt(w[1], frame) || !parseInt(w[2], value))
                return fail("expected signal FRAME NUMBER");
            last->record.signals.push_back({ frame, value });
        } else if (item == "sound") {
            // Stays at 1 when the line gives no probability.
            f[0] = 1.0f;
            if (w.size() < 3 || w.size() > 4 || !parseInt(w[1], frame) || (w.size() == 4 && !parseFloat(w[3], f[0])))
                return fail("expected sound FRAME CUE [PROBABILITY]");
            SSkeletonSource::SSoundEvent s;
            s.frame = frame;
            s.sound = w[2];
            s.probability = f[0];
            last->record.sounds.push_back(s);
        } else if (item == "effect") {
            f[0] = 1.0f;
            if (w.size() < 3 || w.size() > 4 || !parseInt(w[1], frame) || (w.size() == 4 && !parseFloat(w[3], f[0])))
                return fail("expected effect FRAME NAME [PROBABILITY]");
            SSkeletonSource::SEffectEvent e;
            e.frame = frame;
            e.effect = w[2];
            e.probability = f[0];
            last->record.effects.push_back(e);
        } else if (item == "range") {
            if (w.size() != 4 || !parseFloat(w[2], f[0]) || !parseFloat(w[3], f[1]))
                return fail("expected range NAME START END");
            if (w[1].size() > 15)
                return fail("a range's name has at most 15 characters");
            // All animations share one list of range names, and a range stores its index there.
            // Case is ignored: after "Step", a range "step" gets the same index, and the first
            // spelling is the one kept.
            int index = -1;
            for (size_t r = 0; r < sidecar.rangeNames.size(); r++)
                if (!strcasecmp(sidecar.rangeNames[r].c_str(), w[1].c_str()))
                    index = (int)r;
            if (index < 0) {
                index = (int)sidecar.rangeNames.size();
                sidecar.rangeNames.push_back(w[1]);
            }
            last->record.ranges.push_back({ index, f[0], f[1] });
        } else if (item == "blend") {
            static const char* const kKinds[] = { "tween", "add", "add2", "frame" };
            // Kinds count from 1 in the table's order, so "tween" is 1 and "frame" is 4, the
            // number convertRigSidecar tests for. Changing the table's order changes the stored
            // kinds; 0 marks a word not in it.
            int kind = 0;
            for (int k = 0; k < 4; k++)
                if (w.size() > 1 && w[1] == kKinds[k])
                    kind = k + 1;
            // Three words come before the animations, so 4 to 8 words mean one to five names. At
            // least one is needed later, because the first sets the blend's length and rate.
            if (w.size() < 4 || w.size() > 8 || kind == 0)
                return fail("expected blend tween|add|add2|frame VARIABLE ANIMATION... (one to five)");
            if (last->source != "-")
                return fail("a blended animation has the source \"-\"");
            last->record.blended = true;
            last->record.blend.kind = kind;
            last->blendVariable = w[2];
            last->blendNames.assign(w.begin() + 3, w.end());
        }
    }
    // Checked after the last line, so the rig may be named anywhere in the text.
    if (sidecar.rigFile.empty()) {
        error = "the sidecar names no rig";
        return false;
    }
    return true;
}

// The rig's name, then the animation's ("guru_hold.ani"); the rig's name
// alone for its rest pose.
std::string fileNameOf(const std::string& stem, const std::string& source, bool root)
{
    // The "_root" ending keeps a clip with its travel moved out apart from the same clip played in
    // place: "guru_hold_root.ani" and "guru_hold.ani". Options such as mirrored do not enter the
    // name, so those variants share one file.
    std::string name = stem + (source == "-" ? std::string() : "_" + source) + (root ? "_root" : "");
    for (char& c : name)
        if (!isalnum((unsigned char)c) && c != '_')
            c = '_';
    return name + ".ani";
}

// Moves the first bone's travel along the ground and its heading out of its
// keys into the file's root-motion lists.
void extractRootMotion(std::vector<std::vector<SBoneFrame>>& frames, SAnimationFileSource& file)
{
    // The angle about the vertical of the turned z axis: 0 when it points along +z, a quarter
    // circle when it points along +x.
    auto heading = [](const SQuat& q) {
        const SVec forward = rotate(q, { 0, 0, 1 });
        return atan2(forward.x, forward.z);
    };
    // Taken before the loop rewrites frame 0. Travel and turning are measured from here, so both
    // lists start at zero.
    const SVec start = frames[0][0].position;
    const double startHeading = heading(frames[0][0].rotation);
    double previous = 0;
    for (size_t f = 0; f < frames.size(); f++) {
        SBoneFrame& root = frames[f][0];
        const SVec travel{ root.position.x - start.x, 0, root.position.z - start.z };
        // Unwrapped: a turn of more than half a circle keeps going.
        double h = heading(root.rotation) - startHeading;
        // atan2 jumps at half a circle. With previous at 170 degrees and a new heading of -170,
        // the difference of -340 adds a full circle and gives 190, so the turn goes on smoothly.
        while (h - previous > M_PI)
            h -= 2 * M_PI;
        while (h - previous < -M_PI)
            h += 2 * M_PI;
        previous = h;
        const SQuat turn{ cos(h / 2), 0, sin(h / 2), 0 };
        const SVec offset{ root.position.x - travel.x, root.position.y, root.position.z - travel.z };
        // The turn comes off the position and the rotation alike, so turning the result by h and
        // then adding the travel gives the sampled pose back. Changing only one of these steps
        // would break that. The height is not travel and stays in the bone's own keys.
        root.position = rotate(conjugate(turn), offset);
        root.rotation = multiply(conjugate(turn), root.rotation);
        file.rootPosition.push_back({ (int)f, { (float)travel.x, 0.0f, (float)travel.z, 0 } });
        // The first value is the turn in radians, not part of a quaternion.
        file.rootRotation.push_back({ (int)f, { (float)h, 0.0f, 0.0f, 0 } });
    }
}

// Samples the clip at f / fps for each frame and writes tracks only for bones that leave their
// home pose. The caller must have made sure that the named clip exists: a name not found here
// would give the rest pose without an error.
bool buildAnimationFile(const SRig& rig, const SAnimationItem& item, int frameCount, float fps,
                        std::string& bytes, std::string& error)
{
    const tinygltf::Model& g = *rig.gltf;
    SClip clip;
    const SClip* sampled = nullptr;
    if (item.source != "-") {
        for (const tinygltf::Animation& a : g.animations)
            if (a.name == item.source) {
                if (!readClip(g, a, clip, error))
                    return false;
                sampled = &clip;
            }
    }
    std::vector<std::vector<SBoneFrame>> frames(frameCount);
    for (int f = 0; f < frameCount; f++)
        if (!sampleFrame(rig, sampled, f / (double)fps, frames[f], error))
            return false;
    SAnimationFileSource file;
    file.frameCount = frameCount;
    // Has to run before the tracks are built, as it rewrites the first bone's frames.
    if (item.root)
        extractRootMotion(frames, file);
    for (size_t b = 0; b < rig.joints.size(); b++) {
        std::vector<SVec> positions;
        std::vector<SQuat> rotations;
        bool moves = false, turns = false;
        for (int f = 0; f < frameCount; f++) {
            const SBoneFrame& bf = frames[f][b];
            const SVec& o = rig.origins[b];
            // Positions are stored relative to the bone's origin and rotations as they are, so a
            // bone at home gives zero and the identity.
            positions.push_back({ bf.position.x - o.x, bf.position.y - o.y, bf.position.z - o.z });
            rotations.push_back(bf.rotation);
            // The comparison is with the home pose, not with the first frame, so a bone held still
            // at an offset gets its track too. One frame beyond the tolerance is enough.
            moves = moves || positionDistance(positions.back(), { 0, 0, 0 }) > kPositionTolerance;
            turns = turns || rotationDistance(bf.rotation, { 1, 0, 0, 0 }) > kRotationTolerance;
        }
        const std::string& bone = g.nodes[rig.joints[b]].name;
        if (moves)
            file.tracks.push_back({ bone, { eKeyPosition, positionKeys(positions) } });
        if (turns)
            file.tracks.push_back({ bone, { eKeyQuat3, rotationKeys(rotations) } });
    }
    return writeAnimationFile(file, bytes, error);
}

// The side token of a bone name swapped ("bone_L_eye" and "bone_R_eye");
// empty when the name has none.
std::string mirrorName(const std::string& name)
{
    // Only a letter that is a whole token between underscores or the name's ends counts: the L of
    // "bone_L_eye" is swapped, the one that starts "Leg_1" is not. The first such token decides.
    for (size_t i = 0; i < name.size(); i++) {
        const char c = name[i];
        if (c != 'L' && c != 'R' && c != 'l' && c != 'r')
            continue;
        const bool startsToken = i == 0 || name[i - 1] == '_';
        const bool endsToken = i + 1 == name.size() || name[i + 1] == '_';
        if (startsToken && endsToken) {
            std::string m = name;
            m[i] = c == 'L' ? 'R' : c == 'R' ? 'L' : c == 'l' ? 'r' : 'l';
            return m;
        }
    }
    return "";
}

} // namespace

// Resolves the names, samples each distinct animation file once and writes the skeleton last, when
// the blends are settled. On false, out may already hold some animations.
bool convertRigSidecar(const std::string& text, const std::string& folder, SRigFiles& out, std::string& error)
{
    SSidecar sidecar;
    if (!parseSidecar(text, sidecar, error))
        return false;
    // The rig lies beside the sidecar.
    if (sidecar.rigFile.find('/') != std::string::npos || sidecar.rigFile.find('\\') != std::string::npos ||
        sidecar.rigFile[0] == '.') {
        // Reading the first character above relies on parseSidecar, which refuses a sidecar
        // without a rig name.
        error = "the rig '" + sidecar.rigFile + "' is not a file beside the sidecar";
        return false;
    }
    tinygltf::Model gltf;
    if (!loadGltfFile(folder + "/" + sidecar.rigFile, gltf, error))
        return false;
    SRig rig;
    const std::string stem = sidecar.rigFile.substr(0, sidecar.rigFile.rfind('.'));
    if (!buildRig(gltf, stem, sidecar.skinName, rig, error))
        return false;

    SSkeletonSource skeleton;
    for (size_t b = 0; b < rig.joints.size(); b++) {
        SSkeletonSource::SBone bone;
        bone.name = gltf.nodes[rig.joints[b]].name;
        bone.parent = rig.boneParent[b];
        const std::string other = mirrorName(bone.name);
        // Stays -1 for a bone whose name has no side token.
        bone.mirror = other.empty() ? -1 : rig.findBone(other);
        skeleton.bones.push_back(bone);
    }
    // An empty name is allowed and gives -1; only a name the rig lacks fails.
    auto boneIndex = [&](const std::string& name, int& index) {
        index = name.empty() ? -1 : rig.findBone(name);
        if (!name.empty() && index < 0)
            error = "the rig has no bone '" + name + "'";
        return name.empty() || index >= 0;
    };
    if (!boneIndex(sidecar.head, skeleton.head) || !boneIndex(sidecar.eyes[0], skeleton.eyes[0]) ||
        !boneIndex(sidecar.eyes[1], skeleton.eyes[1]))
        return false;
    skeleton.rangeNames = sidecar.rangeNames;
    skeleton.variables = sidecar.variables;
    if (skeleton.rangeNames.size() > 32 || skeleton.variables.size() > 32) {
        error = "a skeleton holds at most 32 ranges and 32 variables";
        return false;
    }

    // Matches the exact name, case included, and the first of two equal names wins. The index
    // stays valid in the skeleton because the records are copied there in the same order.
    auto animationIndex = [&](const std::string& name) {
        for (size_t i = 0; i < sidecar.animations.size(); i++)
            if (sidecar.animations[i].record.name == name)
                return (int)i;
        return -1;
    };
    std::map<std::string, int> written;   // file name: its frame count
    for (SAnimationItem& item : sidecar.animations) {
        const std::string where = "line " + std::to_string(item.line) + ": ";
        SSkeletonSource::SAnimation& r = item.record;
        if (!item.then.empty()) {
            // "hold" and "loop" are tested first and so win over an animation of that name. Their
            // codes keep clear of -1, which here means the name was not found.
            r.followOn = item.then == "hold" ? -2 : item.then == "loop" ? -3 : animationIndex(item.then);
            if (r.followOn == -1) {
                error = where + "then names no animation '" + item.then + "'";
                return false;
            }
        }
        if (r.blended) {
            for (size_t s = 0; s < item.blendNames.size(); s++) {
                r.blend.animations[s] = animationIndex(item.blendNames[s]);
                if (r.blend.animations[s] < 0) {
                    error = where + "the blend names no animation '" + item.blendNames[s] + "'";
                    return false;
                }
            }
            r.blend.variable = -1;
            for (size_t v = 0; v < skeleton.variables.size(); v++)
                if (skeleton.variables[v].name == item.blendVariable)
                    r.blend.variable = (int)v;
            // The name "-" reads no variable and leaves -1, which only the frame blend below
            // refuses.
            if (item.blendVariable != "-" && r.blend.variable < 0) {
                error = where + "the blend reads no variable '" + item.blendVariable + "'";
                return false;
            }
            if (r.blend.kind == 4 && r.blend.variable < 0) {
                error = where + "a frame blend reads a variable";
                return false;
            }
            // A blend has no frames of its own to sample; its frame count and rate are filled in
            // after this loop.
            continue;
        }
        double duration = 0;
        if (item.source != "-") {
            const tinygltf::Animation* found = nullptr;
            for (const tinygltf::Animation& a : gltf.animations)
                if (a.name == item.source)
                    found = &a;
            SClip clip;
            if (!found) {
                error = where + "the rig has no animation '" + item.source + "'";
                return false;
            }
            if (!readClip(gltf, *found, clip, error)) {
                error = where + error;
                return false;
            }
            duration = clip.duration;
        }
        // The added frame holds the clip's end: one second at 30 frames a second gives frames 0 to
        // 30, 31 in all. The rest pose has no duration and gives a single frame.
        r.frameCount = (int)lround(duration * r.framesPerSecond) + 1;
        if (r.frameCount > 16384) {
            error = where + "more than 16384 frames";
            return false;
        }
        r.file = fileNameOf(rig.stem, item.source, item.root);
        // Items that differ only in options such as mirrored or reversed reuse the file. The frame
        // count shows whether they agree: a one-second clip has 31 frames at 30 a second but 16 at
        // 15, and one file cannot serve both.
        if (written.count(r.file)) {
            if (written[r.file] != r.frameCount) {
                error = where + "'" + item.source + "' is played at two rates";
                return false;
            }
            continue;
        }
        std::string bytes;
        if (!buildAnimationFile(rig, item, r.frameCount, r.framesPerSecond, bytes, error)) {
            error = where + error;
            return false;
        }
        written[r.file] = r.frameCount;
        out.animations.push_back({ r.file, bytes });
    }
    // A composite plays in its first animation's frames; a chain of
    // composites takes them from the end of the chain, so resolve repeatedly.
    for (size_t pass = 0; pass < sidecar.animations.size(); pass++)
        for (SAnimationItem& item : sidecar.animations)
            if (item.record.blended) {
                // If A blends B, B blends C and A is listed first, the first pass gives A the old
                // values of B, and the second gives it those of C. Blends in a loop cannot hang
                // this, as the number of passes is fixed; they are refused below.
                const SSkeletonSource::SAnimation& first = sidecar.animations[item.record.blend.animations[0]].record;
                item.record.frameCount = first.frameCount;
                item.record.framesPerSecond = first.framesPerSecond;
            }
    for (const SAnimationItem& item : sidecar.animations)
        skeleton.animations.push_back(item.record);
    // A composite that leads back to itself would never finish evaluating.
    for (size_t i = 0; i < sidecar.animations.size(); i++) {
        std::vector<int> path = { (int)i };
        // A depth-first walk from animation i. Each pair is an animation and the next of its blend
        // slots to follow.
        std::vector<std::pair<int, int>> stack = { { (int)i, 0 } };
        while (!stack.empty()) {
            auto& [a, slot] = stack.back();
            const SSkeletonSource::SAnimation& r = skeleton.animations[a];
            // A sampled animation, a fifth slot already followed or a negative slot ends this
            // level.
            if (!r.blended || slot >= 5 || r.blend.animations[slot] < 0) {
                stack.pop_back();
                continue;
            }
            // The slot moves on before the push below, which may move the storage that a and slot
            // refer to.
            const int next = r.blend.animations[slot++];
            if (next == (int)i) {
                error = "line " + std::to_string(sidecar.animations[i].line) + ": the blend of '" +
                        skeleton.animations[i].name + "' leads back to itself";
                return false;
            }
            // The limit ends a walk caught in a loop that does not pass through i. If 0 blends 1,
            // and 1 and 2 blend each other, the walk from 0 never meets 0 again; the loop is
            // reported when i is 1.
            if (stack.size() < 64)
                stack.push_back({ next, 0 });
        }
    }
    return writeSkeletonFile(skeleton, out.skeleton, error);
}

// Converts the sidecar, writes the results into workDir and lists each one with its name on the
// disc. An entry is added just before its file is written, so after false the list can end with a
// file that was not completed.
bool bakeSkeletonSource(const std::string& sourcePath, const std::string& discName, const std::string& workDir,
                        std::vector<SBakedFile>& files, std::string& error)
{
    std::string text;
    if (!readHostFile(sourcePath, text)) {
        error = "can't read the skeleton source";
        return false;
    }
    const size_t slash = sourcePath.rfind('/');
    // The rig is looked for in this folder; a bare file name means the current one.
    const std::string folder = slash == std::string::npos ? "." : sourcePath.substr(0, slash);
    SRigFiles rig;
    if (!convertRigSidecar(text, folder, rig, error))
        return false;
    // skeletal/guru.skeleton gives skeletal/guru.skb and animations/....
    const size_t discSlash = discName.rfind('/');
    const std::string discFolder = discSlash == std::string::npos ? "" : discName.substr(0, discSlash + 1);
    const std::string stem = discName.substr(0, discName.rfind('.'));
    // Drops the last folder, so the animations go beside it and not into it:
    // "mods/skeletal/guru.skeleton" gives "mods/" and so "mods/animations/", while
    // "skeletal/guru.skeleton" gives an empty parent and "animations/".
    std::string parent = discFolder.empty() ? "" : discFolder.substr(0, discFolder.size() - 1);
    parent = parent.rfind('/') == std::string::npos ? "" : parent.substr(0, parent.rfind('/') + 1);
    // The work folder has no subfolders for these files, so the path there uses the bare name:
    // "guru" from "skeletal/guru".
    const std::string leaf = stem.substr(discSlash == std::string::npos ? 0 : discSlash + 1);
    files.push_back({ stem + ".skb", workDir + "/" + leaf + ".skb" });
    if (!writeHostFile(files.back().path, rig.skeleton.data(), rig.skeleton.size())) {
        error = "can't write " + files.back().path;
        return false;
    }
    for (const auto& [name, bytes] : rig.animations) {
        files.push_back({ parent + "animations/" + name, workDir + "/" + name });
        if (!writeHostFile(files.back().path, bytes.data(), bytes.size())) {
            error = "can't write " + files.back().path;
            return false;
        }
    }
    return true;
}
