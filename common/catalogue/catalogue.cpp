#include "common/catalogue/catalogue.hpp"

#include <array>

#include "common/catalogue/parts.hpp"

namespace vx::catalogue {
namespace {

std::array<ToolSpec, kToolCount> join_parts() {
    std::array<ToolSpec, kToolCount> all{};
    std::size_t next = 0;
    for (auto part : {parts::library_tools(), parts::capture_tools(), parts::edit_tools(), parts::screenshot_tools()})
        for (const ToolSpec& spec : part) all.at(next++) = spec;
    return all;
}

}  // namespace

std::span<const ToolSpec> tools() {
    static const std::array<ToolSpec, kToolCount> all = join_parts();
    return all;
}

const ToolSpec* find_tool(std::string_view name) {
    for (const ToolSpec& spec : tools())
        if (spec.name.size() == name.size() && spec.name == name) return &spec;
    return nullptr;
}

}  // namespace vx::catalogue
