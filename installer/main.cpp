#include "platform/platform.h"
#include "commands.h"

int main(int argc, char** argv)
{
    platform::guard_standard_streams();
    return installer::run_main(platform::arguments(argc, argv));
}
