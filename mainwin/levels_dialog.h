#pragma once
// "Levels...": how the bands of a scene deeper than 8 bits become levels at the next load
// (the percentile stretch or a raw range given outright) and whether QA-flagged pixels of a
// Landsat product count as fill. BMP bands are not affected.
#include <QDialog>
#include <string>

#include "products/levels.h"

class QCheckBox;
class QDoubleSpinBox;
class QPushButton;

namespace vandrel {

// The options as the settings store keeps them: "stretch=P;range=LO,HI;qa=0|1" (the range
// part empty when percentiles are used).
std::string levelOptionsText(const LevelOptions& options);
// The options a stored text gives. A part that is missing, damaged or out of bounds keeps its
// default (percentile 1, no range, no QA mask); nothing is refused.
LevelOptions parseLevelOptions(const std::string& text);

class TLevelsDialog : public QDialog {
  Q_OBJECT
 public:
  TLevelsDialog(QWidget* parent, const LevelOptions& options);
  // The options shown; the range only when "Fixed raw range" is ticked.
  LevelOptions options() const;

  QCheckBox* QaMask;        // "Treat QA-flagged fill, cloud, shadow and snow as fill"
  QDoubleSpinBox* Stretch;  // percentile P: levels 1..255 span the P-th to (100-P)-th
  QCheckBox* FixedRange;    // "Fixed raw range"
  QDoubleSpinBox* RangeLo;  // raw value of level 1
  QDoubleSpinBox* RangeHi;  // raw value of level 255
  QPushButton* OkButton;    // disabled while the fixed range is empty
  QPushButton* CancelButton;

 private:
  void updateStates();
};

}  // namespace vandrel
