/*
 * Keeps one process-wide dark flag, which PaletteObject reads.
 */
#include "look.h"

namespace look {

namespace {
bool g_dark = false;
}

void fill_palette(bool dark)
{
    g_dark = dark;
}

bool PaletteObject::dark() const
{
    return g_dark;
}

} // namespace look
