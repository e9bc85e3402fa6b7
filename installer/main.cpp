/*
 * Guards the standard streams, then passes run_main the arguments without the program name.
 */
#include "platform/platform.h"
#include "commands.h"

int main(int argc, char** argv)
{
    platform::guard_standard_streams();
    installer::Arguments arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return installer::run_main(arguments);
}
