#pragma once
// The person's say over what assistants do: allowing a new assistant before its first job runs, and
// confirming before an item goes to the Trash.
#include <string>
#include <string_view>

#include "common/result/result.hpp"
#include "desktop/src/core/app.hpp"

namespace vx::ai_bridge {

class Bridge;
struct PersonQuestion;

// Shows the question and waits up to the bridge's consent wait; false as soon as AI Assistants is
// switched off or the job is no longer in flight. The question is taken away when the wait ends.
bool ask_person(Bridge& bridge, std::string_view job_id, const PersonQuestion& question);

// Success when the job's assistant is allowed (asking the person the first time); the job then
// counts as authorised. Refusals are `permission` failures.
Result<void> authorize_job(App& app, Bridge& bridge, std::string_view job_id);

Result<bool> confirm_trash(Bridge& bridge, std::string_view job_id, std::string_view name, std::string_view kind,
                           bool pinned);

// The item name as a dialog shows it: without control characters, at most 80 characters.
std::string clean_item_name(std::string_view name);

}  // namespace vx::ai_bridge
