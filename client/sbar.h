// Status bar. Minimal version until the status bar is built.
#pragma once

void StatusBar_Startup();
