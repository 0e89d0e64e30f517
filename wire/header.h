// Kept while the settings checker moves over: the header's offsets and
// flags are in wire/constants.h, its fields read by wire/message_view.h.
#pragma once

#include "wire/constants.h"
