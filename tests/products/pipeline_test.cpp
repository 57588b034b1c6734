#include "products/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/band_source.h"
#include "core/errors.h"
#include "scene.h"

namespace vandrel {
namespace {

using test::makeLayers;
using test::randomLayers;

const std::string kLoadLine =
    "-> Load bitmaps. This may take a while due to several computations which will be applied.";

// Everything the pipeline says, in the order it says it.
class RecordingHost final : public PipelineHost {
 public:
  struct Report {
    PipelineStep step;
    std::int64_t done, total;
  };
  void debugview(const std::string& message) override { trace.push_back(message); }
  void progress(PipelineStep step, std::int64_t done, std::int64_t total) override {
    reports.push_back({step, done, total});
  }
  void processPendingEvents() override { trace.push_back("(events)"); }

  std::vector<std::string> trace;
  std::vector<Report> reports;
};

// Keeps each image and writes its steps into the host's trace.
class RecordingWriter final : public ClassImageWriter {
 public:
  RecordingWriter(RecordingHost& host, bool replaced) : m_host(host), m_replaced(replaced) {}
  Canvas target(ClassImage image, int width, int height) override {
    m_host.trace.push_back(std::string("(draw ") + resultFileName(image) + ")");
    images[image] = Raster(width, height, clBlack);
    return images[image].canvas();
  }
  void written(ClassImage image) override {
    m_host.trace.push_back(std::string("(written ") + resultFileName(image) + ")");
  }
  bool classMapReplaced() override { return m_replaced; }

  std::map<ClassImage, Raster> images;

 private:
  RecordingHost& m_host;
  bool m_replaced;
};

// Three bands of 2 x 2: pixel 0 black, pixels 1 and 2 one pattern, pixel 3 another.
LS_layers8 smallScene() { return makeLayers(2, 2, {{0, 1, 1, 4}, {0, 2, 2, 5}, {0, 3, 3, 6}}); }

// Hands out `scene` for any paths, as a loader that read them would.
BandLoader loaderOf(const LS_layers8& scene) {
  return [scene](const std::vector<std::string>&, LS_layers8& layers) {
    layers = scene;
    return true;
  };
}

class FullRun : public testing::TestWithParam<bool> {};

TEST_P(FullRun, LogsEachStepAndDrawsTheImagesInOrder) {
  const bool nestedClassification = GetParam();
  RecordingHost host;
  Pipeline pipeline(host, loaderOf(smallScene()));
  const std::optional<LS_layers8> layers = pipeline.load({"b1.bmp", "b2.bmp", "b3.bmp"});
  ASSERT_TRUE(layers);
  const BandChoice choice{2, 1, 0};
  Raster composite;
  ASSERT_TRUE(pipeline.composite(*layers, choice, [&](int width, int height) {
    host.trace.push_back("(composite " + std::to_string(width) + "x" + std::to_string(height) +
                         ")");
    composite = Raster(width, height, clBlack);
    return composite.canvas();
  }));
  const std::optional<Classification> classes = pipeline.classify(*layers, choice);
  ASSERT_TRUE(classes);
  RecordingWriter writer(host, nestedClassification);
  pipeline.drawClassImages(*classes, *layers, choice, writer);
  pipeline.classificationFinished(*classes);

  std::vector<std::string> want{kLoadLine,
                                "Success: Loaded the bitmaps (including pre-computations).",
                                "(composite 2x2)",
                                "-> Starting color combination.",
                                "Success: Color combination finished.",
                                "-> Starting classification. This will take VERY long!",
                                "(draw ClassifiedRGB24.bmp)",
                                "(written ClassifiedRGB24.bmp)"};
  want.insert(want.end(), 11, "(events)");
  if (nestedClassification)
    want.insert(want.end(), {"(draw ClassifiedRGB24.bmp)", "(written ClassifiedRGB24.bmp)"});
  want.insert(want.end(),
              {"(draw ClassifiedRGB24_OR_RGB.bmp)", "(written ClassifiedRGB24_OR_RGB.bmp)",
               "(draw ClassifiedRGB24_AND_RGB.bmp)", "(written ClassifiedRGB24_AND_RGB.bmp)",
               "Success: Classification finished. (found 2 distinct pattern)"});
  EXPECT_EQ(host.trace, want);

  // Pixel by pixel: red from band 3, green from band 2, blue from band 1; classes 0, 1, 1, 2.
  const std::int32_t classOf[] = {0, 1, 1, 2};
  for (int k = 0; k < 4; ++k) {
    const int x = k % 2, y = k / 2;
    const TColor rgb = RGB((*layers)[2].Pixels[k], (*layers)[1].Pixels[k], (*layers)[0].Pixels[k]);
    EXPECT_EQ(composite.pixel(x, y), rgb) << k;
    EXPECT_EQ(writer.images[ClassImage::ClassMap].pixel(x, y), classOf[k]) << k;
    EXPECT_EQ(writer.images[ClassImage::OrOverlay].pixel(x, y), classOf[k] | rgb) << k;
    EXPECT_EQ(writer.images[ClassImage::AndOverlay].pixel(x, y), classOf[k] & rgb) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Pipeline, FullRun, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "ClassMapReplacedMeanwhile" : "Alone";
                         });

struct RefusalCase {
  const char* name;
  // Runs one step through a pipeline on `host`; says whether the step went ahead.
  std::function<bool(RecordingHost& host)> step;
  std::vector<std::string> trace;
};

const RefusalCase kRefusals[] = {
    {"LoaderRefuses",
     [](RecordingHost& host) {
       Pipeline p(host, [](const std::vector<std::string>&, LS_layers8&) { return false; });
       return p.load({"b1.bmp"}).has_value();
     },
     {kLoadLine}},
    {"CompositeOfABandNotLoaded",
     [](RecordingHost& host) {
       return Pipeline(host).composite(smallScene(), {3, 1, 0}, [](int, int) -> Canvas {
         throw std::logic_error("a refused composite asks for no canvas");
       });
     },
     {"Error: The band chosen for red (number 4) is not loaded: 3 bands are loaded."}},
    {"ClassificationOfBandsOfTwoSizes",
     [](RecordingHost& host) {
       LS_layers8 layers = makeLayers(2, 2, {{1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}});
       layers[1].Width = 3;
       return Pipeline(host).classify(layers, {0, 0, 0}).has_value();
     },
     {"Error: The bands differ in size: b1.bmp is 2 x 2 pixels, b2.bmp is 3 x 2 pixels."}},
};

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, IsLoggedAndNothingElseHappens) {
  RecordingHost host;
  EXPECT_FALSE(GetParam().step(host));
  EXPECT_EQ(host.trace, GetParam().trace);
}

INSTANTIATE_TEST_SUITE_P(Pipeline, Refusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                           return info.param.name;
                         });

