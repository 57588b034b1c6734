/*
 * Applies a merge or a rename to every product of one classification. planMerge turns the chosen
 * classes into a ClassMerge, a renumbering table indexed by the old class number.
 * mergedClassification, mergeOverlays, ClassNames::merged and ClassTable::merged then each apply
 * that same ClassMerge to their own data, after requireCount has checked that it was planned for
 * their class count. The per-pixel passes go through overPixels, which cuts the work into chunks,
 * calls the caller's check between chunks and uses two threads for large maps. cleanClassName is
 * the filter every name passes through in rename.
 */
#include "products/class_edits.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

#include "products/class_table.h"
#include "products/classify/two_threads.h"

namespace vandrel {

namespace {

// Pixels per chunk of overPixels; the check runs once per chunk, and maps under two chunks stay on
// one thread.
constexpr std::size_t kCheckEvery = std::size_t{1} << 20;

void requireCount(const ClassMerge& merge, std::int32_t count) {
  // renumber holds one entry per class 0 ... count, so a merge planned for another count is
  // refused before anything is indexed with it.
  if (merge.renumber.size() != static_cast<std::size_t>(count) + 1)
    throw std::invalid_argument("The merge was planned for another classification.");
}

// Runs work(begin, end) over 0 ... n, on two threads when n is large; `check` only on this
// thread, the other stopping as soon as this one has thrown.
template <class Work>
void overPixels(std::size_t n, const std::function<void()>& check, Work work) {
  // The checked half sets this when check throws; the other half reads it before each chunk, so it
  // stops within one chunk of work.
  std::atomic<bool> stop{false};
  const auto part = [&](std::size_t begin, std::size_t end, bool checked) {
    for (std::size_t first = begin; first < end; first += kCheckEvery) {
      if (checked && check) {
        try {
          check();
        } catch (...) {
          stop = true;
          throw;
        }
      }
      if (stop) return;
      work(first, std::min(end, first + kCheckEvery));
    }
  };
  // Below 2,097,152 pixels the whole range runs here, with checks.
  if (n < 2 * kCheckEvery) {
    part(0, n, true);
    return;
  }
  // Worker 0 takes the first half and every check; worker 1 takes the second half unchecked and
  // only watches `stop`.
  detail::onTwoThreads([&](int worker) {
    if (worker == 0)
      part(0, n / 2, true);
    else
      part(n / 2, n, false);
  });
}

}  // namespace

ClassMerge planMerge(std::int32_t count, std::span<const std::int32_t> selected) {
  if (count < 0) throw std::invalid_argument("A class count is never negative.");
  std::vector<bool> merged(static_cast<std::size_t>(count) + 1, false);
  std::int32_t lowest = count + 1, distinct = 0;
  for (const std::int32_t c : selected) {
    if (c < 1 || c > count) throw std::invalid_argument("A class to merge does not exist.");
    // distinct counts each class once, so {3, 3} is still a single class and is refused below.
    if (!merged[static_cast<std::size_t>(c)]) ++distinct;
    merged[static_cast<std::size_t>(c)] = true;
    lowest = std::min(lowest, c);
  }
  if (distinct < 2) throw std::invalid_argument("A merge needs two classes or more.");

  ClassMerge merge;
  merge.renumber.assign(static_cast<std::size_t>(count) + 1, 0);
  std::int32_t next = 0;
  // Example: count 5 and selected {4, 2} give lowest 2; classes 1, 2, 3 and 5 get 1, 2, 3 and 4,
  // and class 4 is skipped here.
  for (std::int32_t c = 1; c <= count; ++c) {
    if (merged[static_cast<std::size_t>(c)] && c != lowest) continue;
    merge.renumber[static_cast<std::size_t>(c)] = ++next;
  }
  merge.into = merge.renumber[static_cast<std::size_t>(lowest)];
  // Merged classes above the lowest now share its number (class 4 gets 2 in the example), giving
  // renumber = [0, 1, 2, 3, 2, 4] and count 4.
  for (std::int32_t c = lowest + 1; c <= count; ++c)
    if (merged[static_cast<std::size_t>(c)]) merge.renumber[static_cast<std::size_t>(c)] = merge.into;
  merge.count = next;
  return merge;
}

Classification mergedClassification(const Classification& classes, const ClassMerge& merge,
                                    const std::function<void()>& check) {
  requireCount(merge, classes.count);
  Classification out;
  out.count = merge.count;
  const std::size_t n = classes.ClassMap.size();
  out.ClassMap = BigVector<std::int32_t>(n);
  const std::int32_t* from = classes.ClassMap.data();
  std::int32_t* to = out.ClassMap.data();
  const std::int32_t* renumber = merge.renumber.data();
  // Comparing as unsigned also sends negative class numbers, which become huge, to 0.
  const auto last = static_cast<std::uint32_t>(classes.count);
  overPixels(n, check, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      // A number past the classes (never made by a classification) becomes 0 rather than
      // a read past the table.
      const auto c = static_cast<std::uint32_t>(from[k]);
      to[k] = c <= last ? renumber[c] : 0;
    }
  });
  return out;
}

