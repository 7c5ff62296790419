/*
 * Turns a glTF skin into a numbered bone list, reads animations into keyed channels and samples
 * those channels at a given time. buildRig fills its SRig in stages that lean on each other:
 * parents and roots, then rest transforms, then the skin's joints, then a depth-first walk that
 * numbers the bones, and last the home origins taken from the bind transforms. readClip checks key
 * order and value counts up front, and sampleChannel indexes its arrays on the strength of those
 * checks. The quaternion helpers keep w first while glTF keeps it last, so components are
 * reordered where the two meet.
 */
#include "discbuild/rig_read.h"

#include <math.h>

namespace {

const int kMaxJoints = 200;

} // namespace

// Order matters: used in rotate, the product a * b turns by b first and then by a.
SQuat multiply(const SQuat& a, const SQuat& b)
{
    return { a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
             a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w };
}

// This is the inverse only for a quaternion of unit length.
SQuat conjugate(const SQuat& q)
{
    return { q.w, -q.x, -q.y, -q.z };
}

// Computes q * v * conjugate(q) with v as a quaternion of zero w. q must have unit length: one of
// length 2 would also stretch the vector by 4.
SVec rotate(const SQuat& q, const SVec& v)
{
    const SQuat p = multiply(multiply(q, { 0, v.x, v.y, v.z }), conjugate(q));
    return { p.x, p.y, p.z };
}

double dot(const SQuat& a, const SQuat& b)
{
    return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
}

// A zero quaternion has no direction to keep, so it becomes the identity instead of a division by
// zero.
SQuat normalised(SQuat q)
{
    const double l = sqrt(dot(q, q));
    return l > 0 ? SQuat{ q.w / l, q.x / l, q.y / l, q.z / l } : SQuat{ 1, 0, 0, 0 };
}

// Along the shorter arc.
SQuat slerpShort(const SQuat& a, SQuat b, double t)
{
    double d = dot(a, b);
    // q and -q are the same turn. A negative dot product means the blend would go the long way
    // round, so b is swapped for its negative twin.
    if (d < 0) {
        b = { -b.w, -b.x, -b.y, -b.z };
        d = -d;
    }
    double wa = 1 - t, wb = t;
    // For nearly equal rotations sin(theta) goes to 0, and rounding may lift d above 1, where acos
    // gives NaN; the linear weights set above then stay in force.
    if (d < 0.9999999) {
        const double theta = acos(d), s = sin(theta);
        wa = sin((1 - t) * theta) / s;
        wb = sin(t * theta) / s;
    }
    return normalised({ wa * a.w + wb * b.w, wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z });
}

// The distance of two rotations as quaternion components (q and -q alike).
double rotationDistance(const SQuat& a, const SQuat& b)
{
    // The sign brings b to a's side first, so that q against -q measures 0 and not up to 2.
    const double s = dot(a, b) < 0 ? -1 : 1;
    return fmax(fmax(fabs(a.w - s * b.w), fabs(a.x - s * b.x)), fmax(fabs(a.y - s * b.y), fabs(a.z - s * b.z)));
}

// The 3x3 part of a column-major matrix is a rotation (no scale or shear)
// within a tolerance.
bool isRigid(const SMatrix& m)
{
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            // The dot product of columns a and b must be 1 for a column with itself and 0 for two
            // different ones. A uniform scale of 1.01 gives 1.0201 and fails, one of 1.0001 gives
            // about 1.0002 and passes.
            double d = 0;
            for (int k = 0; k < 3; k++)
                d += m.m[a * 4 + k] * m.m[b * 4 + k];
            if (fabs(d - (a == b ? 1.0 : 0.0)) > 1e-3)
                return false;
        }
    return true;
}

// The inverse of a rigid transform.
SMatrix rigidInverse(const SMatrix& m)
{
    SMatrix r = SMatrix::identity();
    // The transpose undoes a rotation only; with scale in the matrix the result would be wrong, so
    // callers test isRigid first.
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            r.m[col * 4 + row] = m.m[row * 4 + col];
    // Reads the transposed part just written to r, so it has to come second. With no rotation, a
    // translation of (1, 2, 3) becomes (-1, -2, -3).
    for (int row = 0; row < 3; row++)
        r.m[12 + row] = -(r.m[row] * m.m[12] + r.m[4 + row] * m.m[13] + r.m[8 + row] * m.m[14]);
    return r;
}

