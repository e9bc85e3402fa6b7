// Finds the newest release and proves its checksum list with the built-in keys.
#pragma once

#include <cstdint>
#include <string>

#include "result.h"

namespace stick {

struct Release {
    std::string name;
    std::string url; // of the image
    std::string sha256; // as the checksum list gives it
    std::uint64_t size = 0; // 0 when the server gives no usable Content-Length
};

// Blocking; at most five requests, one after another. Any thread.
[[nodiscard]] Result<Release> find_latest_release();

} // namespace stick
