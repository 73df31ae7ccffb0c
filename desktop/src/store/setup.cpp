#include "desktop/src/store/setup.hpp"

#include "desktop/src/store/store.hpp"

namespace vx::store {

Result<void> setup_store(App& app, const VaultFactory& make_vault) {
    const auto folder = app.paths().roaming / "store";
    auto store = VX_TRY(open_store(folder, make_vault(folder)));
    app.states().manage_if_absent<Store>(std::move(store));
    return {};
}

void close_registered_store(App& app) {
    if (auto store = app.states().find<Store>()) close_store(*store);
}

}  // namespace vx::store
