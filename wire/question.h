// Kept while the settings checker moves over: the exact question is read by
// wire/message_view.h.
#pragma once

#include "wire/message_view.h"
