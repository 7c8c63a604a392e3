// Merging appended rows into a table in order, against a stable sort of the
// whole table: every table of up to four rows in order and one to three
// appended rows, keys of three values so that ties come often, both ways.
#include "GUI/components/RowMerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr int kKeyValues = 3;

// Every sequence of `length` keys in [0, kKeyValues), in order or not.
std::vector<std::vector<int>> KeySequences(int length, bool ordered)
{
    std::vector<std::vector<int>> sequences;
    std::vector<int> keys(static_cast<std::size_t>(length), 0);
    // Fills the sequence position by position through recursion. For ordered sequences each key
    // starts from the previous key, so the result never decreases. For length 2 this gives 00, 01,
    // 02, 11, 12 and 22: six sequences, against nine unordered.
    const std::function<void(int)> fill = [&](int at) {
        if (at == length) {
            sequences.push_back(keys);
            return;
        }
        for (int key = ordered && at > 0 ? keys[at - 1] : 0; key < kKeyValues; ++key) {
            keys[at] = key;
            fill(at + 1);
        }
    };
    fill(0);
    return sequences;
}

// Writes the keys with a bar before the first appended row; keys 0 2 1 with first 2 give
// "ascending 0 2 | 1".
std::string Describe(const std::vector<int>& keys, int first, bool ascending)
{
    std::string text = ascending ? "ascending" : "descending";
    for (std::size_t row = 0; row < keys.size(); ++row)
        text += (static_cast<int>(row) == first ? " | " : " ") + std::to_string(keys[row]);
    return text;
}

// For each table, the expected place of a row is where std::stable_sort of all row indices, using
// the same comparison, puts it. The merge is checked twice: by applying MergeAppendedRows to the
// identity order, and by asking the plan where each row went. Only the first mismatch is
// described.
TEST(RowMerge, EveryRowEndsWhereAStableSortPutsIt)
{
    int tables = 0;
    int misplaced = 0;
    std::string firstMisplaced;
    for (const bool ascending : {true, false}) {
        for (int listed = 0; listed <= 4; ++listed) {
            for (int appended = 1; appended <= 3; ++appended) {
                for (std::vector<int> inOrder : KeySequences(listed, true)) {
                    // Reversing a non-decreasing sequence makes it non-increasing, so the listed
                    // rows are still in order under the descending comparison.
                    if (!ascending)
                        std::reverse(inOrder.begin(), inOrder.end());
                    for (const std::vector<int>& late : KeySequences(appended, false)) {
                        std::vector<int> keys = inOrder;
                        keys.insert(keys.end(), late.begin(), late.end());
                        const auto before = [&](int a, int b) {
                            return ascending ? keys[a] < keys[b] : keys[b] < keys[a];
                        };
                        const int size = listed + appended;
                        std::vector<int> sorted(static_cast<std::size_t>(size));
                        std::iota(sorted.begin(), sorted.end(), 0);
                        std::stable_sort(sorted.begin(), sorted.end(), before);
                        std::vector<int> placeOf(sorted.size());
                        for (int place = 0; place < size; ++place)
                            placeOf[sorted[place]] = place;

                        const nk::RowMergePlan plan = nk::PlanRowMerge(listed, size, before);
                        std::vector<int> merged(static_cast<std::size_t>(size));
                        std::iota(merged.begin(), merged.end(), 0);
                        // The identity vector shows where each original row ends, which
                        // mergedPlace then inverts.
                        nk::MergeAppendedRows<std::vector<int>, int>(merged, merged.size(), plan);
                        std::vector<int> mergedPlace(merged.size());
                        for (int place = 0; place < size; ++place)
                            mergedPlace[merged[place]] = place;
                        ++tables;
                        for (int row = 0; row < size; ++row) {
                            // An empty plan moves nothing: each row stays.
                            const int newIndex = plan.Empty() ? row : plan.NewIndex(row, listed);
                            if (mergedPlace[row] == placeOf[row] && newIndex == placeOf[row])
                                continue;
                            if (misplaced++ == 0)
                                firstMisplaced = Describe(keys, listed, ascending) + ": row " + std::to_string(row) +
                                                 " merged to " + std::to_string(mergedPlace[row]) + ", followed to " +
                                                 std::to_string(newIndex) + ", sorted to " +
                                                 std::to_string(placeOf[row]);
                        }
                        // -1 passes through NewIndex unchanged.
                        EXPECT_EQ(plan.NewIndex(-1, listed), -1);
                    }
                }
            }
        }
    }
    EXPECT_EQ(misplaced, 0) << "first: " << firstMisplaced;
    // Ordered sequences of lengths 0 to 4 over three keys number 1, 3, 6, 10 and 15. Appended
    // sequences of lengths 1 to 3 number 3, 9 and 27. Each pairing is run in both directions.
    EXPECT_EQ(tables, 2 * (1 + 3 + 6 + 10 + 15) * (3 + 9 + 27));
}

}  // namespace
