/*
 * A stored column order holds one signed value per orderable column (shown or hidden): the
 * absolute value is its place, and a negative value marks it hidden. GridColumnOrder validates a
 * stored order, falls back to the default, and expands it to one value per grid column.
 */
#include "GUI/ColumnOrderRules.h"

#include <cstdlib>
#include <string>

#include "GUI/components/GridColumnTable.h"
#include "core/DebugLog.h"

namespace nk {

namespace {

bool IsOrderable(const GridColumn& column)
{
    return column.kind == kColumnKindShown || column.kind == kColumnKindHidden;
}

}  // namespace

std::vector<int> DefaultStoredColumnOrder()
{
    std::vector<int> order;
    for (const auto& column : GridColumnTable) {
        if (!IsOrderable(*column))
            continue;
        const int place = static_cast<int>(order.size());
        // Shown, hidden, shown gives {0, -1, 2}.
        order.push_back(column->kind == kColumnKindHidden ? -place : place);
    }
    return order;
}

bool IsStoredColumnOrderValid(const std::vector<int>& stored)
{
    std::size_t count = 0;
    for (const auto& column : GridColumnTable)
        count += IsOrderable(*column) ? 1 : 0;
    if (stored.size() != count)
        return false;
    std::vector<bool> seen(count, false);
    for (int value : stored) {
        const long place = std::labs(static_cast<long>(value));
        // A wrong count, an out-of-range place or a repeated place rejects the whole order.
        if (place >= static_cast<long>(count) || seen[place])
            return false;
        seen[place] = true;
    }
    return true;
}

std::vector<int> GridColumnOrder(const std::vector<int>& stored)
{
    std::vector<int> values = stored;
    if (!IsStoredColumnOrderValid(values)) {
        std::string text;
        for (int value : stored)
            text += (text.empty() ? "" : ",") + std::to_string(value);
        NK_LOG("GridColumnOrder", "[2]stored column order not usable, the default order is used: %s", text.c_str());
        values = DefaultStoredColumnOrder();
    }
    std::vector<int> order;
    std::size_t next = 0;
    for (std::size_t k = 0; k < GridColumnTable.size(); ++k) {
        const GridColumn& column = *GridColumnTable[k];
        // The check column always gets 0 and an internal column gets minus its table index.
        // Orderable values move one step away from zero, so stored 0 becomes 1 and -2 becomes -3,
        // which leaves 0 to the check column alone.
        if (column.kind == kColumnKindCheck) {
            order.push_back(0);
        } else if (column.kind == kColumnKindInternal) {
            order.push_back(-static_cast<int>(k));
        } else {
            const int v = next < values.size() ? values[next] : 0;
            ++next;
            order.push_back(v >= 0 ? v + 1 : v - 1);
        }
    }
    return order;
}

}  // namespace nk
