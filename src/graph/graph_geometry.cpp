#include "graph_geometry.h"
