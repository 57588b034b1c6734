// The analysis commands: loading the band list, the histogram window, the composite and the
// classification with its class images, all through the pipeline of the products.
#include <QComboBox>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/core_ui.h"
#include "core/layers.h"
#include "histogram/histowindow.h"
#include "jobs/job.h"
#include "mainwin/form1.h"
#include "mainwin/form1_parts.h"
#include "mainwin/rgbchoice.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/ui_probe.h"
#include "platform/worker_run.h"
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

// A step run on a worker reports here: every call reaches `gui` on the interface thread, in
// the order made. Progress waits until it is shown, so the bar keeps up with the work and a
// Cancel pressed meanwhile stops it at the next check.
class TForm1::WorkerHost final : public PipelineHost {
 public:
  WorkerHost(TForm1& form, Host& gui, platform::WorkerRun& run, const jobs::CancelToken& token)
      : m_form(form), m_gui(gui), m_run(run), m_token(token) {}
  void debugview(const std::string& message) override {
    Host& gui = m_gui;
    m_run.post([&gui, message] { gui.debugview(message); });
  }
  void progress(PipelineStep step, std::int64_t done, std::int64_t total) override {
    Host& gui = m_gui;
    m_run.call([&gui, step, done, total] { gui.progress(step, done, total); });
  }
  void processPendingEvents() override {
    TForm1& form = m_form;
    m_run.call([&form] { form.letNestedCommandsRun(); });
  }
  void checkCancelled() override { m_token.check(); }

 private:
  TForm1& m_form;
  Host& m_gui;
  platform::WorkerRun& m_run;
  jobs::CancelToken m_token;
};

// The band loader's user interface on a worker: its boxes and progress go to the interface
// thread's own. Its event step before each band lets the pending events through before the
// band is read, as it always has (from the first one on, the window also handles its events
// while the band is read), and is where a Cancel stops the load.
class TForm1::WorkerUi final : public CoreUi {
 public:
  WorkerUi(platform::WorkerRun& run, const jobs::CancelToken& token) : m_run(run), m_token(token) {}
  void messageBox(const std::string& text, const std::string& caption) override {
    m_run.call([text, caption] { coreUi().messageBox(text, caption); });
  }
  void processPendingEvents() override {
    m_run.eventsMayFlow();
    m_run.call([] { platform::processPendingEvents(); });
    m_token.check();
  }
  void bandProgress(int index, int count, const std::string& path) override {
    m_run.call([index, count, path] { coreUi().bandProgress(index, count, path); });
  }
  // A scene layer's progress, "Loading <name>" on the bar.
  void layerProgress(const std::string& name, std::int64_t done, std::int64_t total) {
    const QString what = QStringLiteral("Loading ") + QString::fromStdString(name);
    m_run.call([what, done, total] { platform::reportProgress(what, done, total); });
  }

 private:
  platform::WorkerRun& m_run;
  jobs::CancelToken m_token;
};

// The class map and its overlays, drawn off the window on the worker and put in their column
// on the "Results" page together, once all three are done.
class TForm1::ClassImages final : public ClassImageWriter {
 public:
  // `check` is called while an image's memory is found, and may throw (a Cancel) to leave it.
  void setCheck(std::function<void()> check) { m_check = std::move(check); }

  Canvas target(ClassImage image, int width, int height) override {
    Raster& raster = m_rasters[static_cast<int>(image)];
    raster = Raster();
    raster = made(width, height, image == ClassImage::ClassMap ? clBlack : clWhite);
    return raster.canvas();
  }
  void written(ClassImage) override {}

  // One under another at the left of the page, 10 pixels apart.
  void show(TForm1& f) {
    int top = f.Image1->controlRect().y();
    viewer::ImageView* views[] = {f.Image1, f.Image2, f.Image3};
    for (int i = 0; i < 3; ++i) {
      Raster& raster = m_rasters[i];
      const int width = raster.width(), height = raster.height();
      views[i]->place(views[i]->controlRect().x(), top, width, height);
      views[i]->setRaster(std::move(raster));
      views[i]->changed();
      top += height + 10;
    }
    fitContent(f.ScrollBox1);
  }

