/*
 * Packs part references and their materials into one block of memory, then draws the filled
 * entries when the display list calls back for the node.
 */
#include "render/resources/model_display_list.h"

#include <string.h>

#include "render/scene/display_list.h"
#include "render/scene/render_context.h"

int SModelDisplayListData::getSize(int count)
{
    if (count < 0)
        count = 0;
    return (int)sizeof(SModelDisplayListData) + count * (int)(sizeof(SPartRef) + sizeof(CMaterial*));
}

SModelDisplayListData* SModelDisplayListData::layOut(void* block, int count)
{
    SModelDisplayListData* data = (SModelDisplayListData*)block;
    data->count = count < 0 ? 0 : count;
    data->parts = (SPartRef*)(data + 1);
    // The materials start right after the last part reference, so the clamped count must be stored
    // first; with 3 parts they begin at parts + 3.
    data->materials = (CMaterial**)(data->parts + data->count);
    data->user[0] = data->user[1] = 0;
    for (int i = 0; i < data->count; i++) {
        data->parts[i].mesh = nullptr;
        data->parts[i].transform = kXFormIdentity;
        data->materials[i] = nullptr;
    }
    return data;
}

void SModelDisplayListData::displayListCallback(SDisplayListCallbackInfo* info)
{
    SModelDisplayListData* data = (SModelDisplayListData*)info->node->userData;
    for (int i = 0; i < data->count; i++) {
        SPartRef& part = data->parts[i];
        // A slot that layOut emptied and nobody filled is skipped.
        if (part.mesh)
            info->renderMesh(&part.mesh, &data->materials[i], 1, &part.transform);
    }
}
