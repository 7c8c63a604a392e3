// The device grid's column order rules that need no window: the stored order
// of the columns and the order the grid shows.
#pragma once

#include <vector>

namespace nk {

// The stored column order of the built-in defaults: one value per orderable
// column of GridColumnTable, its place among them, negative when hidden.
std::vector<int> DefaultStoredColumnOrder();
// True when `stored` has one value per orderable column and their absolute
// values are 0 to count - 1, each once.
bool IsStoredColumnOrderValid(const std::vector<int>& stored);
// The grid's order (one signed value per column of GridColumnTable) for a
// stored order; an invalid one gives the default order and is logged.
std::vector<int> GridColumnOrder(const std::vector<int>& stored);

}  // namespace nk
