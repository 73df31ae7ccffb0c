#include "desktop/src/ink/commands.hpp"

#include <fmt/format.h>

#include "desktop/src/core/dispatch.hpp"
#include "desktop/src/ink/ink.hpp"

namespace vx::ink {
namespace {

// The stroke comes as an object or as the same four members in an array; anything else is refused by
// the dispatch before the body runs, with the reason worded as for every argument.
std::optional<std::string> stroke_problem(const Json& value) {
    auto parsed = parse_stroke(value);
    if (parsed) return std::nullopt;
    return parsed.error();
}

}  // namespace

void bind_ink_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("ink_stroke_begin", [&app](Invocation&) -> Outcome {
        if (auto ink = app.states().find<Ink>()) ink->stroke_begin();
        return Json(nullptr);
    });
    commands.bind("ink_stroke",
                  [&app](Invocation& in) -> Outcome {
                      auto ink = app.states().find<Ink>();
                      if (!ink) return std::unexpected(failure(FailureKind::invalid, "no drawing layer"));
            // An explicit null passes the table's check and is refused here in the same words.
                      auto stroke = parse_stroke(in.value("stroke"));
                      if (!stroke)
                          return std::unexpected(ShellRejection{
                              fmt::format("invalid args `stroke` for command `ink_stroke`: {}", stroke.error())});
                      if (auto kept = ink->stroke(in.label(), *stroke); !kept) return std::unexpected(kept.error());
                      return Json(nullptr);
                  },
                  {{"stroke", stroke_problem}});
}

}  // namespace vx::ink
