// FIXME: stands in for the release finder until it is merged; delete it then.
#include "stick/release.h"

namespace stick {

Result<Release> find_latest_release()
{
    return tl::unexpected(std::string("the release finder isn't in this build"));
}

} // namespace stick
