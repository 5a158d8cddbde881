#include "platform/codeset.hpp"

namespace platform {

std::string codeset_key(std::string_view name) {
    std::string key;
    for (char c : name)
        if (c != '-' && c != '_') key += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return key;
}

}  // namespace platform