// The rotation part alone.
SMatrix rotationOnly(const SMatrix& m)
{
    SMatrix r = m;
    r.m[12] = r.m[13] = r.m[14] = 0;
    return r;
}

// Goes through a glTF node so that localMatrix composes these values just as it does those of the
// file's own nodes.
SMatrix fromTRS(const double t[3], const SQuat& q, const double s[3])
{
    tinygltf::Node node;
    node.translation = { t[0], t[1], t[2] };
    node.rotation = { q.x, q.y, q.z, q.w };
    node.scale = { s[0], s[1], s[2] };
    return localMatrix(node);
}


SVec rigToEngine(double x, double y, double z)
{
    return { -x, y, z };
}

// Appends to several of the rig's lists without clearing them, so it expects a fresh SRig. On
// false the rig may be left partly filled.
bool buildRig(const tinygltf::Model& g, const std::string& stem, const std::string& skinName, SRig& rig,
              std::string& error)
{
    // Only the address is kept: the model must outlive the rig, whose findBone reads names through
    // it.
    rig.gltf = &g;
    rig.stem = stem;
    if (g.skins.empty()) {
        error = "the rig has no skin";
        return false;
    }
    int skin = 0;
    if (!skinName.empty()) {
        skin = -1;
        for (size_t s = 0; s < g.skins.size(); s++)
            if (g.skins[s].name == skinName)
                skin = (int)s;
        if (skin < 0) {
            error = "the rig has no skin '" + skinName + "'";
            return false;
        }
    }
    const int nodeCount = (int)g.nodes.size();
    rig.parentNode.assign(nodeCount, -1);
    for (int n = 0; n < nodeCount; n++)
        for (int child : g.nodes[n].children) {
            // Each node may have one parent at most, so climbing from a root's descendant ends at
            // that root. A loop of nodes can pass here, but it holds no parentless node and so is
            // not reached from the roots.
            if (child < 0 || child >= nodeCount || rig.parentNode[child] != -1 || child == n) {
                error = "the rig's node tree is broken";
                return false;
            }
            rig.parentNode[child] = n;
        }
    // A file without a default scene uses its first one; a file without scenes starts from the
    // parentless nodes.
    const int scene = g.defaultScene >= 0 ? g.defaultScene : 0;
    if (scene < (int)g.scenes.size()) {
        rig.rootNodes = g.scenes[scene].nodes;
    } else {
        for (int n = 0; n < nodeCount; n++)
            if (rig.parentNode[n] < 0)
                rig.rootNodes.push_back(n);
    }
    for (int r : rig.rootNodes)
        if (r < 0 || r >= nodeCount || rig.parentNode[r] >= 0) {
            error = "the rig's scene names a node that is not a root";
            return false;
        }
    rig.rest.resize(nodeCount);
    for (int n = 0; n < nodeCount; n++) {
        const tinygltf::Node& node = g.nodes[n];
        SNodeTRS& r = rig.rest[n];
        // A node with a matrix keeps it beside the t, r and s defaults, so users of the rest
        // transform have to look at hasMatrix first.
        if (node.matrix.size() == 16) {
            r.hasMatrix = true;
            r.matrix = localMatrix(node);
        }
        if (node.translation.size() == 3)
            for (int i = 0; i < 3; i++)
                r.t[i] = node.translation[i];
        if (node.rotation.size() == 4)
            r.r = normalised({ node.rotation[3], node.rotation[0], node.rotation[1], node.rotation[2] });
        if (node.scale.size() == 3)
            for (int i = 0; i < 3; i++)
                r.s[i] = node.scale[i];
    }

    const tinygltf::Skin& s = g.skins[skin];
    // Bones get new numbers in the walk below, while the inverse bind matrices stay in skin order;
    // this table leads from a node back to its matrix.
    std::vector<int> jointOfNode(nodeCount, -1);   // index in the skin's list
    for (size_t j = 0; j < s.joints.size(); j++) {
        const int n = s.joints[j];
        if (n < 0 || n >= nodeCount || jointOfNode[n] >= 0) {
            error = "the skin names a joint twice or one that is not a node";
            return false;
        }
        jointOfNode[n] = (int)j;
    }
    if ((int)s.joints.size() > kMaxJoints) {
        error = "the skin has " + std::to_string(s.joints.size()) + " joints (at most 200)";
        return false;
    }
    // glTF allows a skin without these matrices, but the home pose is derived from them, so here
    // they are required.
    if (s.inverseBindMatrices < 0) {
        error = "the skin has no inverse bind matrices";
        return false;
    }
    std::vector<float> ibm;
    if (!readAccessor(g, s.inverseBindMatrices, 16, ibm, error))
        return false;
    if (ibm.size() != s.joints.size() * 16) {
        error = "the skin's inverse bind matrices are not one a joint";
        return false;
    }
    // Depth first over the node tree, joints in the order met.
    std::vector<int> stack(rig.rootNodes.rbegin(), rig.rootNodes.rend());
    std::vector<int> boneOfNode(nodeCount, -1);
    std::vector<SMatrix> bind;
    int visited = 0;
    // Roots and children are pushed in reverse, so the first one is popped first and siblings keep
    // the file's order.
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        // More visits than nodes means that some node was met twice, as when the scene lists one
        // root repeatedly.
        if (++visited > nodeCount) {
            error = "the rig's node tree is broken";
            return false;
        }
        if (jointOfNode[n] >= 0) {
            // Plain nodes between two joints are skipped: in hip > spacer > knee, with only hip
            // and knee as joints, the knee's parent is the hip. A parent is visited before its
            // children, so its bone number is already set and is lower than theirs.
            int above = rig.parentNode[n];
            while (above >= 0 && boneOfNode[above] < 0)
                above = rig.parentNode[above];
            boneOfNode[n] = (int)rig.joints.size();
            rig.joints.push_back(n);
            rig.boneParent.push_back(above >= 0 ? boneOfNode[above] : -1);
            SMatrix inverseBind;
            for (int i = 0; i < 16; i++)
                inverseBind.m[i] = ibm[jointOfNode[n] * 16 + i];
            if (!isRigid(inverseBind)) {
                error = "the bind pose of joint " + g.nodes[n].name + " is scaled; scale is not converted";
                return false;
            }
            bind.push_back(rigidInverse(inverseBind));
        }
        const std::vector<int>& children = g.nodes[n].children;
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
    // Joints that the walk did not reach have no bone, which shows as a difference in count.
    if (rig.joints.size() != s.joints.size()) {
        error = "a joint of the skin is not in the scene";
        return false;
    }
    for (size_t b = 0; b < rig.joints.size(); b++) {
        const std::string& name = g.nodes[rig.joints[b]].name;
        if (name.empty() || name.size() > 23) {
            error = "joint '" + name + "': a bone name of 1 to 23 characters";
            return false;
        }
        rig.bindRotationInverse.push_back(rigidInverse(rotationOnly(bind[b])));
        // Elements 12 to 14 hold the translation. The offset is a plain difference in glTF axes,
        // not turned into the parent's frame, since bones have no turn in the home pose. A parent
        // at (1, 2, 0) and a child at (1.5, 3, 0) give (0.5, 1, 0), mirrored to (-0.5, 1, 0).
        const double* h = bind[b].m + 12;
        SVec o{ h[0], h[1], h[2] };
        if (rig.boneParent[b] >= 0) {
            const double* hp = bind[rig.boneParent[b]].m + 12;
            o = { h[0] - hp[0], h[1] - hp[1], h[2] - hp[2] };
        }
        rig.origins.push_back(rigToEngine(o.x, o.y, o.z));
    }
    rig.bind = bind;
    rig.skin = skin;
    // With skin joints {5, 3} and node 3 above node 5, node 3 is bone 0 and node 5 is bone 1, so
    // the table is {1, 0}.
    for (int n : s.joints)
        rig.boneOfSkinJoint.push_back(boneOfNode[n]);
    return true;
}

