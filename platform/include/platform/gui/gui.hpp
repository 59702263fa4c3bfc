#pragma once
// The GUI toolkit of both programs: include this one header.
#include "platform/gui/fonts.hpp"
#include "platform/gui/frame.hpp"
#include "platform/gui/host.hpp"
#include "platform/gui/text.hpp"
#include "platform/gui/types.hpp"
