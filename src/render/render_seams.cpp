/*
 * Runs the renderer's three installers in turn; none of them reports a failure here.
 */
#include "render/render_seams.h"

#include "render/resources/button_pictures.h"
#include "render/resources/mini3d.h"
#include "render/scene/editor_tools.h"

void installRenderSeams()
{
    installRendererCalls();
    installButtonPictures();
    installFatalErrorEcho();
}
