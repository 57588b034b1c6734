// Fuzzes the settings store's value-file parser and the band list's comma text: whatever a
// store file holds, what is read must be written back to the same bytes or the same list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mainwin/comma_text.h"
#include "platform/value_file.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "store_fuzz: %s\n", what);
  std::abort();
}

// A list read back from its comma text: all of it, except that an empty last entry of a
// longer list is lost.
void checkReadsBack(const std::vector<std::string>& entries) {
  std::vector<std::string> expected = entries;
  if (expected.size() > 1 && expected.back().empty()) expected.pop_back();
  if (vandrel::fromCommaText(vandrel::commaText(entries)) != expected)
    finding("a list does not read back from its comma text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vandrel;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The input as a value file.
  if (const auto value = platform::store::parseValueFile(input)) {
    const std::string bytes = platform::store::valueFileBytes(value->type, value->data);
    if (platform::store::parseValueFile(bytes) != value)
      finding("a value does not read back from its file");
  }

  // The input as a stored band list: what is read is written and read again unchanged.
  const std::vector<std::string> read = fromCommaText(input);
  for (const std::string& entry : read)
    if (entry.find('\0') != std::string::npos) finding("an entry holds a zero byte");
  checkReadsBack(read);

  // The input as a list of entries (split at zero bytes), written and read back.
  std::vector<std::string> entries;
  std::size_t at = 0;
  for (std::size_t zero; (zero = input.find('\0', at)) != std::string_view::npos; at = zero + 1)
    entries.emplace_back(input.substr(at, zero - at));
  if (!input.empty()) entries.emplace_back(input.substr(at));
  checkReadsBack(entries);
  return 0;
}
