// Precompiled for the test programs of the application: the harness brings
// the whole application's headers.
#pragma once
#include "support/pch.h"
#include "support/app_harness.h"
