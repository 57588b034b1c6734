#pragma once
// The main window: the band list and its buttons at the top, the two result pages in the
// middle, the activity log at the bottom. One instance, Form1, created at start-up.
//
// Every event handler runs inside platform::guarded(): an exception that leaves it ends the
// handler and is shown by the default error display. Modal questions go through
// platform::dialogs(), the band choice dialog through platform::dialogs().execDialog().
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/band_source.h"
#include "core/core_ui.h"
#include "histogram/histo_host.h"
#include "mainwin/class_export.h"
#include "products/class_edits.h"
#include "products/enhance.h"
#include "products/pipeline.h"
#include "products/scene_load.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QAction;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTableView;
class QVBoxLayout;

namespace vandrel {

class LS_layers8;
struct BandChoice;
class ClassMapStyle;
class ClassSelectionModel;
class ClassTableModel;
class SpectralProfileView;

namespace platform {
class WindowMenu;
class WorkerRun;
}  // namespace platform
namespace viewer {
class ImageView;
class ViewLink;
}  // namespace viewer

// The window caption: "Vandrel - " and the copyright line of resource "myCR", or "Vandrel"
// when that resource is missing or empty. Set once while the main window is created.
extern QString AppTitle;

// Commands of the window menu's "About" and "Help" entries, also sent by the buttons.
constexpr int CMD_ABOUT = 1025;
constexpr int CMD_HELP = 1026;

class TForm1 : public QWidget, public HistoHost {
  Q_OBJECT
 public:
  // Builds the window and runs FormCreate: window menu, size of the work area, result image
  // places, the welcome line, the caption, the band list from the settings store.
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // HistoHost.
  // Appends "<time> - <msg>" to the log and selects it; starts a tone first when "Sound
  // notification" is ticked (it sounds on a thread of its own: the window never waits).
  void debugview(const QString& msg) override;
  QPushButton* showHistogramButton() override;
  QRect outerBounds() const override;

  // The window menu's commands: CMD_ABOUT and CMD_HELP open the About and Help texts.
  void sysmsg(int cmdType);

  // Opens band-list entries that are not BMPs (GeoTIFFs and other rasters, "FILE:N", Landsat
  // metadata files); the desktop program sets the GDAL one. Without it every entry is read
  // as a bitmap, as "Add file" and "Load the given bitmaps" always have.
  void setSceneOpener(ArgumentOpener opener) { m_opener = std::move(opener); }
  // Writes the GeoTIFFs of "Export classes..."; the desktop program sets the GDAL one. Without
  // it the export writes the class table alone.
  void setGeoTiffWriter(GeoTiffWriter writer) { m_geoTiff = std::move(writer); }
  // How deeper bands become levels at the next load; kept in the settings store.
  const LevelOptions& levelOptions() const { return m_levelOptions; }

  // The band list, entry by entry (full paths).
  QStringList bandList() const;
  // The log, line by line.
  QStringList logLines() const;

  // Components, named as in the window's layout.
  QFrame* Panel1;
  QPushButton* SpeedButton2;  // "&Help"
  QPushButton* SpeedButton3;  // "&About"
  QPushButton* Button6;       // "Splash again"
  QListWidget* ListBox2;      // the band list
  QPushButton* Button2;       // "Add file"
  QCheckBox* CheckBox1;       // "Sound notification"
  QLabel* Readout;            // what lies under the mouse on any result image
  QPushButton* LevelsButton;  // "Levels...": how deeper bands become levels
  QTabWidget* PageControl1;
  QWidget* TabSheet2;  // "combined RGB"
  QFrame* Panel2;
  QPushButton* Button3;        // "Load the given bitmaps"
  QPushButton* Button4;        // "&Combine RGB channels"
  QPushButton* Button5;        // "Classify"
  QPushButton* Button1;        // "Show histogram"
  QProgressBar* ProgressBar1;  // progress of loading and classifying, hidden when idle
  QPushButton* CancelButton;   // stops the running command; shown only while one runs (Esc
                               // stops it too, on either page)
  QComboBox* EnhanceBox;       // how the composite is shown: plain or stretched
  QComboBox* BinsBox;          // exact levels, equal or quantile bins of them, or clusters
  QSpinBox* BinsCount;         // how many bins, or clusters
  QScrollArea* ScrollBox2;
  viewer::ImageView* Image4;  // the RGB composite
  QWidget* TabSheet1;         // "Results"
  QFrame* Splitter1;
  QScrollArea* ScrollBox1;
  viewer::ImageView* Image1;    // the class map
  viewer::ImageView* Image2;    // class map OR composite
  viewer::ImageView* Image3;    // class map AND composite
  viewer::ViewLink* ImageLink;  // the four images show the same place at the same scale
  QWidget* ClassPane;           // the class table with its controls, right of the images
  QComboBox* ClassColoursBox;   // the class map in class-number or distinct colours
  QPushButton* ExportButton;    // "Export classes..."
  QTableView* ListView1;        // the class table of the last classification
  ClassTableModel* ClassModel;
  ClassSelectionModel* ClassSelection;  // ListView1's selection, rows not handed out included
  ClassMapStyle* ClassStyle;
  QPushButton* MergeButton;           // "Merge classes": the selected classes become one
  QPushButton* SaveChartButton;       // "Save chart...": the profiles as PNG
  QSplitter* ClassSplitter;           // the table above the chart
  SpectralProfileView* ProfileChart;  // the selected classes' means per band
  QListWidget* ListBox1;  // the activity log
  QMenu* PopupMenu1;
  QAction* Deleteentry1;
  QAction* Addentry1;
  platform::WindowMenu* SystemMenu = nullptr;