void mergeOverlays(std::span<const std::int32_t> before, std::span<const std::int32_t> after,
                   const Raster& orBefore, const Raster& andBefore, Raster& orAfter,
                   Raster& andAfter, const std::function<void()>& check) {
  const std::size_t n = before.size();
  // All four overlays must hold n pixels and share orBefore's pixel format, because they are
  // indexed together by k.
  for (const Raster* r : {&orBefore, &andBefore, static_cast<const Raster*>(&orAfter), static_cast<const Raster*>(&andAfter)})
    if (static_cast<std::size_t>(r->width()) * static_cast<std::size_t>(r->height()) != n ||
        r->format() != orBefore.format())
      throw std::invalid_argument("The overlays and the class map differ in size.");
  if (after.size() != n) throw std::invalid_argument("The class maps differ in size.");
  const std::uint32_t* orIn = orBefore.data();
  const std::uint32_t* andIn = andBefore.data();
  std::uint32_t* orOut = orAfter.data();
  std::uint32_t* andOut = andAfter.data();
  overPixels(n, check, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      // The composite's bits come back from the old overlays: from AND where the old class colour
      // has a 1, from OR where it has a 0.
      const auto was = static_cast<std::uint32_t>(classColor(before[k]));
      const std::uint32_t rgb = ((andIn[k] & was) | (orIn[k] & ~was)) & clWhite;
      const auto now = static_cast<std::uint32_t>(classColor(after[k]));
      // The new overlays apply the same split with the new class colour; clWhite limits both to
      // the bits it has set.
      orOut[k] = (now | rgb) & clWhite;
      andOut[k] = now & rgb;
    }
  });
}