// The value of a channel at a time: components values of its sampler.
void sampleChannel(const SChannel& c, double time, double* out)
{
    const int n = c.path == 1 ? 4 : 3;
    const int count = (int)c.times.size();
    const bool cubic = c.interpolation == "CUBICSPLINE";
    // A key's value: the middle of its three elements for a cubic spline.
    auto value = [&](int k, int i) { return (double)c.values[(cubic ? 3 * k + 1 : k) * n + i]; };
    // Without keys, out is left as the caller filled it.
    if (count == 0)
        return;
    if (time <= c.times[0] || count == 1) {
        for (int i = 0; i < n; i++)
            out[i] = value(0, i);
        return;
    }
    if (time >= c.times[count - 1]) {
        for (int i = 0; i < n; i++)
            out[i] = value(count - 1, i);
        return;
    }
    // Finds the last key not later than the time. Of keys that share a time the last wins, and the
    // two end cases above ensure that a key k + 1 exists.
    int k = 0;
    while (k + 1 < count && c.times[k + 1] <= time)
        k++;
    const double t0 = c.times[k], t1 = c.times[k + 1];
    const double s = t1 > t0 ? (time - t0) / (t1 - t0) : 0;
    if (c.interpolation == "STEP") {
        for (int i = 0; i < n; i++)
            out[i] = value(k, i);
    } else if (cubic) {
        // Hermite weights: the tangents, b0 leaving key k and a1 entering key k + 1, are per unit
        // of time, hence the factor d. Halfway, the values weigh 0.5 each and the tangents 0.125 *
        // d and -0.125 * d.
        const double d = t1 - t0, s2 = s * s, s3 = s2 * s;
        for (int i = 0; i < n; i++) {
            const double v0 = value(k, i), v1 = value(k + 1, i);
            const double b0 = c.values[(3 * k + 2) * n + i], a1 = c.values[(3 * (k + 1)) * n + i];
            out[i] = (2 * s3 - 3 * s2 + 1) * v0 + (s3 - 2 * s2 + s) * d * b0 + (-2 * s3 + 3 * s2) * v1 +
                     (s3 - s2) * d * a1;
        }
    } else if (c.path == 1) {
        const SQuat q = slerpShort({ value(k, 3), value(k, 0), value(k, 1), value(k, 2) },
                                   { value(k + 1, 3), value(k + 1, 0), value(k + 1, 1), value(k + 1, 2) }, s);
        out[0] = q.x;
        out[1] = q.y;
        out[2] = q.z;
        out[3] = q.w;
    } else {
        for (int i = 0; i < n; i++)
            out[i] = value(k, i) + s * (value(k + 1, i) - value(k, i));
    }
}



