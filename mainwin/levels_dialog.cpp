/*
 * Converts level options to and from a text of "key=value" parts joined by ';' for the settings
 * store, and builds a dialog that edits them. Parsing starts from LevelOptions' defaults and
 * overwrites a field only when its value parses and is in range, so a malformed or unknown part
 * keeps the default. The dialog is filled from the given options, and options() reads its widgets
 * back. updateStates makes the stretch and the fixed range exclusive, and keeps OK disabled while
 * a fixed range is empty or reversed.
 */
#include "mainwin/levels_dialog.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>
#include <optional>
#include <sstream>

namespace vandrel {
namespace {

constexpr double kMaxRaw = 65535;

// Writes up to 10 significant digits, so 2.5 gives "2.5" and 65535 gives "65535".
std::string number(double v) {
  std::ostringstream out;
  out.precision(10);
  out << v;
  return out.str();
}

// The whole text must be one finite number. "12x", an empty text, a leading space and "inf" all
// give nullopt.
std::optional<double> parseNumber(std::string_view text) {
  double v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

}  // namespace

// For example, stretch 2 with no range and QA masking on gives "stretch=2;range=;qa=1". The empty
// range has no comma, so parsing it leaves the range unset.
std::string levelOptionsText(const LevelOptions& options) {
  std::string text = "stretch=" + number(options.stretchPercent) + ";range=";
  if (options.range) text += number(options.range->first) + "," + number(options.range->second);
  return text + ";qa=" + (options.qaMask ? "1" : "0");
}

// A later duplicate key overrides an earlier one. A stretch must be at least 0 and below 50, and a
// range needs lo < hi, so "range=10,5" is ignored.
LevelOptions parseLevelOptions(const std::string& text) {
  LevelOptions options;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    const std::string_view part = rest.substr(0, end);
    // When no ';' is left, the rest becomes empty and the loop ends after this part.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = part.substr(0, eq), value = part.substr(eq + 1);
    if (key == "stretch") {
      if (const auto p = parseNumber(value); p && *p >= 0 && *p < 50) options.stretchPercent = *p;
    } else if (key == "range") {
      const std::size_t comma = value.find(',');
      if (comma == std::string_view::npos) continue;
      const auto lo = parseNumber(value.substr(0, comma)),
                 hi = parseNumber(value.substr(comma + 1));
      if (lo && hi && *lo < *hi) options.range = std::make_pair(*lo, *hi);
    } else if (key == "qa") {
      if (value == "0" || value == "1") options.qaMask = value == "1";
    }
  }
  return options;
}

TLevelsDialog::TLevelsDialog(QWidget* parent, const LevelOptions& options) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Levels"));
  auto* intro = new QLabel(
      QStringLiteral("How bands deeper than 8 bits become levels 1..255 at the next load."), this);
  intro->setWordWrap(true);
  Stretch = new QDoubleSpinBox(this);
  Stretch->setRange(0, 49.9);
  Stretch->setDecimals(1);
  Stretch->setSingleStep(0.5);
  Stretch->setSuffix(QStringLiteral(" %"));
  Stretch->setValue(options.stretchPercent);
  FixedRange = new QCheckBox(QStringLiteral("Fixed raw range"), this);
  FixedRange->setChecked(options.range.has_value());
  RangeLo = new QDoubleSpinBox(this);
  RangeHi = new QDoubleSpinBox(this);
  for (QDoubleSpinBox* box : {RangeLo, RangeHi}) {
    box->setRange(-32768, kMaxRaw);
    box->setDecimals(0);
  }
  // Without a stored range the boxes show the full span 0..65535, ready if the user checks Fixed
  // raw range.
  RangeLo->setValue(options.range ? options.range->first : 0);
  RangeHi->setValue(options.range ? options.range->second : kMaxRaw);
  QaMask =
      new QCheckBox(QStringLiteral("Treat QA-flagged fill, cloud, shadow and snow as fill"), this);
  QaMask->setChecked(options.qaMask);
  OkButton = new QPushButton(QStringLiteral("&OK"), this);
  OkButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);

  auto* range = new QHBoxLayout;
  range->addWidget(RangeLo);
  range->addWidget(new QLabel(QStringLiteral(".."), this));
  range->addWidget(RangeHi);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Percentile clipped at each end:"), Stretch);
  form->addRow(FixedRange, range);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addLayout(form);
  layout->addWidget(QaMask);
  layout->addLayout(buttons);

  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(FixedRange, &QCheckBox::toggled, this, &TLevelsDialog::updateStates);
  for (QDoubleSpinBox* box : {RangeLo, RangeHi})
    connect(box, &QDoubleSpinBox::valueChanged, this, &TLevelsDialog::updateStates);
  updateStates();
}

LevelOptions TLevelsDialog::options() const {
  LevelOptions options;
  options.stretchPercent = Stretch->value();
  // The range is kept only while the box is checked. The stretch is kept either way, though the
  // dialog disables it then.
  if (FixedRange->isChecked()) options.range = std::make_pair(RangeLo->value(), RangeHi->value());
  options.qaMask = QaMask->isChecked();
  return options;
}

void TLevelsDialog::updateStates() {
  const bool fixed = FixedRange->isChecked();
  Stretch->setEnabled(!fixed);
  RangeLo->setEnabled(fixed);
  RangeHi->setEnabled(fixed);
  // OK is enabled unless a fixed range has lo >= hi. For example, 100..100 disables it and
  // 100..101 enables it.
  OkButton->setEnabled(!fixed || RangeLo->value() < RangeHi->value());
}

}  // namespace vandrel
