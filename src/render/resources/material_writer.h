// Writes ".mtb" material records (material.h) and the waveform and 2D
// transform records inside them (wavectrl.h), little-endian, as the loaders
// read them. Used by the disc builder and by tests that need real files.
#pragma once

#include <string>
#include <vector>

#include "console/types.h"

class CMaterialGen2;
class CWaveformControl;
class C2DTransform;

void writeWaveformControlBinary(std::vector<u8>& out, const CWaveformControl& control);
void writeTransformBinary(std::vector<u8>& out, const C2DTransform& transform);
// The whole record: version 25, the dependency list with the names given,
// the ten texture names (each at most 63 characters), the fields and the
// transform.
void writeMaterialBinary(std::vector<u8>& out, const CMaterialGen2& material,
                         const std::vector<std::string>& dependencies = {});
// A plain material's whole record: every field at its default, marked
// cached; for the scratch discs that want a material of some name.
void writePlainMaterialBinary(std::vector<u8>& out);
