// Models (".smb" in "models"): shared rigid geometry made of parts. What
// stands here is what a model offers the debris of a breaking object: its
// parts' bounding boxes. Model files, meshes, materials and drawing arrive
// with the models themselves.
#pragma once

#include "core/containers/woxarray.h"
#include "core/math/box3d.h"

class CModel {
public:
    // Appends a part with its box (in the model's body frame); its index.
    int addPart(const CBoundingBox3D& box) { return partBoxes.add(box); }
    int getPartCount() const { return partBoxes.n(); }
    // The part's box; a part the model does not have is a point at the origin.
    CBoundingBox3D getPartBoundingBox(int part) const
    {
        if (part < 0 || part >= partBoxes.n())
            return CBoundingBox3D(CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f));
        return partBoxes[part];
    }

private:
    Array<CBoundingBox3D> partBoxes;
};
