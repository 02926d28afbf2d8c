#include "report_format.h"
