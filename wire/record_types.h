// Kept while the settings checker moves over: everything is in
// wire/constants.h.
#pragma once

#include "wire/constants.h"
