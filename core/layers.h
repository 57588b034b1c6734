#pragma once
// Band layers and their loader.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vandrel {

constexpr int kMaxBands = 7;

// One loaded band.
struct TPrepBMP8 {
  std::string FileName;  // the path after its last '\\', '/' or ':'
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::vector<std::uint8_t> Pixels;     // Width x Height band bytes, rows from the top
  std::array<double, 256> Histogram{};  // intensity-weighted, peak-normalised (max is 1.0)
  long double Peak = 0;                 // largest share before peak normalisation
  long double Total = 0;                // sum of all band values
};

// A layer set, shared by reference: copies refer to the same records, which live until the
// last copy lets go. A default-constructed set is empty.
class LS_layers8 {
 public:
  LS_layers8() = default;
  int size() const { return m_set ? static_cast<int>(m_set->size()) : 0; }
  bool empty() const { return size() == 0; }
  // Resizes the shared records to n entries, all fields zero or empty.
  void setLength(int n);
  TPrepBMP8& operator[](int i) { return (*m_set)[static_cast<std::size_t>(i)]; }
  const TPrepBMP8& operator[](int i) const { return (*m_set)[static_cast<std::size_t>(i)]; }
  bool sameSetAs(const LS_layers8& other) const { return m_set == other.m_set; }
  auto begin() const { return records().begin(); }
  auto end() const { return records().end(); }

 private:
  const std::vector<TPrepBMP8>& records() const;
  std::shared_ptr<std::vector<TPrepBMP8>> m_set;
};

// The current layer set: empty at start-up, replaced only by a completed LoadLayers.
extern LS_layers8 LoadedLayers;
// The band file paths the load command fills just before it calls LoadLayers.
extern std::vector<std::string> BandFiles;

// The file-name part of a path: what follows its last '\\', '/' or ':'.
std::string fileNameOf(const std::string& path);

// Fills the layer's Histogram, Peak and Total from its Pixels, as LoadLayers does for every
// band. Returns false for a black band (every pixel 0, or no pixels).
bool computeHistogram(TPrepBMP8& layer);

// How often each byte value occurs.
using ByteCounts = std::array<std::uint64_t, 256>;

// Counts bytes given in any number of pieces. Four tables of 32-bit counters take turns, so
// that a run of equal bytes does not wait on one counter; they are added into the 64-bit
// totals before any of them can overflow.
class ByteCounter {
 public:
  void add(const std::uint8_t* p, std::size_t n);
  ByteCounts totals();

 private:
  static constexpr std::size_t kFlushAt = std::size_t{1} << 30;
  void flush();
  std::array<std::array<std::uint32_t, 256>, 4> m_tables{};
  std::size_t m_pending = 0;
  ByteCounts m_totals{};
};

// computeHistogram from counts of the layer's Pixels made elsewhere.
bool setHistogram(TPrepBMP8& layer, const ByteCounts& counts);

// Builds a layer set from `paths` into `layers` and, when every band was read, publishes it
// as LoadedLayers. Returns true when LoadedLayers was replaced (all bands read, or no paths);
// false after a refusal (more than seven paths, a black band), which it reports through
// coreUi().messageBox(). A band that cannot be read throws the BMP reader's exception, which
// names the band's path in its detailed() text.
// LoadedLayers is changed only on success.
bool LoadLayers(std::vector<std::string> paths, LS_layers8& layers);

class CoreUi;
// LoadLayers without publishing: reads `paths` into `layers` exactly as LoadLayers does and
// reports through `ui` (its message boxes, its event step before each band, its progress)
// instead of coreUi(). LoadedLayers is never touched, so it may run on any thread whose `ui`
// is safe to call there.
bool readLayers(const std::vector<std::string>& paths, LS_layers8& layers, CoreUi& ui);

}  // namespace vandrel