// A band that cannot be read: its error goes on with its own text for the error display,
// the log names the band; a refusal of the scene loader with a caption is logged no more
// than the BMP loader's refusals are.
TEST(Pipeline, UnreadableBandIsLoggedWithItsFileAndThrownOn) {
  const auto loadThrowing = [](std::function<void()> fail) {
    RecordingHost host;
    Pipeline p(host, [&fail](const std::vector<std::string>&, LS_layers8&) {
      fail();
      return true;
    });
    EXPECT_THROW(p.load({"dir/b3.bmp"}), EBitmapError);
    return host.trace;
  };
  EXPECT_EQ(loadThrowing([] {
              EInvalidGraphic e;
              e.concerns("dir/b3.bmp");
              throw e;
            }),
            (std::vector<std::string>{kLoadLine, "Error: Bitmap image is not valid: dir/b3.bmp"}));
  EXPECT_EQ(loadThrowing([] { throw ESceneError("Too many layers.", "Error"); }),
            std::vector<std::string>{kLoadLine});
}

// The reports of one step: done of total as they came, then -1 for the step's end.
std::vector<std::int64_t> reportsOf(const RecordingHost& host, PipelineStep step) {
  std::vector<std::int64_t> out;
  for (const auto& r : host.reports)
    if (r.step == step) out.push_back(r.total == 0 ? -1 : r.done);
  return out;
}

TEST(PipelineProgress, RunsForwardAndEndsOnEveryPath) {
  RecordingHost host;
  // Enough pixels for several reports of the classification.
  const LS_layers8 scene = randomLayers(2, 2000, 1500, 255, 0.1, 7);
  const std::int64_t pixels = 2000 * 1500;
  Pipeline pipeline(host);
  const std::optional<Classification> classes = pipeline.classify(scene, {0, 1, 1});
  ASSERT_TRUE(classes);
  RecordingWriter writer(host, false);
  pipeline.drawClassImages(*classes, scene, {0, 1, 1}, writer);

  for (const auto& r : host.reports) {
    if (r.step == PipelineStep::Classifying && r.total != 0) {
      EXPECT_EQ(r.total, pixels);
    }
  }
  const std::vector<std::int64_t> classifying = reportsOf(host, PipelineStep::Classifying);
  ASSERT_GE(classifying.size(), 3u);
  EXPECT_TRUE(std::is_sorted(classifying.begin(), classifying.end() - 1));
  EXPECT_EQ(classifying.end()[-2], pixels);
  EXPECT_EQ(classifying.back(), -1);
  EXPECT_EQ(reportsOf(host, PipelineStep::Drawing), (std::vector<std::int64_t>{0, 1, 2, -1}));

  // A loader that throws still ends the loading step.
  RecordingHost loading;
  Pipeline failing(loading, [](const std::vector<std::string>&, LS_layers8&) -> bool {
    throw std::runtime_error("unreadable");
  });
  EXPECT_THROW(failing.load({"b1.bmp"}), std::runtime_error);
  EXPECT_EQ(reportsOf(loading, PipelineStep::Loading), std::vector<std::int64_t>{-1});
}

