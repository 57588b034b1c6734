// The analysis commands: loading the band list, the histogram window, the composite and the
// classification with its class images, all through the pipeline of the products.
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <algorithm>

#include "core/layers.h"
#include "histogram/histowindow.h"
#include "mainwin/form1.h"
#include "mainwin/form1_parts.h"
#include "mainwin/rgbchoice.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "products/pipeline.h"
#include "products/products.h"
#include "viewer/image_view.h"

namespace vandrel {

using detail::toLocal;
using viewer::fitContent;

namespace {

// Ends the progress display on every path out of a long command.
struct ProgressEnd {
  ~ProgressEnd() { platform::reportProgress({}, 0, 0); }
};

}  // namespace

void TForm1::showProgress(const QString& what, qint64 done, qint64 total) {
  if (total <= 0) {
    ProgressBar1->hide();
    return;
  }
  ProgressBar1->setFormat(what + QStringLiteral(" %p%"));
  ProgressBar1->setValue(static_cast<int>(std::clamp<qint64>(done * 1000 / total, 0, 1000)));
  ProgressBar1->show();
  // Painted at once: the long steps report between events, not from an event loop.
  ProgressBar1->repaint();
}

// What the pipeline reports, shown in this window.
class TForm1::Host final : public PipelineHost {
 public:
  explicit Host(TForm1& form) : m_form(form) {}
  void debugview(const std::string& message) override {
    m_form.debugview(QString::fromStdString(message));
  }
  void progress(PipelineStep step, std::int64_t done, std::int64_t total) override {
    QString what;
    switch (step) {
      case PipelineStep::Loading:
        what = QStringLiteral("Loading");
        break;
      case PipelineStep::Classifying:
        what = QStringLiteral("Classifying");
        break;
      case PipelineStep::Drawing:
        what = QStringLiteral("Drawing the results");
        break;
    }
    m_form.showProgress(what, done, total);
  }
  void processPendingEvents() override { platform::processPendingEvents(); }

 private:
  TForm1& m_form;
};

// The class map and its overlays, in one column on the "Results" page.
class TForm1::ClassImages final : public ClassImageWriter {
 public:
  ClassImages(TForm1& form, int run) : m_form(form), m_run(run) {}
  Canvas target(ClassImage image, int width, int height) override {
    TForm1& f = m_form;
    switch (image) {
      case ClassImage::ClassMap: {
        f.Image1->place(f.Image1->controlRect().x(), f.Image1->controlRect().y(), width, height);
        Canvas canvas = f.Image1->newRaster(width, height).canvas();
        canvas.brush().color = clBlack;
        canvas.FillRect(0, 0, width, height);
        return canvas;
      }
      case ClassImage::OrOverlay:
        f.Image2->place(f.Image2->controlRect().x(),
                        f.Image1->controlRect().y() + f.Image1->controlRect().height() + 10, width,
                        height);
        return f.Image2->newRaster(width, height).canvas();
      case ClassImage::AndOverlay:
        break;
    }
    f.Image3->place(f.Image3->controlRect().x(),
                    f.Image2->controlRect().y() + f.Image2->controlRect().height() + 10, width,
                    height);
    return f.Image3->newRaster(width, height).canvas();
  }
  void written(ClassImage image) override {
    switch (image) {
      case ClassImage::ClassMap:
        m_form.Image1->changed();
        fitContent(m_form.ScrollBox1);
        break;
      case ClassImage::OrOverlay:
        m_form.Image2->changed();
        break;
      case ClassImage::AndOverlay:
        m_form.Image3->changed();
        fitContent(m_form.ScrollBox1);
        break;
    }
  }
  // A classification run from the events let through has drawn its own class map; this one
  // finishes last, so its three images are put back together.
  bool classMapReplaced() override { return m_run != m_form.m_classifications; }

 private:
  TForm1& m_form;
  int m_run;
};

void TForm1::Button3Click() {
  const QStringList list = bandList();
  BandFiles = detail::bandPaths(*ListBox2);
  Host host(*this);
  std::optional<LS_layers8> layers;
  {
    ProgressEnd progressEnd;
    layers = Pipeline(host, [this](const std::vector<std::string>& paths, LS_layers8& set) {
               return loadBands(paths, set);
             }).load(BandFiles);
  }
  if (!layers) return;
  m_loadedList = list;
  Button5->setEnabled(true);
  Button4->setEnabled(true);
  Button1->setEnabled(true);
  if (Histowindow) Histowindow->layersReplaced();
}

void TForm1::Button1Click() {
  Button1->setEnabled(false);
  if (Histowindow) {
    Histowindow->show();
    Histowindow->raise();
    Histowindow->activateWindow();
  }
}

QStringList TForm1::sceneLayerNames() const {
  QStringList names;
  if (!m_sceneDetails.empty() && bandList() == m_loadedList)
    for (const TPrepBMP8& layer : LoadedLayers) names << QString::fromStdString(layer.FileName);
  return names;
}

std::optional<QString> TForm1::bandListRefusal(const QStringList& loadedList) const {
  if (bandList() == loadedList) return std::nullopt;
  return QStringLiteral(
      "The band list has changed since the bitmaps were loaded. Load the given bitmaps again.");
}

bool TForm1::combine(const LS_layers8& layers, const QStringList& loadedList, BandChoice& choice) {
  {
    TRGBch dialog(
        this, [this] { return bandList(); }, [this] { return sceneLayerNames(); });
    platform::dialogs().execDialog(dialog);
    choice = {dialog.ComboBox1->currentIndex(), dialog.ComboBox2->currentIndex(),
              dialog.ComboBox3->currentIndex()};
  }
  RedBand = choice.red;
  GreenBand = choice.green;
  BlueBand = choice.blue;

  if (!layers.empty()) {
    if (auto why = bandListRefusal(loadedList)) {
      debugview(QStringLiteral("Error: ") + *why);
      return false;
    }
  }
  Host host(*this);
  const bool drawn = Pipeline(host).composite(layers, choice, [this](int width, int height) {
    Image4->place(Image4->controlRect().x(), Image4->controlRect().y(), width, height);
    return Image4->newRaster(width, height).canvas();
  });
  if (!drawn) return false;
  Image4->show();
  Image4->changed();
  applyEnhancement();
  fitContent(ScrollBox2);
  return true;
}

void TForm1::Button4Click() {
  // The command works on the set and band list of the last load as they are now; a load
  // started meanwhile replaces LoadedLayers without touching this copy.
  const LS_layers8 layers = LoadedLayers;
  BandChoice choice;
  combine(layers, m_loadedList, choice);
}

void TForm1::Button5Click() {
  if (platform::dialogs().confirm(
          QStringLiteral("The following computation will take pretty long. Proceed?\r\n(Note: "
                         "Best is to give the \"natural\" RGB combination in the following "
                         "dialog!)")) == platform::Answer::No)
    return;
  // Own references to the layer set and the band choice: commands run from the event
  // processing below may load other bands or choose other ones without changing what this
  // classification reads.
  const LS_layers8 layers = LoadedLayers;
  const QStringList loadedList = m_loadedList;
  BandChoice choice;
  if (!combine(layers, loadedList, choice)) return;

  Host host(*this);
  Pipeline pipeline(host);
  ProgressEnd progressEnd;
  const std::optional<Classification> classes = pipeline.classify(layers, choice);
  if (!classes) return;
  ClassImages images(*this, ++m_classifications);
  pipeline.drawClassImages(*classes, layers, choice, images);
  pipeline.classificationFinished(*classes);
  PageControl1->setCurrentWidget(TabSheet1);
}

}  // namespace vandrel
