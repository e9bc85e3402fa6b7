// The entry of the window library, which the executable loads for the window road.
#include "window.h"

extern "C" __attribute__((visibility("default"))) int zovoviz_run_gui()
{
    return installer::run_gui();
}
