// The library's start-up, shared by its entries.
#pragma once

namespace tonekit::detail {

// Boots the platform on the terminal host and runs the start-up step,
// unless the platform runs already. `take_signals` hands the process's
// signals to the host.
void StartOnce(bool take_signals);

}  // namespace tonekit::detail