  // The file dialogs' settings.
  struct OpenPictureDialog {
    QString Filter;
  } OpenDialog1;
  struct SaveDialog {
    QString Title = QStringLiteral("Save Bitmap");
    QString Filter = QStringLiteral("Bitmaps|*.bmp");
    QString DefaultExt = QStringLiteral("bmp");
    QString FileName;
  } SaveDialog1;

  // Event handlers.
  void FormCreate();
  void FormClose();         // saves the band list
  void ListBox1DblClick();  // saves the log as "Vandrel.log"
  void Help1Click();
  void Aboutthisprogram1Click();
  void Button6Click();  // "Splash again"
  void Button2Click();  // "Add file"
  void Addentry1Click();
  void Deleteentry1Click();
  void Button3Click();  // "Load the given bitmaps"
  void LevelsButtonClick();
  void Button1Click();  // "Show histogram"
  void Button4Click();  // "&Combine RGB channels"
  void Button5Click();  // "Classify"
  void CancelButtonClick();
  void ExportButtonClick();  // "Export classes..."
  void MergeButtonClick();   // "Merge classes"
  void SaveChartClick();     // "Save chart..." (or a double-click on the chart)
  void Image1DblClick();
  void Image2DblClick();
  void Image3DblClick();
  void Image4DblClick();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class Host;
  class WorkerHost;
  class WorkerUi;
  class ClassImages;
  // The long part of a command, run on a worker thread while this window stays usable (when
  // shown). False when the user cancelled it, after logging `cancelledLine`; what the work
  // throws is thrown here.
  using Work = std::function<void(WorkerHost& host, WorkerUi& ui)>;
  bool runOnWorker(const Work& work, bool eventsFromStart, const QString& cancelledLine);
  // The worker's host as the pipeline sees it, for work written outside the commands' file.
  static PipelineHost& pipelineHost(WorkerHost& host);
  // True, after logging why, while another command's work runs.
  bool refusedWhileBusy();
  void setRunning(platform::WorkerRun* run);
  // The pending events the classification lets through, with commands allowed meanwhile.
  void letNestedCommandsRun();
  void buildComponents();
  void fitToWorkArea();
  void loadBandList();
  void saveBandList();
  bool combine(const LS_layers8& layers, const QStringList& loadedList, BandChoice& choice);
  std::optional<QString> bandListRefusal(const QStringList& loadedList) const;
  // The layers of the loaded scene while the band list is the one loaded, for the band
  // choice dialog; empty after a BMP load.
  QStringList sceneLayerNames() const;
  // Asks before `path` is overwritten; true (and the refusal logged) when the user says No.
  bool overwriteRefused(const QString& path);
  // Saves the image as a BMP and, when it lies on the georeferenced `grid`, its map files.
  void saveImage(viewer::ImageView* image, const char* defaultName, const BandGrid& grid);
  // The grid of the scene loaded; no georeferencing after a load of bitmaps.
  BandGrid sceneGrid() const;
  // Reads the bands of `paths`: a list of BMPs only (or any list without a scene opener)
  // the way LoadLayers reads them; any other list through loadScene, its lines logged
  // through `host`, the layers' raw samples and grids put in `details`. Runs on the load's
  // worker: publishes nothing itself. false after a refusal shown in a plain message box.
  // `shown` puts the progress of the layer named on the bar.
  using LoadShown =
      std::function<void(const std::string& name, std::int64_t done, std::int64_t total)>;
  bool loadBands(const std::vector<std::string>& paths, LS_layers8& layers, PipelineHost& host,
                 CoreUi& ui, const LoadShown& shown, std::vector<SceneLayer>& details) const;
  // How many layers a band-list entry stands for (1 when it cannot be opened now).
  int layerCount(const std::string& path) const;
  void loadLevelOptions();
  void saveLevelOptions();
  // The read-out line for pixel (x, y) of the result images, or cleared.
  void showReadout(int x, int y);
  void clearReadout();
  // The enhancement chooser: its choice from and to the settings store, and the composite
  // shown through it.
  void loadEnhancement();
  void saveEnhancement();
  void applyEnhancement();
  // Entry `index` of the chooser, as if picked there: remembered and shown; nothing when it is
  // already the one chosen (or -1).
  void chooseEnhancement(int index);
  void showProgress(const QString& what, qint64 done, qint64 total);
  // The class table's side of the window: its components, the bins chosen for the next
  // classification (kept in the settings store), the table, palette and grid of a
  // classification (made on its worker) and their display.
  using SceneDetails = std::shared_ptr<const std::vector<SceneLayer>>;
  // What a classification's worker makes besides the class map: the table, its rows in the
  // order the table was sorted by when the classification started, the grid.
  struct ClassResults {
    std::shared_ptr<const ClassTable> table;
    std::shared_ptr<const std::vector<std::int32_t>> order;
    int sortColumn = 1;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
    BandGrid grid;
    ClassNames names;  // as the user named them in the table
  };
  void buildClassComponents();
  // The merge and chart controls below the first row of the class pane, and the table with
  // the chart under it, into `pane`.
  void buildClassEditComponents(QVBoxLayout& pane);
  // The table's selected rows, first and last of each range, from the top.
  std::vector<std::pair<int, int>> selectedRowRanges() const;
  // The profiles chart of the selected classes, in the legend's colours; the merge and chart
  // buttons enabled as the selection allows.
  void showProfiles();
  void loadBinning();
  void saveBinning();
  std::optional<Binning> binning() const;
  // Runs on the classification's worker; `check` may throw to stop it.
  // The clusters chosen instead of bins, with the default seed; std::nullopt for classes.
  std::optional<ClusterRequest> clusterChoice() const;
  // K of a stored "K:kmeans"; std::nullopt for anything else.
  static std::optional<int> parseClusterChoice(const std::string& text);
  static ClassResults classResults(const Classification& classes, const LS_layers8& layers,
                                   bool binned, const SceneDetails& details, int sortColumn,
                                   Qt::SortOrder sortOrder, const std::function<void()>& check);
  void showClassResults(Classification classes, ClassResults results);
  // Column widths from the header and a sample of rows, never from every row.
  void fitClassColumns();
  void classSelectionChanged();
  void classColoursChosen();
  void noteClassHeader();

  // The band list at the last completed load: entry i named layer i of LoadedLayers.
  QStringList m_loadedList;
  // The command whose work runs on a worker now, or nullptr.
  platform::WorkerRun* m_running = nullptr;
  ArgumentOpener m_opener;
  LevelOptions m_levelOptions;
  // The levels histograms of the composite shown, per channel: counted on the composite's
  // worker, so that showing it stretched never passes over its pixels on this thread.
  std::array<LevelCounts, 3> m_compositeCounts{};
  // Beside LoadedLayers when it came from loadScene, one per layer; empty after a BMP load.
  // Shared with the work that reads them, so that a load meanwhile cannot free them.
  SceneDetails m_sceneDetails = std::make_shared<const std::vector<SceneLayer>>();
  // The last classification shown and its table, for the export.
  std::shared_ptr<const Classification> m_classes;
  ClassResults m_classResults;
  GeoTiffWriter m_geoTiff;
};

extern TForm1* Form1;

}  // namespace vandrel
