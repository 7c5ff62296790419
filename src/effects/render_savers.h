// Scoped savers of the immediate renderer's states that the effects' quad
// and strip drawing change: each keeps one word, taken when it is made and
// given back when it goes.
#pragma once

class CSavePolyType {
public:
    CSavePolyType();    // the polygon flags
    ~CSavePolyType();   // written back into CMini3D::polyFlag
    unsigned int saved;
};

class CSaveCullMode {
public:
    CSaveCullMode();
    ~CSaveCullMode();   // through CMini3D::setCullMode
    int saved;
};

class CSaveDestBlend {
public:
    CSaveDestBlend();
    ~CSaveDestBlend();  // through CMini3D::setDestBlend
    int saved;
};

class CSaveMultiTextureBlend {
public:
    CSaveMultiTextureBlend();
    ~CSaveMultiTextureBlend();   // through CMini3D::setMultiTextureBlend
    int saved;
};

class CSaveFogEnable {
public:
    CSaveFogEnable();
    ~CSaveFogEnable();   // written back into CMini3D::fogFlag
    int saved;
};

// The blending switch: particles always blend, whatever the pass had.
class CSaveBlendEnable {
public:
    CSaveBlendEnable();
    ~CSaveBlendEnable();
    int saved;
};
