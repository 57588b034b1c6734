#include "formats/gdal/mtl.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vandrel::gdal {
namespace {

const std::string kGood =
    "GROUP = L1_METADATA_FILE\n"
    "  GROUP = PRODUCT_METADATA\n"
    "    SPACECRAFT_ID = \"LANDSAT_5\"\r\n"
    "    SENSOR_ID = \"TM\"\n"
    "    CORNER_UL_LAT_PRODUCT = -7.95\n"
    "    FILE_DATE = 2017-05-03T12:18:52Z\n"
    "    ANGLES = (1.5, -2)\n"
    "  END_GROUP = PRODUCT_METADATA\n"
    "END_GROUP = L1_METADATA_FILE\n"
    "END\n";

TEST(Mtl, ReadsGroupsKeysAndValues) {
  const MtlDocument doc = parseMtl(kGood, "x_MTL.txt");
  EXPECT_EQ(doc.topGroup, "L1_METADATA_FILE");
  ASSERT_NE(doc.find("PRODUCT_METADATA", "SENSOR_ID"), nullptr);
  EXPECT_EQ(*doc.find("PRODUCT_METADATA", "SPACECRAFT_ID"), "LANDSAT_5");
  EXPECT_EQ(*doc.find("PRODUCT_METADATA", "CORNER_UL_LAT_PRODUCT"), "-7.95");
  EXPECT_EQ(*doc.find("PRODUCT_METADATA", "ANGLES"), "(1.5, -2)");
  EXPECT_EQ(doc.find("PRODUCT_METADATA", "FILE_NAME_BAND_1"), nullptr);
  try {
    landsatProduct(doc, "x_MTL.txt");
    FAIL();
  } catch (const ESceneError& e) {
    EXPECT_STREQ(e.what(), "x_MTL.txt names no file for band 1");
  }
}

struct DamagedCase {
  const char* name;
  std::string from, to;  // replaced in kGood
  std::string message;
};
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }
const DamagedCase kDamaged[] = {
    {"NoEqualsSign", "SENSOR_ID = \"TM\"", "SENSOR_ID \"TM\"",
     "x_MTL.txt, line 4: damaged metadata line: SENSOR_ID \"TM\""},
    {"UnclosedQuote", "\"TM\"", "\"TM",
     "x_MTL.txt, line 4: damaged metadata line: SENSOR_ID = \"TM"},
    {"EmptyValue", "\"TM\"", "", "x_MTL.txt, line 4: damaged metadata line: SENSOR_ID ="},
    {"LowerCaseKey", "SENSOR_ID", "sensor_id",
     "x_MTL.txt, line 4: damaged metadata line: sensor_id = \"TM\""},
    {"BlankInsideValue", "-7.95", "-7 .95",
     "x_MTL.txt, line 5: damaged metadata line: CORNER_UL_LAT_PRODUCT = -7 .95"},
    {"WrongEndGroup", "END_GROUP = PRODUCT_METADATA", "END_GROUP = IMAGE_ATTRIBUTES",
     "x_MTL.txt, line 8: damaged metadata line: END_GROUP = IMAGE_ATTRIBUTES"},
    {"KeyOutsideGroups", "END\n", "END_X = 1\nEND\n",
     "x_MTL.txt, line 10: damaged metadata line: END_X = 1"},
    {"TextAfterEnd", "END\n", "END\nX = 1\n", "x_MTL.txt, line 11: damaged metadata line: X = 1"},
    {"GroupNotClosed", "END_GROUP = L1_METADATA_FILE\n", "",
     "x_MTL.txt, line 9: group L1_METADATA_FILE is not closed"},
    {"NoEnd", "END\n", "", "x_MTL.txt, line 9: the metadata ends without END"},
};
class DamagedMtl : public testing::TestWithParam<DamagedCase> {};
TEST_P(DamagedMtl, IsRefusedNamingTheLine) {
  const DamagedCase& c = GetParam();
  std::string text = kGood;
  text.replace(text.rfind(c.from), c.from.size(), c.to);
  try {
    parseMtl(text, "x_MTL.txt");
    FAIL() << "accepted";
  } catch (const ESceneError& e) {
    EXPECT_EQ(e.what(), c.message);
  }
}
INSTANTIATE_TEST_SUITE_P(Mtl, DamagedMtl, testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vandrel::gdal
