// The enhancement chooser beside the composite: a contrast stretch for viewing only, so the
// composite's raster, and the file saved from it, stay the plain composite.
#include <QComboBox>

#include "mainwin/form1.h"
#include "mainwin/form1_parts.h"
#include "products/enhance.h"
#include "viewer/image_view.h"

namespace vandrel {

namespace {

const QString kEnhanceValue = QStringLiteral("Vandrel.Enhance");

}  // namespace

void TForm1::loadEnhancement() {
  // A missing or unreadable value is the plain composite; nothing to report.
  const QString text = QString::fromLatin1(detail::storedText(kEnhanceValue).value_or("none"));
  const int index = EnhanceBox->findData(text);
  EnhanceBox->setCurrentIndex(index >= 0 ? index : 0);
}

void TForm1::saveEnhancement() {
  // Remembered for the next start when the store lets it be written; the choice holds
  // for this run either way.
  detail::storeText(kEnhanceValue, EnhanceBox->currentData().toString().toLatin1());
}

void TForm1::chooseEnhancement(int index) {
  if (index < 0 || index == EnhanceBox->currentIndex()) return;
  EnhanceBox->setCurrentIndex(index);
  saveEnhancement();
  applyEnhancement();
}

void TForm1::applyEnhancement() {
  const Raster* composite = Image4->picture().picture();
  const auto enhancement = parseEnhancement(EnhanceBox->currentData().toString().toStdString());
  if (!composite || composite->empty() || !enhancement || enhancement->mode == EnhanceMode::None) {
    Image4->setDisplayLookups(std::nullopt);
    return;
  }
  viewer::ImageView::ChannelLookups lookups{};
  for (std::size_t c = 0; c < 3; ++c)
    lookups[c] = enhancementLookup(m_compositeCounts[c], *enhancement);
  Image4->setDisplayLookups(lookups);
}

}  // namespace vandrel
