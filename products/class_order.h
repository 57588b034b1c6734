#pragma once
// The order of a class table's rows by one of its columns, made for tables of tens of millions
// of classes: a counting sort of the keys into buckets (one bucket per value where the values
// are integers of a small range, as pixel counts and levels are), then each bucket that still
// holds different values sorted on its own. Linear in the class count for such columns, and
// never longer than a comparison sort for any other.
#include <cstdint>
#include <functional>
#include <vector>

namespace vandrel {

// Classes 1 ... keys.size() - 1 ordered by keys[c] (keys[0] is not read), from the smallest to
// the largest key or, with `descending`, from the largest to the smallest; classes of equal
// keys in class order either way. A NaN key counts as the smallest. `check` (when given) is
// called every few thousand classes and may throw to stop the sort; the exception passes
// through.
std::vector<std::int32_t> classOrder(const std::vector<double>& keys, bool descending,
                                     const std::function<void()>& check = {});

}  // namespace vandrel
