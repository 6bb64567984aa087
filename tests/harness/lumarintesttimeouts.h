// How long the end-to-end tests wait for what normally takes a fraction of a second. Generous on
// purpose: CI runs the suite, and again under the sanitizers, on two cores, and a wait that ends
// early costs nothing.
#ifndef LUMARINTESTTIMEOUTS_H
#define LUMARINTESTTIMEOUTS_H

namespace LumarinTestTimeout {

// A host or a client process from its start to its first scene shown (or to its end, for a
// client run with --once or one that fails at once).
constexpr int StartMs = 20000;
// One more step of a running host or client: a packet, an event, the reload after a save, the
// end after "q".
constexpr int EventMs = 10000;
// A host process from its start to listening for the debug client.
constexpr int ListenMs = 15000;

} // namespace LumarinTestTimeout

#endif // LUMARINTESTTIMEOUTS_H
