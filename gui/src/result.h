// The one result type of the program: a value, or the user-facing text of what went wrong.
#pragma once

#include <string>

#include <tl/expected.hpp>

template <class T>
using Result = tl::expected<T, std::string>;
