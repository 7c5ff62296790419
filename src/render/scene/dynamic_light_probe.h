// A character's light probe: the resources it holds (two back-end textures,
// three blocks of render-packet memory and one heap block). Only their
// release is needed here; the characters that own probes destroy them with
// themselves.
#pragma once

class CDynamicLightProbe {
public:
    CDynamicLightProbe();
    ~CDynamicLightProbe();
    // Releases what is held, each resource once and its field cleared, in
    // the order: texture 0, packet blocks 0 and 1, texture 1, packet block
    // 2, the heap block.
    void freeMemory();

    int textures[2];                 // back-end texture handles; 0 none
    unsigned char* packetBlocks[3];  // CRenderPacket::allocPacketMemory
    void* heapBlock;                 // ourMalloc
};
