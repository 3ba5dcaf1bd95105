// Precompiled for the database layer and the areas above it that await
// sessions: the session and engine headers come on top of Asio's.
#pragma once
#include "pch_asio.h"

#include <nlohmann/json.hpp>

#include "config.h"
#include "db/credentials.h"
#include "db/run.h"
#include "db/session.h"
#include "strutil.h"