 private:
  // A fresh image of a full scene is hundreds of megabytes, whose pages the system can take
  // a good part of a second to find: it is made on a thread of its own while this one asks
  // `m_check` every few milliseconds. When that throws, the image is left to its thread,
  // which lets it go once made.
  Raster made(int width, int height, TColor fill) const {
    if (!m_check) return Raster(width, height, fill);
    struct Making {
      std::mutex mutex;
      std::condition_variable ready;
      bool done = false;
      Raster raster;
      std::exception_ptr error;
    };
    auto making = std::make_shared<Making>();
    try {
      std::thread([making, width, height, fill] {
        Raster raster;
        std::exception_ptr error;
        try {
          raster = Raster(width, height, fill);
        } catch (...) {
          error = std::current_exception();
        }
        const std::lock_guard lock(making->mutex);
        making->raster = std::move(raster);
        making->error = error;
        making->done = true;
        making->ready.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      return Raster(width, height, fill);
    }
    for (;;) {
      {
        std::unique_lock lock(making->mutex);
        if (making->ready.wait_for(lock, std::chrono::milliseconds(20), [&] { return making->done; })) {
          if (making->error) std::rethrow_exception(making->error);
          return std::move(making->raster);
        }
      }
      m_check();
    }
  }

  std::function<void()> m_check;
  Raster m_rasters[3];
};

PipelineHost& TForm1::pipelineHost(WorkerHost& host) { return host; }

void TForm1::setRunning(platform::WorkerRun* run) {
  m_running = run;
  CancelButton->setVisible(run && run->letsEventsThrough());
}

bool TForm1::refusedWhileBusy() {
  if (!m_running) return false;
  debugview(QStringLiteral(
      "Error: Another command is still running. Wait for it to finish or cancel it."));
  return true;
}

void TForm1::CancelButtonClick() {
  if (m_running) m_running->cancel();
}

void TForm1::letNestedCommandsRun() {
  platform::WorkerRun* const running = m_running;
  setRunning(nullptr);
  struct Restore {
    TForm1& form;
    platform::WorkerRun* running;
    ~Restore() { form.setRunning(running); }
  } restore{*this, running};
  platform::processPendingEvents();
}

bool TForm1::runOnWorker(const Work& work, bool eventsFromStart, const QString& cancelledLine) {
  // A window that is not shown has nothing to repaint and no Cancel button to offer: its
  // commands wait for their work and let no other event through, as they always have.
  platform::WorkerRun run(isVisible());
  Host gui(*this);
  platform::WorkerRun* const outer = m_running;
  setRunning(&run);
  struct Restore {
    TForm1& form;
    platform::WorkerRun* outer;
    ~Restore() { form.setRunning(outer); }
  } restore{*this, outer};
  const jobs::JobState end = run.run([&](const jobs::CancelToken& token) {
    if (eventsFromStart) run.eventsMayFlow();
    WorkerHost host(*this, gui, run, token);
    WorkerUi ui(run, token);
    work(host, ui);
  });
  if (end == jobs::JobState::Done) {
    // A Cancel that reached the work after its last check is said to have missed it.
    if (run.cancelRequested())
      debugview(QStringLiteral("Cancel came too late: the command had already finished."));
    return true;
  }
  debugview(cancelledLine);
  return false;
}

void TForm1::Button3Click() {
  if (refusedWhileBusy()) return;
  const QStringList list = bandList();
  BandFiles = detail::bandPaths(*ListBox2);
  const std::vector<std::string> paths = BandFiles;
  std::optional<LS_layers8> layers;
  {
    ProgressEnd progressEnd;
    std::vector<SceneLayer> details;
    const bool finished = runOnWorker(
        [&](WorkerHost& host, WorkerUi& ui) {
          const BandLoader loader = [&](const std::vector<std::string>& p, LS_layers8& l) {
            const LoadShown shown = [&ui](const std::string& name, std::int64_t done,
                                          std::int64_t total) {
              ui.layerProgress(name, done, total);
            };
            return loadBands(p, l, host, ui, shown, details);
          };
          layers = Pipeline(host, loader).load(paths);
        },
        false, QStringLiteral("Error: Loading cancelled. The bands loaded before are kept."));
    if (!finished) return;
    if (layers)
      m_sceneDetails = std::make_shared<const std::vector<SceneLayer>>(std::move(details));
  }
  if (!layers) return;
  LoadedLayers = *layers;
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
  if (!m_sceneDetails->empty() && bandList() == m_loadedList)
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
    dialog.offerEnhancement(*EnhanceBox);
    platform::dialogs().execDialog(dialog);
    choice = {dialog.ComboBox1->currentIndex(), dialog.ComboBox2->currentIndex(),
              dialog.ComboBox3->currentIndex()};
    chooseEnhancement(dialog.ComboBox4->currentIndex());
  }
  platform::noteUiMark(QStringLiteral("band-choice-closed"));
  RedBand = choice.red;
  GreenBand = choice.green;
  BlueBand = choice.blue;

  if (!layers.empty()) {
    if (auto why = bandListRefusal(loadedList)) {
      debugview(QStringLiteral("Error: ") + *why);
      return false;
    }
  }
  Raster composite;
  std::array<LevelCounts, 3> counts{};
  bool drawn = false;
  {
    ProgressEnd progressEnd;
    const bool finished = runOnWorker(
        [&](WorkerHost& host, WorkerUi&) {
          drawn = Pipeline(host).composite(layers, choice, [&composite](int width, int height) {
            composite = Raster(width, height);
            return composite.canvas();
          });
          if (drawn) counts = channelCounts(composite);
        },
        true,
        QStringLiteral("Error: Color combination cancelled. The composite shown before is kept."));
    if (!finished || !drawn) return false;
  }
  Image4->place(Image4->controlRect().x(), Image4->controlRect().y(), composite.width(),
                composite.height());
  Image4->setRaster(std::move(composite));
  m_compositeCounts = counts;
  Image4->show();
  Image4->changed();
  applyEnhancement();
  fitContent(ScrollBox2);
  return true;
}

void TForm1::Button4Click() {
  if (refusedWhileBusy()) return;
  // The command works on the set and band list of the last load as they are now; a load
  // started meanwhile replaces LoadedLayers without touching this copy.
  const LS_layers8 layers = LoadedLayers;
  BandChoice choice;
  combine(layers, m_loadedList, choice);
}

void TForm1::Button5Click() {
  if (refusedWhileBusy()) return;
  if (platform::dialogs().confirm(
          QStringLiteral("The following computation will take pretty long. Proceed?\r\n(Note: "
                         "Best is to give the \"natural\" RGB combination in the following "
                         "dialog!)")) == platform::Answer::No)
    return;
  // Own references to the layer set and the band choice: commands run from the event
  // processing of the classification may load other bands or choose other ones without
  // changing what this classification reads.
  const LS_layers8 layers = LoadedLayers;
  const SceneDetails details = m_sceneDetails;
  const QStringList loadedList = m_loadedList;
  BandChoice choice;
  if (!combine(layers, loadedList, choice)) return;

  const std::optional<Binning> bins = binning();
  const QHeaderView* header = ListView1->horizontalHeader();
  const int sortColumn = header->sortIndicatorSection();
  const Qt::SortOrder sortOrder = header->sortIndicatorOrder();
  const std::optional<ClusterRequest> clusters = clusterChoice();
  std::optional<Classification> classes;
  std::optional<Clustering> clustering;
  ClassResults results;
  ClassImages images;
  {
    ProgressEnd progressEnd;
    const bool finished = runOnWorker(
        [&](WorkerHost& host, WorkerUi&) {
          Pipeline pipeline(host);
          if (clusters) {
            clustering = pipeline.cluster(layers, choice, *clusters);
            if (!clustering) return;
            classes = std::move(clustering->classes);
          } else {
            classes = pipeline.classify(layers, choice, bins);
          }
          if (!classes) return;
          // Binned classes and clusters span several levels of a band.
          results = classResults(*classes, layers, bins || clusters, details, sortColumn, sortOrder,
                                 [&host] { host.checkCancelled(); });
          images.setCheck([&host] { host.checkCancelled(); });
          pipeline.drawClassImages(*classes, layers, choice, images);
        },
        true,
        QStringLiteral("Error: Classification cancelled. The results shown before are kept."));
    if (!finished || !classes) return;
  }
  images.show(*this);
  Host host(*this);
  if (clustering)
    Pipeline(host).clusteringFinished(*clusters, *clustering);
  else
    Pipeline(host).classificationFinished(*classes);
  // Clusters are few and numbered from 1, all but black in class-number colours: they are
  // shown in distinct colours (the pictures saved keep the class numbers).
  if (clustering) ClassColoursBox->setCurrentIndex(1);
  showClassResults(std::move(*classes), std::move(results));
  PageControl1->setCurrentWidget(TabSheet1);
}

}  // namespace vandrel
