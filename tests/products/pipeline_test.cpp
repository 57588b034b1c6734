#include "products/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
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

}  // namespace
}  // namespace vandrel
