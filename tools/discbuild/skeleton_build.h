// The disc builder's rig converter. A skeleton source, "NAME.skeleton", is
// the sidecar of a glTF rig: it names the rig and lists, in the order the
// game plays them by index, the rig's animations with their playback
// settings and events. It becomes the skeleton "NAME.skb" beside it and one
// animation file (version 7) for each animation in the folder "animations"
// beside the skeleton's folder (skeletal/guru.skeleton: animations/). One
// item a line; '#' starts a comment line, blank lines are skipped:
//
//   rig FILE.gltf [SKIN]     the glTF beside the sidecar and its skin (the
//                            first by default); the skin's joints are the
//                            bones, depth first as the node tree holds them.
//                            A bone whose name has a side token "L" or "R"
//                            between underscores ("bone_L_Thigh") mirrors the
//                            bone of the other side's name.
//   head BONE                the head bone of the look-at
//   eyes BONE BONE           the two eye bones
//   variable NAME DEFAULT MIN MAX
//                            an animation variable blend nodes read
//   animation NAME SOURCE [OPTION...]
//                            the next animation: SOURCE is a glTF animation
//                            of the rig, or "-" for the rig's rest pose (one
//                            frame). Options: fps=N (30), tween=SECONDS
//                            (0.2), out=SECONDS (0), then=hold|loop|NAME
//                            (what follows: hold the last frame, loop, or the
//                            named animation; hold), from=FRAME (where the
//                            follow-on starts, 0), and the flags mirrored,
//                            reversed and lazy (loaded only once cached).
// Items for the last animation:
//   root                     its root motion: the first bone's travel along
//                            the ground and its heading leave that bone's
//                            keys for the file's root-motion lists
//   signal FRAME NUMBER      a signal for the model's owner
//   sound FRAME CUE [PROBABILITY]
//   effect FRAME NAME [PROBABILITY]
//   range NAME START END     where the skeleton's named range lies in it
//   blend KIND VARIABLE ANIMATION...
//                            makes it a composite of up to five animations
//                            (SOURCE "-"): KIND tween, add, add2 or frame;
//                            VARIABLE a variable's name, or "-"
//
// The rig is in the glTF's units (the sample's people are in feet), +y up,
// facing +z; it is mirrored in x into the engine's space, where it faces
// the engine's +z (rig_read.h).
// The bind pose (the inverse bind matrices) is the home pose: every bone
// with an identity rotation at its bind position, the origins that the
// skinned model keeps; keys are sampled every frame, relative to those
// origins, and a key that the ones around it give within a small tolerance
// is left out.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "discbuild/baked_file.h"

struct SRigFiles {
    std::string skeleton;   // the ".skb" bytes
    // The animation files: the name the skeleton's records give, the bytes.
    std::vector<std::pair<std::string, std::string>> animations;
};

// Converts a sidecar's text; the rig is read from folder. False with the
// reason (with the line of the sidecar where there is one).
bool convertRigSidecar(const std::string& text, const std::string& folder, SRigFiles& out, std::string& error);

// The disc builder's baker of ".skeleton" sidecars: the skeleton and its
// animation files written into workDir.
bool bakeSkeletonSource(const std::string& sourcePath, const std::string& discName, const std::string& workDir,
                        std::vector<SBakedFile>& files, std::string& error);
