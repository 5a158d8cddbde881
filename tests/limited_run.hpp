// The old name of harness::run_as_nobody, kept only for tests not yet moved
// to it; remove once nothing includes this file.
#pragma once

#include <optional>
#include <string_view>

#include "harness/harness.hpp"

namespace limited {

inline std::optional<harness::Outcome> run_unprivileged(std::string_view name, const harness::Dir& dir,
                                                        std::string_view input, const harness::Env& env = {}) {
    return harness::run_as_nobody(name, dir, input, env);
}

}  // namespace limited
