// The whole public API of the layer.
#pragma once

#include "appshell/app.hpp"
#include "appshell/assets.hpp"
#include "appshell/context.hpp"
#include "appshell/event.hpp"
#include "appshell/runtime.hpp"
#include "appshell/state.hpp"
#include "appshell/tray.hpp"
#include "appshell/types.hpp"