// Adds to the clip's channels and only ever raises its duration, so the clip should start empty.
bool readClip(const tinygltf::Model& g, const tinygltf::Animation& a, SClip& clip, std::string& error)
{
    for (const tinygltf::AnimationChannel& ch : a.channels) {
        const int path = ch.target_path == "translation" ? 0 : ch.target_path == "rotation" ? 1
                       : ch.target_path == "scale"       ? 2
                                                         : -1;
        if (path < 0)
            continue;   // morph weights: nothing of a skeleton
        if (ch.sampler < 0 || ch.sampler >= (int)a.samplers.size() || ch.target_node < 0 ||
            ch.target_node >= (int)g.nodes.size()) {
            error = "animation '" + a.name + "': a channel names no sampler or node";
            return false;
        }
        const tinygltf::AnimationSampler& s = a.samplers[ch.sampler];
        SChannel c;
        c.node = ch.target_node;
        c.path = path;
        c.interpolation = s.interpolation.empty() ? "LINEAR" : s.interpolation;
        const int n = path == 1 ? 4 : 3;
        if (!readAccessor(g, s.input, 1, c.times, error) || !readAccessor(g, s.output, n, c.values, error))
            return false;
        // A linear translation has 3 values a key, a cubic spline rotation 3 * 4 = 12.
        // sampleChannel relies on this count for its indexing.
        const size_t perKey = (c.interpolation == "CUBICSPLINE" ? 3 : 1) * (size_t)n;
        if (c.values.size() != c.times.size() * perKey) {
            error = "animation '" + a.name + "': a sampler's keys and values differ in count";
            return false;
        }
        // Equal times are allowed. The negated comparison also refuses a NaN time, which a plain
        // "less than" would let through.
        for (size_t k = 1; k < c.times.size(); k++)
            if (!(c.times[k] >= c.times[k - 1])) {
                error = "animation '" + a.name + "': a sampler's times go back";
                return false;
            }
        // The clip lasts as long as its longest channel; shorter ones hold their last key.
        if (!c.times.empty())
            clip.duration = fmax(clip.duration, c.times.back());
        clip.channels.push_back(std::move(c));
    }
    return true;
}
