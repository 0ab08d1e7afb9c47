// Game messages between server and client: protocol levels, opcodes, the
// fast-update, client-data and sound bits, temporary-entity types and the
// client-to-server opcodes. Every writer (server, builtins, host commands) and
// the client's parser use these numbers.
// Needs nothing.
#pragma once

// The numbers themselves are part of the services header: the client reads
// and writes every one of them.
#include "server/services.h"
