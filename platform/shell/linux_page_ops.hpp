#pragma once
// Inside the Linux shell: one call of a page-side shell operation, shared by the operation table and
// the operations that answer later (dialogs, popup menus). Main thread only.
#include "platform/file_dialogs/file_dialogs.hpp"
#include "platform/shell/linux_shell_impl.hpp"

namespace vx::platform::shell {

struct OpCall {
    LinuxShell::Impl& shell;
    // An operation that answers later takes the request over; the table answers only requests left here.
    SchemeRequest& request;
    LinuxWindow& caller;
    const Json& body;
};

using OpResult = Checked<Json>;

OpResult file_dialog(OpCall& call, file_dialogs::ChooserAction action);
OpResult message_dialog(OpCall& call);
OpResult popup_menu(OpCall& call);

}  // namespace vx::platform::shell
