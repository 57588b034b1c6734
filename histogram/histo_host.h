#pragma once
// What the histogram window uses of the main window.
#include <QRect>
#include <QString>

class QPushButton;

namespace vandrel {

class HistoHost {
 public:
  virtual ~HistoHost() = default;
  // Appends one line to the activity log.
  virtual void debugview(const QString& msg) = 0;
  // The main window's "Show histogram" button.
  virtual QPushButton* showHistogramButton() = 0;
  // The main window's outer bounds in screen coordinates.
  virtual QRect outerBounds() const = 0;
};

}  // namespace vandrel
