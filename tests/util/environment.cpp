// Unit tests run as a client-side program that never connected, so a game error is recoverable
// (a zeroed client state would read as a dedicated server, where game errors are fatal).
#include <gtest/gtest.h>

#include "client/client.h"

namespace {

struct NotDedicated : testing::Environment {
    void SetUp() override { client_static.state = ca_disconnected; }
};

[[maybe_unused]] testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new NotDedicated);

}  // namespace
