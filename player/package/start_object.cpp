// Linked into every program that links the library at build time (the
// CMake target and pkg-config put it on the link line): the start-up runs
// before main, as a unit's initialisation did, with the signals taken. A
// host that only loads the library at run time never has this object.
#include "tonekit/tonekit.h"

// The earliest priority a program may use: before the program's own
// constructors, which may already play.
[[gnu::constructor(101)]] static void TonekitStartLinkedProgram() noexcept { tonekit_start_linked_program(); }
