/*
 * Tries the move of legacy edits before registering the connection, so whoever finds `EditsDb` in
 * the states comes after that move.
 */
#include "desktop/src/edits/setup.hpp"

#include "desktop/src/edits/edits_db.hpp"
#include "desktop/src/store/store.hpp"

namespace vx::edits {

Result<void> setup_edits(App& app) {
    auto db = VX_TRY(open_edits_db(app.paths().roaming));
    if (auto store = app.states().find<store::Store>()) migrate_legacy_edits(*store, *db);
    app.states().manage_if_absent<EditsDb>(std::move(db));
    return {};
}

}  // namespace vx::edits
