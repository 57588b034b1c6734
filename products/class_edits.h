#pragma once
// What a person does to the classes of a classification before exporting them: names for
// classes, and classes merged into one when they mean the same thing on the ground.
//
// Numbering after a merge: the merged class takes the lowest number of the classes merged,
// every other class keeps its place in the order and the numbers close up behind the classes
// merged away. Classes are numbered by first occurrence in pixel order, and the lowest number
// of a group is the group's first occurrence, so the merged classification is numbered by
// first occurrence as well: the same numbers a classification of the merged map would give.
// Its name is that of the class whose number it takes, except that a name a person gave one
// of the others wins over a default label.
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/color.h"
#include "core/raster.h"
#include "products/products.h"

namespace vandrel {

// Which class every class of a classification becomes when some of them are merged.
struct ClassMerge {
  // Per class 0 ... count before the merge: its number after (0 stays 0).
  std::vector<std::int32_t> renumber;
  std::int32_t count = 0;  // classes after the merge
  std::int32_t into = 0;   // the merged class's number after the merge
};

// The merge of `selected` (class numbers, in any order, repeats allowed) among `count`
// classes. Throws std::invalid_argument unless `selected` names at least two different
// classes, all of them in 1 ... count.
ClassMerge planMerge(std::int32_t count, std::span<const std::int32_t> selected);

// The class map with every pixel of class c renumbered to merge.renumber[c]. `check` is called
// now and then (about every million pixels) and may throw to stop the work. Throws
// std::invalid_argument when the merge was planned for another count.
Classification mergedClassification(const Classification& classes, const ClassMerge& merge,
                                    const std::function<void()>& check = {});

// The two overlays of a class map with the composite, redrawn for the merged map without the
// bands: per pixel the OR overlay keeps the composite's bits where the class colour is 0 and
// the AND overlay those where it is 1, so together they give the composite back exactly.
// `before` and `after` are the class maps of the overlays given and of those made; every
// raster holds their pixels row by row (else std::invalid_argument). `check` as above.
void mergeOverlays(std::span<const std::int32_t> before, std::span<const std::int32_t> after,
                   const Raster& orBefore, const Raster& andBefore, Raster& orAfter,
                   Raster& andAfter, const std::function<void()>& check = {});

// A name as it is kept and written: valid UTF-8 (each byte of a broken sequence becomes
// U+FFFD), on one line (every control character, line breaks and tabs among them, becomes a
// space), without spaces at either end. Any other text is kept as it is.
std::string cleanClassName(std::string_view text);

// The names of the classes of one classification, 1 ... count. Only names a person gave are
// kept (a full scene has millions of classes and a few names).
class ClassNames {
 public:
  explicit ClassNames(std::int32_t count = 0) : m_count(count) {}

  std::int32_t count() const { return m_count; }
  // Class c's name as given and cleaned, or its default label.
  std::string label(std::int32_t c) const;
  bool named(std::int32_t c) const { return m_names.count(c) != 0; }
  // Names class c (1 ... count, else std::out_of_range) with cleanClassName(text); a name
  // that is empty when cleaned gives the class its default label back.
  void rename(std::int32_t c, std::string_view text);
  // The names after `merge` (planned for count() classes, else std::invalid_argument).
  ClassNames merged(const ClassMerge& merge) const;

 private:
  std::int32_t m_count;
  std::map<std::int32_t, std::string> m_names;
};

}  // namespace vandrel
