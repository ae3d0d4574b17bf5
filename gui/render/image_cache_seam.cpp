// Stand-ins for the image cache until it lands: no image ids and no pictures.
#include "gui/render/image_cache.h"
#include "platform/seam.h"

KYRU_SEAM int IMG_fetchUrlImage(const char *, int, int)
{
    KYRU_SEAM_ONCE("IMG_fetchUrlImage");
    return 0;
}

KYRU_SEAM PixelMap *IMG_pixelMapById(int)
{
    KYRU_SEAM_ONCE("IMG_pixelMapById");
    return nullptr;
}