// ---- Result names made of band names ----------------------------------------------------

struct ChartName {
  const char* name;
  std::string band;
  std::string chart;
};

// A chart's file name is one plain name, whatever the band's name holds: BMP bands keep their
// own name, other bands get ".bmp", and what a file name must not hold becomes '_'.
const ChartName kChartNames[] = {
    {"BmpBand", "b1.bmp", "histogram_for_b1.bmp"},
    {"BmpBandInCapitals", "B1.BMP", "histogram_for_B1.BMP"},
    {"GeoTiffBand", "LC08_L2SP_195025_20130707_20200912_02_T1_SR_B4.TIF",
     "histogram_for_LC08_L2SP_195025_20130707_20200912_02_T1_SR_B4.TIF.bmp"},
    {"LayerOfAMultiBandFile", "L7_ETMs.tif_b1", "histogram_for_L7_ETMs.tif_b1.bmp"},
    {"NoExtension", "band", "histogram_for_band.bmp"},
    {"Slash", "x/.profile", "histogram_for_x_.profile.bmp"},
    {"Parent", "../../etc/passwd", "histogram_for_.__.__etc_passwd.bmp"},
    {"OnlyDots", "..", "histogram_for_._.bmp"},
    {"BackslashAndColon", "C:\\b1.bmp", "histogram_for_C__b1.bmp"},
    {"SharesRefuse", "a*b?c\"d<e>f|g.bmp", "histogram_for_a_b_c_d_e_f_g.bmp"},
    {"ControlBytes", std::string("b\n1\r\t\x1b\x7f\0.bmp", 12), "histogram_for_b_1_____.bmp"},
    {"C1Controls", "b\xC2\x85\x9B.bmp", "histogram_for_b__.bmp"},
    {"OtherLetters", "b\xC3\xA4\xE9\xE2\x82\xAC.bmp",
     "histogram_for_b\xC3\xA4\xE9\xE2\x82\xAC.bmp"},
};

class ChartNames : public testing::TestWithParam<ChartName> {};

TEST_P(ChartNames, AreOnePlainNameEndingInBmp) {
  EXPECT_EQ(histogramFileName(GetParam().band), GetParam().chart);
}

INSTANTIATE_TEST_SUITE_P(Pipeline, ChartNames, testing::ValuesIn(kChartNames),
                         [](const auto& info) { return std::string(info.param.name); });

// A name of any length gives a chart name the file system takes; long names that differ
// only at their end keep different charts, and a cut never splits a UTF-8 character.
TEST(ChartNames, LongNamesAreCutAndStayApart) {
  std::string ae = "n";
  for (int i = 0; i < 5000; ++i) ae += "\xC3\xA4";
  const std::vector<std::string> bands{std::string(10000, 'n') + "1.TIF",
                                       std::string(10000, 'n') + "2.TIF", ae,
                                       std::string(10000, '/') + std::string(10000, '.')};
  std::set<std::string> charts;
  for (const std::string& band : bands) {
    const std::string chart = histogramFileName(band);
    EXPECT_LE(chart.size(), kMaxResultNameBytes);
    EXPECT_GT(chart.size(), kMaxResultNameBytes - 4);
    EXPECT_TRUE(chart.starts_with("histogram_for_") && chart.ends_with(".bmp")) << chart;
    EXPECT_EQ(chart.find('/'), std::string::npos);
    EXPECT_EQ(chart.find(".."), std::string::npos);
    charts.insert(chart);
  }
  EXPECT_EQ(charts.size(), bands.size());
  const std::string cut = histogramFileName(ae);
  const std::string stem = cut.substr(14, cut.find('~') - 14);
  EXPECT_EQ(stem.size() % 2, 1u);
  EXPECT_EQ(stem, ae.substr(0, stem.size()));
  // 255 bytes exactly still stand as they are.
  const std::string longest(255 - 14 - 4, 'n');
  EXPECT_EQ(histogramFileName(longest + ".bmp"), "histogram_for_" + longest + ".bmp");
}

// Every file a run writes is named in one list, charts by their safe names.
TEST(OutputNames, ListChartsByTheirSafeNames) {
  LS_layers8 layers = makeLayers(1, 1, {{1}, {2}});
  layers[0].FileName = "b1.bmp";
  layers[1].FileName = "x/.profile";
  const std::vector<std::string> names = outputNames(
      layers, {.classes = true, .histograms = true, .classTable = true, .geotiff = true});
  EXPECT_EQ(names, (std::vector<std::string>{
                       "CombinedRGB.bmp", "Vandrel.log", "ClassifiedRGB24.bmp",
                       "ClassifiedRGB24_OR_RGB.bmp", "ClassifiedRGB24_AND_RGB.bmp", "classes.csv",
                       "CombinedRGB.tif", "Classes.tif", "Classes.tif.aux.xml",
                       "histogram_for_b1.bmp", "histogram_for_x_.profile.bmp"}));
}

}  // namespace
}  // namespace vandrel
