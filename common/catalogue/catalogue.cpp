#include "common/catalogue/catalogue.hpp"

namespace vx::catalogue {

// `tools()` is the table that catalogue-pack generates from defs.json and tools/*.json.

const ToolSpec* find_tool(std::string_view name) {
    for (const ToolSpec& spec : tools())
        if (spec.name.size() == name.size() && spec.name == name) return &spec;
    return nullptr;
}

}  // namespace vx::catalogue