std::string cleanClassName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    std::size_t len = 0;
    std::uint32_t cp = 0;
    // C0, C1 and F5 ... FF can never start a sequence, so they leave len at 0 and are replaced; a
    // C2 lead already rules out overlong two-byte forms.
    if (b < 0x80) {
      len = 1;
      cp = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07u;
    }
    // A sequence cut off by the end of the text is invalid too.
    bool valid = len > 0 && i + len <= n;
    for (std::size_t k = 1; valid && k < len; ++k) {
      // Every byte after the first must have the form 10xxxxxx.
      if ((p[i + k] & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (p[i + k] & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 either.
    if (valid && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                  (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      valid = false;
    // Only the lead byte is consumed, so each stray continuation byte after it gets its own
    // U+FFFD; a lone "\xC3" at the end gives one.
    if (!valid) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // C0 controls, DEL, the C1 range and the line and paragraph separators become spaces, so the
    // trim below also strips them.
    const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
    if (control)
      out += ' ';
    else
      out.append(text.data() + i, len);
    i += len;
  }
  const std::size_t first = out.find_first_not_of(' ');
  // Text that is all spaces or controls cleans to empty.
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::string ClassNames::label(std::int32_t c) const {
  const auto it = m_names.find(c);
  return it != m_names.end() ? it->second : defaultClassName(c);
}

// An empty cleaned name erases the entry, and label then falls back to defaultClassName.
void ClassNames::rename(std::int32_t c, std::string_view text) {
  if (c < 1 || c > m_count) throw std::out_of_range("No such class to name.");
  std::string name = cleanClassName(text);
  if (name.empty())
    m_names.erase(c);
  else
    m_names[c] = std::move(name);
}

ClassNames ClassNames::merged(const ClassMerge& merge) const {
  requireCount(merge, m_count);
  // The new names are keyed by the classes' numbers after the merge.
  ClassNames out(merge.count);
  // In class order the first name to land on a number stays: the merged class keeps the
  // name of the class whose number it takes, or else the first name among the others.
  for (const auto& [c, name] : m_names)
    out.m_names.emplace(merge.renumber[static_cast<std::size_t>(c)], name);
  return out;
}

// The merged table: every class not merged keeps its row, renumbered; the merged class gets
// its pixel count in its row and its exact sums and level ranges beside the rows.
ClassTable ClassTable::merged(const ClassMerge& merge) const {
  requireCount(merge, m_count);
  ClassTable t;
  t.m_count = merge.count;
  t.m_names = m_names;
  t.m_bands = m_bands;
  t.m_valid = m_valid;
  t.m_pixelArea = m_pixelArea;
  t.m_stride = m_stride;
  std::copy(std::begin(m_summed), std::end(m_summed), std::begin(t.m_summed));
  std::copy(std::begin(m_bias), std::end(m_bias), std::begin(t.m_bias));
  const std::size_t rows = static_cast<std::size_t>(t.m_count) + 1;
  const auto stride = static_cast<std::size_t>(m_stride);
  t.m_rows.assign(rows * stride, 0);
  // m_levels exists only for tables built without ranges (stride other than 16), so a merged table
  // keeps that shape.
  if (!m_levels.empty()) t.m_levels.assign(rows, 0);

  const int nb = bands();
  MergedClass group;
  group.cls = merge.into;
  group.lo.fill(255);
  std::uint64_t groupPixels = 0;
  for (std::int32_t c = 1; c <= m_count; ++c) {
    const std::int32_t to = merge.renumber[static_cast<std::size_t>(c)];
    // A class outside the group keeps its row word for word under its new number, along with any
    // exact entry from an earlier merge.
    if (to != merge.into) {
      std::copy_n(&m_rows[row(c)], stride, &t.m_rows[t.row(to)]);
      if (!m_levels.empty()) t.m_levels[static_cast<std::size_t>(to)] = m_levels[static_cast<std::size_t>(c)];
      if (const MergedClass* earlier = m_merged.empty() ? nullptr : mergedClass(c)) {
        t.m_merged.push_back(*earlier);
        t.m_merged.back().cls = to;
      }
      continue;
    }
    const std::uint32_t count = pixels(c);
    groupPixels += count;
    const MergedClass* earlier = m_merged.empty() ? nullptr : mergedClass(c);
    for (int j = 0; j < nb; ++j) {
      const auto b = static_cast<std::size_t>(j);
      // Exact sums from an earlier merge come first; an unsummed band means the class has a single
      // level, so that level times the count is its sum.
      group.sums[b] += earlier       ? earlier->sums[b]
                       : m_summed[j] ? sum(c, j)
                                     : static_cast<std::int64_t>(levelMin(c, j)) * count;
      group.lo[b] = std::min(group.lo[b], levelMin(c, j));
      group.hi[b] = std::max(group.hi[b], levelMax(c, j));
    }
  }
  // Only the pixel count goes into the merged class's row; mean and levelMin read its sums and
  // ranges from m_merged instead.
  t.m_rows[t.row(merge.into) + static_cast<std::size_t>(t.pixelWord())] =
      static_cast<std::uint32_t>(groupPixels);
  t.m_merged.push_back(group);
  // mergedClass looks classes up with lower_bound, so m_merged must stay sorted by class.
  std::sort(t.m_merged.begin(), t.m_merged.end(),
            [](const MergedClass& a, const MergedClass& b) { return a.cls < b.cls; });
  // The spills of the classes kept, renumbered (still in class order: the numbering keeps the
  // order of every class but those merged).
  for (const auto& spill : m_spills) {
    // Spills of merged classes are dropped because sum() has already added them into group.sums.
    const std::int32_t to = merge.renumber[static_cast<std::size_t>(spill.first)];
    if (to != merge.into) t.m_spills.emplace_back(to, spill.second);
  }
  return t;
}

}  // namespace vandrel
