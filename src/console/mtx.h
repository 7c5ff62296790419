// The console's matrix and vector helpers (row by row, column-vector form:
// a point p is transformed as M · p; see console/gx_types.h). The PSMTX names
// are the fast versions, the C_MTX names the plain ones, and the MTX names
// pick one; on the host all three are the same code.
#pragma once

#include "console/gx_types.h"

void PSMTXIdentity(Mtx m);
void PSMTXCopy(const Mtx src, Mtx dst);
void PSMTXConcat(const Mtx a, const Mtx b, Mtx ab);     // ab = a · b; ab may be a or b
void PSMTXTranspose(const Mtx src, Mtx xpose);         // 3×3 part; the translation of xpose is 0
u32  PSMTXInverse(const Mtx src, Mtx inv);             // 0 when src is singular (inv unchanged)
u32  PSMTXInvXpose(const Mtx src, Mtx invX);           // transpose of the inverse, no translation
void PSMTXScale(Mtx m, f32 x, f32 y, f32 z);
void PSMTXScaleApply(const Mtx src, Mtx dst, f32 x, f32 y, f32 z);
void PSMTXTrans(Mtx m, f32 x, f32 y, f32 z);
void PSMTXTransApply(const Mtx src, Mtx dst, f32 x, f32 y, f32 z);
void PSMTXRotRad(Mtx m, char axis, f32 radians);       // axis 'x', 'y' or 'z' (either case)
void PSMTXRotAxisRad(Mtx m, const Vec* axis, f32 radians);
void PSMTXMultVec(const Mtx m, const Vec* src, Vec* dst);     // with the translation
void PSMTXMultVecSR(const Mtx m, const Vec* src, Vec* dst);   // rotation and scale only

void C_MTXLookAt(Mtx m, const Vec* camPos, const Vec* camUp, const Vec* target);
void C_MTXFrustum(Mtx44 m, f32 top, f32 bottom, f32 left, f32 right, f32 nearZ, f32 farZ);
void C_MTXPerspective(Mtx44 m, f32 fovYDegrees, f32 aspect, f32 nearZ, f32 farZ);
void C_MTXOrtho(Mtx44 m, f32 top, f32 bottom, f32 left, f32 right, f32 nearZ, f32 farZ);
// Texture projection matrices: scale and translate the result into 0..1.
void C_MTXLightFrustum(Mtx m, f32 top, f32 bottom, f32 left, f32 right, f32 nearZ,
                       f32 scaleS, f32 scaleT, f32 transS, f32 transT);
void C_MTXLightPerspective(Mtx m, f32 fovYDegrees, f32 aspect, f32 scaleS, f32 scaleT, f32 transS, f32 transT);
void C_MTXLightOrtho(Mtx m, f32 top, f32 bottom, f32 left, f32 right, f32 scaleS, f32 scaleT,
                     f32 transS, f32 transT);

void PSMTX44Identity(Mtx44 m);
void PSMTX44Copy(const Mtx44 src, Mtx44 dst);
void PSMTX44Concat(const Mtx44 a, const Mtx44 b, Mtx44 ab);

void PSVECAdd(const Vec* a, const Vec* b, Vec* ab);
void PSVECSubtract(const Vec* a, const Vec* b, Vec* ab);
void PSVECScale(const Vec* src, Vec* dst, f32 scale);
void PSVECNormalize(const Vec* src, Vec* unit);        // a zero vector stays zero
f32  PSVECMag(const Vec* v);
f32  PSVECDotProduct(const Vec* a, const Vec* b);
void PSVECCrossProduct(const Vec* a, const Vec* b, Vec* axb);

#define MTXIdentity      PSMTXIdentity
#define MTXCopy          PSMTXCopy
#define MTXConcat        PSMTXConcat
#define MTXTranspose     PSMTXTranspose
#define MTXInverse       PSMTXInverse
#define MTXInvXpose      PSMTXInvXpose
#define MTXScale         PSMTXScale
#define MTXScaleApply    PSMTXScaleApply
#define MTXTrans         PSMTXTrans
#define MTXTransApply    PSMTXTransApply
#define MTXRotRad        PSMTXRotRad
#define MTXRotAxisRad    PSMTXRotAxisRad
#define MTXMultVec       PSMTXMultVec
#define MTXMultVecSR     PSMTXMultVecSR
#define MTXLookAt        C_MTXLookAt
#define MTXFrustum       C_MTXFrustum
#define MTXPerspective   C_MTXPerspective
#define MTXOrtho         C_MTXOrtho
#define MTXLightFrustum  C_MTXLightFrustum
#define MTXLightPerspective C_MTXLightPerspective
#define MTXLightOrtho    C_MTXLightOrtho
#define MTX44Identity    PSMTX44Identity
#define MTX44Copy        PSMTX44Copy
#define MTX44Concat      PSMTX44Concat
#define VECAdd           PSVECAdd
#define VECSubtract      PSVECSubtract
#define VECScale         PSVECScale
#define VECNormalize     PSVECNormalize
#define VECMag           PSVECMag
#define VECDotProduct    PSVECDotProduct
#define VECCrossProduct  PSVECCrossProduct
#define C_MTXIdentity    PSMTXIdentity
#define C_MTXCopy        PSMTXCopy
#define C_MTXConcat      PSMTXConcat
#define C_MTXTranspose   PSMTXTranspose
#define C_MTXInverse     PSMTXInverse
#define C_MTXScale       PSMTXScale
#define C_MTXTrans       PSMTXTrans
#define C_MTXRotRad      PSMTXRotRad
#define C_MTXMultVec     PSMTXMultVec
#define C_VECNormalize   PSVECNormalize
