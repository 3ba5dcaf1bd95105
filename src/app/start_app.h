// Carrying out what the start page asked for (start_app.cpp).
#pragma once
#include "start_page.h"

namespace app {

class QuilvaneApp;
void perform(QuilvaneApp& app, start::StartAction act);

}  // namespace app
