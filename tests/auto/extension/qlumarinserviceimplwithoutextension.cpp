// The service as an app built before the protocol's opt-in extension has it: a Subscribe is
// an unknown kind there. Built into a plugin of its own for the tests of the client's fallback.
#define LUMARIN_WITHOUT_EXTENSION
#include "service/qlumarinserviceimpl.cpp"
