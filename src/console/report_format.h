#pragma once
// Controller report payloads: builders and decoders (plain C++).
#include "hid_os.h"
