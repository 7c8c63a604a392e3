// Merging rows appended at the end of a table into places among the rows
// before them, touching only the rows from the first place on.
//
// No toolkit here: the device grid merges its texts, its row heights and its
// row numbers with these.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace nk {

// Where appended rows go: the i-th row to go (table row from[i], one of the
// appended ones) ends at row places[i]; places ascend strictly. The rows
// before the appended ones keep their order.
struct RowMergePlan {
    std::vector<int> from;
    std::vector<int> places;

    bool Empty() const { return places.empty(); }
    // Where row `row` of the table before the merge ends; `appendedFirst` is
    // the first appended row. -1 for a row outside the table.
    int NewIndex(int row, int appendedFirst) const
    {
        if (row < 0)
            return -1;
        if (row >= appendedFirst) {
            for (std::size_t i = 0; i < from.size(); ++i) {
                if (from[i] == row)
                    return places[i];
            }
            return -1;
        }
        // Appended row i goes before the row that had index places[i] - i.
        std::size_t before = 0;
        std::size_t count = places.size();
        while (count > 0) {
            const std::size_t half = count / 2;
            const std::size_t mid = before + half;
            if (places[mid] - static_cast<int>(mid) <= row) {
                before = mid + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        return row + static_cast<int>(before);
    }
};

// The plan that merges rows [first, end) into rows [0, first), which are in
// order already: each row goes after every row it does not go before, equal
// ones included, as a stable sort of the whole table puts it. `before(a, b)`
// tells whether row a goes before row b; the rows from `first` on are sorted
// among themselves, then each is placed by a binary search above the place
// of the one before it. Empty when no row moves.
template <class Before>
RowMergePlan PlanRowMerge(int first, int end, Before before)
{
    std::vector<int> order;
    for (int row = first; row < end; ++row)
        order.push_back(row);
    std::stable_sort(order.begin(), order.end(), before);
    RowMergePlan plan;
    bool moves = false;
    int low = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        // The first of the rows [low, first) that goes after this one.
        int span = first - low;
        while (span > 0) {
            const int half = span / 2;
            const int mid = low + half;
            if (!before(order[k], mid)) {
                low = mid + 1;
                span -= half + 1;
            } else {
                span = half;
            }
        }
        plan.from.push_back(order[k]);
        plan.places.push_back(low + static_cast<int>(k));
        moves = moves || plan.places.back() != plan.from.back();
    }
    if (!moves)
        plan = RowMergePlan();
    return plan;
}

// Merges the last plan.places.size() of `size` rows of `rows` (anything with
// operator[] whose elements move) into their places, from the back, so each
// row from the first place on moves once.
template <class Rows, class Row>
void MergeAppendedRows(Rows& rows, std::size_t size, const RowMergePlan& plan)
{
    const std::size_t count = plan.places.size();
    if (count == 0 || count > size)
        return;
    std::vector<Row> moving;
    moving.reserve(count);
    for (int from : plan.from)
        moving.push_back(std::move(rows[static_cast<std::size_t>(from)]));
    std::ptrdiff_t source = static_cast<std::ptrdiff_t>(size - count) - 1;
    std::ptrdiff_t next = static_cast<std::ptrdiff_t>(count) - 1;
    for (std::ptrdiff_t target = static_cast<std::ptrdiff_t>(size) - 1; next >= 0; --target) {
        if (target == plan.places[static_cast<std::size_t>(next)])
            rows[static_cast<std::size_t>(target)] = std::move(moving[static_cast<std::size_t>(next--)]);
        else
            rows[static_cast<std::size_t>(target)] = std::move(rows[static_cast<std::size_t>(source--)]);
    }
}

}  // namespace nk
