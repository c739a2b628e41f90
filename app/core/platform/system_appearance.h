#pragma once

// SystemAppearance is part of the entry point's contract with the host program and is declared
// with it; this name stays for the application's own includes.
#include "app/app_entry.h"
