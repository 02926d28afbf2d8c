#pragma once
// The two traces of the position graph as polylines (plain C++).
