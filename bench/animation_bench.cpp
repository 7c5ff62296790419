// Posing the sample guru's hold and turning the pose into body matrices,
// the work every animated model does every frame, against GLM doing the
// same with the same keys: for each bone, find the keys around the frame,
// slerp the rotation and lerp the position, add the home origin, build the
// bone's matrix and multiply it by its parent's. The engine merges the
// file's hash-sorted tracks against its bones and decodes compressed keys
// as it goes; GLM is given its keys decoded beforehand. The counter
// "per_bone" is the time a bone takes. A second pair times a model
// instance rebuilding its whole bone matrix cache from a new pose against
// the same chain of matrices in GLM. A third pair times a frame of an
// animated model mid-tween (advance, then poseToAnimation: the hold at one
// frame blended half-way with the hold at another, the frame it tweens out
// of) against GLM slerping the same two sets of keys and chaining the
// matrices.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <string>
#include <vector>

#include "animation/animation_file.h"
#include "animation/dfm_instance.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/scratch.h"
#include "core/text/woxstring.h"
#include "discbuild/host_file.h"
#include "discbuild/skeleton_build.h"
#include "ratio.h"

namespace {

struct SBoneKeys {
    int parent;
    glm::vec3 origin;
    std::vector<float> rotationFrames, positionFrames;
    std::vector<glm::quat> rotations;
    std::vector<glm::vec3> positions;
};

struct SGuru {
    CSkeleton skeleton;
    CSkeletalAnimationFile file;
    int hold = -1;
    std::vector<CVector> origins;   // home origins relative to the parent
    std::vector<SBoneKeys> glm;     // the same keys for GLM
};

// The guru converted from its rig as the disc builder converts it, its
// hold's file bound, and home origins for the bones (any do for timing:
// these are about a person's).
SGuru& guru()
{
    static SGuru* g = [] {
        SGuru* s = new SGuru;
        const std::string folder = RUVU_SOURCE_DIR "/disc-src/loose/skeletal";
        std::string text, error;
        SRigFiles files;
        if (!readHostFile(folder + "/guru.skeleton", text) || !convertRigSidecar(text, folder, files, error)) {
            fprintf(stderr, "animation_bench: can't convert the guru: %s\n", error.c_str());
            exit(1);
        }
        CInStreamMemory in(files.skeleton.data(), (int)files.skeleton.size());
        DynamicString refusal;
        if (!s->skeleton.loadStreamBinary(in, "guru.skb", refusal)) {
            fprintf(stderr, "animation_bench: the guru's skeleton does not load: %s\n", (const char*)refusal);
            exit(1);
        }
        s->hold = s->skeleton.findAnimationByName("hold", nullptr);
        for (const auto& [name, bytes] : files.animations) {
            if (name != (const char*)s->skeleton.animation(s->hold)->fileName)
                continue;
            CInStreamMemory animation(bytes.data(), (int)bytes.size());
            DynamicString why;
            s->file.loadStreamBinary(animation, why);
        }
        s->skeleton.animation(s->hold)->setAnimationDataPtr(&s->skeleton, &s->file);
        const int bones = s->skeleton.boneCount;
        for (int b = 0; b < bones; b++) {
            const float y = b == 0 ? 3.0f : 0.3f;
            s->origins.push_back(CVector(0.02f * (b % 3), y, 0.01f * (b % 5)));
        }
        for (int b = 0; b < bones; b++) {
            SBoneKeys k;
            k.parent = s->skeleton.bones[b].parent;
            k.origin = glm::vec3(s->origins[b].x, s->origins[b].y, s->origins[b].z);
            for (int t = 0; t < s->file.trackCount; t++) {
                const SKeyFrameList& list = s->file.tracks[t];
                if (list.nameHash != s->skeleton.bones[b].nameHash)
                    continue;
                for (int i = 0; i < list.keyCount; i++) {
                    if (list.keyType == eKeyQuat3) {
                        const SQuat3KeyFrame& key = ((const SQuat3KeyFrame*)list.keys)[i];
                        const CQuat q = decodeQuat3(key);
                        k.rotationFrames.push_back((float)(key.head & 0x3FFF));
                        k.rotations.push_back(glm::quat(q.w, q.x, q.y, q.z));
                    } else if (list.keyType == eKeyPosition) {
                        const SVectorKeyFrame& key = ((const SVectorKeyFrame*)list.keys)[i];
                        k.positionFrames.push_back((float)key.frame);
                        k.positions.push_back(glm::vec3(key.x, key.y, key.z));
                    }
                }
            }
            s->glm.push_back(k);
        }
        return s;
    }();
    return *g;
}

// Frames across the hold, between keys and on them.
const float kFrames[] = { 0.0f, 3.7f, 11.2f, 20.0f, 29.9f, 38.4f, 47.0f, 52.6f, 59.5f, 60.0f };

void BM_engine_pose(benchmark::State& state)
{
    SGuru& g = guru();
    const int bones = g.skeleton.boneCount;
    SPoseBone pose[CSkeleton::kMaxBones];
    CXForm matrices[CSkeleton::kMaxBones];
    SGetPoseInfo info;
    info.animation = g.hold;
    info.pose = pose;
    for (auto _ : state) {
        for (float frame : kFrames) {
            info.frame = frame;
            g.skeleton.getPoseFrame(info);
            for (int b = 0; b < bones; b++)
                pose[b].position += g.origins[b];
            g.skeleton.computeMatricesForPose(matrices, pose);
            benchmark::DoNotOptimize(matrices[bones - 1].e[12]);
        }
    }
    const double items = (double)state.iterations() * bones * (sizeof kFrames / sizeof kFrames[0]);
    state.SetItemsProcessed((int64_t)items);
    state.counters["per_bone"] = benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// What the file's key layout costs the engine's pose: each rotation key is
// three 16-bit parts with the fourth rebuilt by a square root, where GLM is
// given its keys decoded. This decodes exactly the keys the pose above
// decodes (for each bone at each frame, the key the frame lies on or the two
// around it), and nothing else; paired with GLM's whole pose, its ratio is
// the part of the gap that the layout sets. "per_key" is one key's decoding.
void BM_engine_decodePoseKeys(benchmark::State& state)
{
    SGuru& g = guru();
    static const std::vector<const SQuat3KeyFrame*> keys = [&g] {
        std::vector<const SQuat3KeyFrame*> list;
        for (float frame : kFrames) {
            for (int t = 0; t < g.file.trackCount; t++) {
                const SKeyFrameList& track = g.file.tracks[t];
                if (track.keyType != eKeyQuat3 || track.keyCount <= 0)
                    continue;
                const SQuat3KeyFrame* k = (const SQuat3KeyFrame*)track.keys;
                int lo = 0;
                while (lo + 1 < track.keyCount && (float)(k[lo + 1].head & 0x3FFF) <= frame)
                    lo++;
                list.push_back(&k[lo]);
                if (lo + 1 < track.keyCount && (float)(k[lo].head & 0x3FFF) < frame)
                    list.push_back(&k[lo + 1]);
            }
        }
        return list;
    }();
    for (auto _ : state) {
        for (const SQuat3KeyFrame* k : keys) {
            // Each key kept on its own: no chain of sums between the keys.
            CQuat q = decodeQuat3(*k);
            benchmark::DoNotOptimize(q);
        }
    }
    const double items = (double)state.iterations() * (double)keys.size();
    state.SetItemsProcessed((int64_t)items);
    state.counters["per_key"] = benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The keys around a frame: the index of the first and the fraction.
int findKeys(const std::vector<float>& frames, float frame, float& t)
{
    const int count = (int)frames.size();
    t = 0.0f;
    if (count <= 1 || frame <= frames[0])
        return 0;
    if (frame >= frames[count - 1])
        return count - 1;
    int lo = 0, hi = count - 1;
    while (lo < hi - 1) {
        const int mid = (lo + hi) / 2;
        (frame >= frames[mid] ? lo : hi) = mid;
    }
    t = (frame - frames[lo]) / (frames[hi] - frames[lo]);
    return lo;
}

void BM_glm_pose(benchmark::State& state)
{
    SGuru& g = guru();
    const int bones = (int)g.glm.size();
    std::vector<glm::mat4> matrices(bones);
    for (auto _ : state) {
        for (float frame : kFrames) {
            for (int b = 0; b < bones; b++) {
                const SBoneKeys& k = g.glm[b];
                glm::quat r(1, 0, 0, 0);
                glm::vec3 p(0);
                float t;
                if (!k.rotations.empty()) {
                    const int i = findKeys(k.rotationFrames, frame, t);
                    r = t > 0.0f ? glm::slerp(k.rotations[i], k.rotations[i + 1], t) : k.rotations[i];
                }
                if (!k.positions.empty()) {
                    const int i = findKeys(k.positionFrames, frame, t);
                    p = t > 0.0f ? glm::mix(k.positions[i], k.positions[i + 1], t) : k.positions[i];
                }
                glm::mat4 local = glm::mat4_cast(r);
                local[3] = glm::vec4(p + k.origin, 1.0f);
                matrices[b] = k.parent >= 0 ? matrices[k.parent] * local : local;
            }
            benchmark::DoNotOptimize(matrices[bones - 1][3][0]);
        }
    }
    const double items = (double)state.iterations() * bones * (sizeof kFrames / sizeof kFrames[0]);
    state.SetItemsProcessed((int64_t)items);
    state.counters["per_bone"] = benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The hold's middle frame posed once; the benchmarks below turn that pose
// into body matrices again and again.
struct SPosedGuru {
    SPoseBone pose[CSkeleton::kMaxBones];
    std::vector<glm::mat4> locals;
};

SPosedGuru& posedGuru()
{
    static SPosedGuru* p = [] {
        SPosedGuru* s = new SPosedGuru;
        SGuru& g = guru();
        SGetPoseInfo info;
        info.animation = g.hold;
        info.frame = 29.9f;
        info.pose = s->pose;
        g.skeleton.getPoseFrame(info);
        for (int b = 0; b < g.skeleton.boneCount; b++) {
            s->pose[b].position += g.origins[b];
            const SPoseBone& bone = s->pose[b];
            glm::mat4 local = glm::mat4_cast(glm::quat(bone.rotation.w, bone.rotation.x, bone.rotation.y, bone.rotation.z));
            local[3] = glm::vec4(bone.position.x, bone.position.y, bone.position.z, 1.0f);
            s->locals.push_back(local);
        }
        return s;
    }();
    return *p;
}

// An instance's whole matrix cache rebuilt after a new pose, as drawing and
// the box need it each frame.
void BM_engine_cacheAllMatrices(benchmark::State& state)
{
    SGuru& g = guru();
    SPosedGuru& p = posedGuru();
    static CDeformableModel* model = [] {
        CDeformableModel* m = new CDeformableModel;
        DynamicString error;
        m->setSkeletonPtr(&guru().skeleton, error);
        return m;
    }();
    CDeformableModelInstance instance;
    instance.setModelPtr(model);
    const int bones = g.skeleton.boneCount;
    for (auto _ : state) {
        instance.setPose(p.pose, nullptr);
        instance.cacheAllMatrices();
        benchmark::DoNotOptimize(instance.getMatrices()[bones - 1].e[12]);
    }
    instance.setModelPtr(nullptr);
    const double items = (double)state.iterations() * bones;
    state.SetItemsProcessed((int64_t)items);
    state.counters["per_bone"] = benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same chain in GLM: each bone's matrix from its rotation and position,
// times its parent's.
void BM_glm_cacheAllMatrices(benchmark::State& state)
{
    SGuru& g = guru();
    SPosedGuru& p = posedGuru();
    const int bones = (int)g.glm.size();
    std::vector<glm::mat4> matrices(bones);
    for (auto _ : state) {
        for (int b = 0; b < bones; b++) {
            const SPoseBone& bone = p.pose[b];
            glm::mat4 local = glm::mat4_cast(glm::quat(bone.rotation.w, bone.rotation.x, bone.rotation.y, bone.rotation.z));
            local[3] = glm::vec4(bone.position.x, bone.position.y, bone.position.z, 1.0f);
            const int parent = g.glm[b].parent;
            matrices[b] = parent >= 0 ? matrices[parent] * local : local;
        }
        benchmark::DoNotOptimize(matrices[bones - 1][3][0]);
    }
    const double items = (double)state.iterations() * bones;
    state.SetItemsProcessed((int64_t)items);
    state.counters["per_bone"] = benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The guru's model: the skeleton with home origins of zero.
CDeformableModel* guruModel()
{
    static CDeformableModel* model = [] {
        CDeformableModel* m = new CDeformableModel;
        DynamicString error;
        m->setSkeletonPtr(&guru().skeleton, error);
        return m;
    }();
    return model;
}

// The tween fraction the frame's posing finds, kept there each frame.
const float kMidTween = 0.5f;

void BM_engine_advancePoseMidTween(benchmark::State& state)
{
    if (!gScratchMemory)
        initScratchMemory();
    SGuru& g = guru();
    CDeformableModelInstance instance;
    instance.setModelPtr(guruModel());
    instance.setAnimation(g.hold, 0.0f, 0.0f, 0);
    instance.setAnimation(g.hold, 30.0f, 1.0f, 0);
    CBlendChannel& c = instance.channel(0);
    for (auto _ : state) {
        c.tween = kMidTween;
        instance.advance(1.0f / 60.0f);
        instance.poseToAnimation();
        instance.cacheAllMatrices();
        benchmark::DoNotOptimize(instance.getMatrices()[g.skeleton.boneCount - 1].e[12]);
    }
    instance.setModelPtr(nullptr);
    const double items = (double)state.iterations() * g.skeleton.boneCount;
    state.SetItemsProcessed((int64_t)items);
    state.counters["per_bone"] = benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One bone's keys at a frame.
void glmKeysAt(const SBoneKeys& k, float frame, glm::quat& r, glm::vec3& p)
{
    float t;
    r = glm::quat(1, 0, 0, 0);
    p = glm::vec3(0);
    if (!k.rotations.empty()) {
        const int i = findKeys(k.rotationFrames, frame, t);
        r = t > 0.0f ? glm::slerp(k.rotations[i], k.rotations[i + 1], t) : k.rotations[i];
    }
    if (!k.positions.empty()) {
        const int i = findKeys(k.positionFrames, frame, t);
        p = t > 0.0f ? glm::mix(k.positions[i], k.positions[i + 1], t) : k.positions[i];
    }
}

void BM_glm_advancePoseMidTween(benchmark::State& state)
{
    SGuru& g = guru();
    const int bones = (int)g.glm.size();
    std::vector<glm::mat4> matrices(bones);
    const float last = (float)g.skeleton.animation(g.hold)->frameCount - 1.0f;
    float frame = 30.0f, previous = 0.0f;
    for (auto _ : state) {
        frame += 0.5f;
        previous += 0.5f;
        if (frame > last)
            frame -= last;
        if (previous > last)
            previous -= last;
        for (int b = 0; b < bones; b++) {
            glm::quat r0, r1;
            glm::vec3 p0, p1;
            glmKeysAt(g.glm[b], frame, r0, p0);
            glmKeysAt(g.glm[b], previous, r1, p1);
            glm::mat4 local = glm::mat4_cast(glm::slerp(r0, r1, kMidTween));
            local[3] = glm::vec4(glm::mix(p0, p1, kMidTween), 1.0f);
            matrices[b] = g.glm[b].parent >= 0 ? matrices[g.glm[b].parent] * local : local;
        }
        benchmark::DoNotOptimize(matrices[bones - 1][3][0]);
    }
    const double items = (double)state.iterations() * bones;
    state.SetItemsProcessed((int64_t)items);
    state.counters["per_bone"] = benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_engine_advancePoseMidTween);
BENCHMARK(BM_glm_advancePoseMidTween);
BENCHMARK(BM_engine_pose);
BENCHMARK(BM_glm_pose);
BENCHMARK(BM_engine_decodePoseKeys);
BENCHMARK(BM_engine_cacheAllMatrices);
BENCHMARK(BM_glm_cacheAllMatrices);

RUVU_BENCH_MAIN({ { "BM_engine_pose", "BM_glm_pose" },
                  { "BM_engine_decodePoseKeys", "BM_glm_pose" },
                  { "BM_engine_cacheAllMatrices", "BM_glm_cacheAllMatrices" },
                  { "BM_engine_advancePoseMidTween", "BM_glm_advancePoseMidTween" } })
