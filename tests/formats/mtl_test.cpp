/*
 * Checks the MTL metadata reader and the Landsat product read from it. The first tests parse a
 * well-formed text into groups and key/value pairs, then demand that damaged copies be refused
 * with an ESceneError naming the file and the 1-based line. The SunElevation suite builds Level-1
 * or Level-2 metadata in code to check how reflectance is scaled. A small Landsat 5 text then
 * checks band files, numbers and the refusal of entries that are not plain file names or not in
 * range. Each parameterised suite pairs a case table with a PrintTo, so gtest names each case by
 * its name field.
 */
#include "formats/gdal/mtl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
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
  // The second argument is only the name that prefixes error messages.
  const MtlDocument doc = parseMtl(kGood, "x_MTL.txt");
  EXPECT_EQ(doc.topGroup, "L1_METADATA_FILE");
  // ASSERT rather than EXPECT, because the lines below dereference what find returns.
  ASSERT_NE(doc.find("PRODUCT_METADATA", "SENSOR_ID"), nullptr);
  // The quotes are dropped from the value, and the \r of the CRLF line does not stay in it.
  EXPECT_EQ(*doc.find("PRODUCT_METADATA", "SPACECRAFT_ID"), "LANDSAT_5");
  EXPECT_EQ(*doc.find("PRODUCT_METADATA", "CORNER_UL_LAT_PRODUCT"), "-7.95");
  // A parenthesised value is kept as written, including its comma and blank, although a blank
  // inside a plain number is refused.
  EXPECT_EQ(*doc.find("PRODUCT_METADATA", "ANGLES"), "(1.5, -2)");
  EXPECT_EQ(doc.find("PRODUCT_METADATA", "FILE_NAME_BAND_1"), nullptr);
  // FAIL is reached only if landsatProduct returns; band 1 is the first file it asks for.
  try {
    landsatProduct(doc, "x_MTL.txt");
    FAIL();
  } catch (const ESceneError& e) {
    EXPECT_STREQ(e.what(), "x_MTL.txt names no file for band 1");
  }
}

// One damaged text: the occurrence of `from` in kGood found by rfind is replaced by `to`, and
// parseMtl must throw exactly `message`.
struct DamagedCase {
  const char* name;
  std::string from, to;  // replaced in kGood
  std::string message;
};
// Lets gtest print a case by its name instead of dumping its bytes.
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
// Empty fixture: each case's data comes from GetParam.
class DamagedMtl : public testing::TestWithParam<DamagedCase> {};
TEST_P(DamagedMtl, IsRefusedNamingTheLine) {
  const DamagedCase& c = GetParam();
  std::string text = kGood;
  // rfind takes the last occurrence, so "END\n" hits the final END line; each `from` occurs in
  // kGood.
  text.replace(text.rfind(c.from), c.from.size(), c.to);
  try {
    parseMtl(text, "x_MTL.txt");
    FAIL() << "accepted";
  } catch (const ESceneError& e) {
    EXPECT_EQ(e.what(), c.message);
  }
}
// The lambda turns the case's name into the test name shown by gtest.
INSTANTIATE_TEST_SUITE_P(Mtl, DamagedMtl, testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

// Level-1 reflectance is top-of-atmosphere: the metadata's rescaling divided by the sine of
// the sun's elevation, and none when the elevation is missing, damaged or not above the
// horizon. Level-2 surface reflectance is the rescaling as it stands, whatever the elevation.
// Bands are named as the product names them.
struct SunCase {
  const char* name;
  int level;
  std::string elevation;  // the SUN_ELEVATION line's value; empty: no line
  double divisor;         // 0: no reflectance; -1: refused as damaged metadata
};
void PrintTo(const SunCase& c, std::ostream* os) { *os << c.name; }
// Worked divisors: sin 30° = 0.5 and sin 90° = 1; 0 and -3.5 are not above the horizon, so no
// reflectance; 90.5 is past the zenith and "nan" or "high" are not usable elevations, so the
// product is refused. Level-2 keeps a divisor of 1 even with no elevation.
const SunCase kSunCases[] = {
    {"Level1", 1, "30.0", 0.5},
    {"Level1Zenith", 1, "90", 1},
    {"Level1Missing", 1, "", 0},
    {"Level1BelowHorizon", 1, "-3.5", 0},
    {"Level1AtHorizon", 1, "0", 0},
    {"Level1PastZenith", 1, "90.5", -1},
    {"Level1NotANumber", 1, "nan", -1},
    {"Level1Text", 1, "high", -1},
    {"Level2", 2, "30.0", 1},
    {"Level2Missing", 2, "", 1},
};
class SunElevation : public testing::TestWithParam<SunCase> {};
TEST_P(SunElevation, MakesLevel1ReflectanceTopOfAtmosphere) {
  const SunCase& c = GetParam();
  // The rescaling keys sit in a group whose name depends on the level; PROCESSING_LEVEL below
  // states that level as L2SP or L1TP.
  const std::string group =
      c.level == 2 ? "LEVEL2_SURFACE_REFLECTANCE_PARAMETERS" : "LEVEL1_RADIOMETRIC_RESCALING";
  std::string text =
      "GROUP = LANDSAT_METADATA_FILE\n"
      "  GROUP = PRODUCT_CONTENTS\n"
      "    PROCESSING_LEVEL = \"" + std::string(c.level == 2 ? "L2SP" : "L1TP") + "\"\n";
  // Band files x_B1.TIF to x_B7.TIF, one FILE_NAME_BAND_n line each.
  for (int b = 1; b <= 7; ++b)
    text += "    FILE_NAME_BAND_" + std::to_string(b) + " = \"x_B" + std::to_string(b) + ".TIF\"\n";
  text +=
      "  END_GROUP = PRODUCT_CONTENTS\n"
      "  GROUP = IMAGE_ATTRIBUTES\n"
      "    SPACECRAFT_ID = \"LANDSAT_8\"\n"
      "    SENSOR_ID = \"OLI_TIRS\"\n";
  // An empty elevation leaves out the SUN_ELEVATION line entirely, which is the "missing" case.
  if (!c.elevation.empty()) text += "    SUN_ELEVATION = " + c.elevation + "\n";
  text += "  END_GROUP = IMAGE_ATTRIBUTES\n  GROUP = " + group + "\n";
  for (int b = 1; b <= 7; ++b)
    text += "    REFLECTANCE_MULT_BAND_" + std::to_string(b) + " = 2.0000E-05\n" +
            "    REFLECTANCE_ADD_BAND_" + std::to_string(b) + " = -0.100000\n";
  text += "  END_GROUP = " + group + "\nEND_GROUP = LANDSAT_METADATA_FILE\nEND\n";
  // A negative divisor marks a refused case; the throw may come from parsing or from the product,
  // as both run inside EXPECT_THROW.
  if (c.divisor < 0) {
    EXPECT_THROW(landsatProduct(parseMtl(text, "x_MTL.txt"), "x_MTL.txt"), ESceneError);
    return;
  }
  const LandsatProduct product = landsatProduct(parseMtl(text, "x_MTL.txt"), "x_MTL.txt");
  ASSERT_EQ(product.bands.size(), 7u);
  for (const LandsatBand& band : product.bands) {
    // Level-2 bands are named SR_B<n> and Level-1 bands B<n>.
    EXPECT_EQ(band.name, (c.level == 2 ? "SR_B" : "B") + std::to_string(band.number));
    // A divisor of 0 means both optionals stay empty; otherwise both are set.
    ASSERT_EQ(band.reflectanceMult.has_value(), c.divisor != 0);
    ASSERT_EQ(band.reflectanceAdd.has_value(), c.divisor != 0);
    if (c.divisor == 0) continue;
    // The tolerances follow the size of each value: about 1e-5 for MULT and 1e-1 for ADD.
    EXPECT_NEAR(*band.reflectanceMult, 2e-5 / c.divisor, 1e-18);
    EXPECT_NEAR(*band.reflectanceAdd, -0.1 / c.divisor, 1e-14);
  }
}
INSTANTIATE_TEST_SUITE_P(Mtl, SunElevation, testing::ValuesIn(kSunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A Landsat 5 product as far as landsatProduct reads it; the cases below change one line.
const std::string kProduct =
    "GROUP = L1_METADATA_FILE\n"
    "  GROUP = PRODUCT_METADATA\n"
    "    SPACECRAFT_ID = \"LANDSAT_5\"\n"
    "    SENSOR_ID = \"TM\"\n"
    "    FILE_NAME_BAND_1 = \"b1.TIF\"\n"
    "    FILE_NAME_BAND_2 = \"b2.TIF\"\n"
    "    FILE_NAME_BAND_3 = \"b3.TIF\"\n"
    "    FILE_NAME_BAND_4 = \"b4.TIF\"\n"
    "    FILE_NAME_BAND_5 = \"b5.TIF\"\n"
    "    FILE_NAME_BAND_7 = \"b7.TIF\"\n"
    "    FILE_NAME_BAND_QUALITY = \"bqa.TIF\"\n"
    "  END_GROUP = PRODUCT_METADATA\n"
    "  GROUP = MIN_MAX_PIXEL_VALUE\n"
    "    QUANTIZE_CAL_MAX_BAND_1 = 255\n"
    "  END_GROUP = MIN_MAX_PIXEL_VALUE\n"
    "  GROUP = RADIOMETRIC_RESCALING\n"
    "    REFLECTANCE_MULT_BAND_1 = 1.2147E-03\n"
    "    REFLECTANCE_ADD_BAND_1 = -0.005\n"
    "  END_GROUP = RADIOMETRIC_RESCALING\n"
    "  GROUP = IMAGE_ATTRIBUTES\n"
    "    SUN_ELEVATION = 30.0\n"
    "  END_GROUP = IMAGE_ATTRIBUTES\n"
    "END_GROUP = L1_METADATA_FILE\n"
    "END\n";

TEST(Mtl, ReadsTheProductsFilesAndNumbers) {
  const LandsatProduct product = landsatProduct(parseMtl(kProduct, "x_MTL.txt"), "x_MTL.txt");
  // There is no FILE_NAME_BAND_6 in kProduct, so there are six bands and bands[5] is band 7.
  ASSERT_EQ(product.bands.size(), 6u);
  EXPECT_EQ(product.bands[0].fileKey, "FILE_NAME_BAND_1");
  EXPECT_EQ(product.bands[5].fileName, "b7.TIF");
  // Only band 1 has a QUANTIZE_CAL_MAX entry.
  EXPECT_EQ(product.bands[0].quantizeCalMax, 255);
  // sin 30° = 0.5, so MULT 1.2147e-3 becomes 2.4294e-3.
  const double sine = std::sin(30 * std::numbers::pi / 180);
  EXPECT_DOUBLE_EQ(product.bands[0].reflectanceMult.value_or(0), 1.2147e-3 / sine);
  EXPECT_DOUBLE_EQ(product.bands[0].reflectanceAdd.value_or(0), -0.005 / sine);
  // Band 2 has no REFLECTANCE_* entries, so its optional stays empty rather than taking band 1's.
  EXPECT_FALSE(product.bands[1].reflectanceMult);
  EXPECT_EQ(product.qaFileName, "bqa.TIF");
}

// Entries that are not a plain name of a file beside the metadata, and numbers that are not
// finite or not in their range: refused, each naming its entry.
struct ProductCase {
  const char* name;
  std::string from, to;  // replaced in kProduct
  std::string message;
};
void PrintTo(const ProductCase& c, std::ostream* os) { *os << c.name; }
// File-name refusals carry no line number; number refusals name the line (14 is
// QUANTIZE_CAL_MAX_BAND_1, 17 and 18 the REFLECTANCE entries). An empty name shows as two blanks
// after "=", and a quoted value such as "minus" appears without its quotes.
const ProductCase kRefusedProducts[] = {
    {"ParentFolder", "\"b1.TIF\"", "\"../b1.TIF\"",
     "x_MTL.txt: FILE_NAME_BAND_1 = ../b1.TIF is not the name of a file beside the metadata"},
    {"AbsolutePath", "\"b2.TIF\"", "\"/etc/passwd\"",
     "x_MTL.txt: FILE_NAME_BAND_2 = /etc/passwd is not the name of a file beside the metadata"},
    {"Subfolder", "\"b3.TIF\"", "\"sub/b3.TIF\"",
     "x_MTL.txt: FILE_NAME_BAND_3 = sub/b3.TIF is not the name of a file beside the metadata"},
    {"DotDot", "\"b4.TIF\"", "\"..\"",
     "x_MTL.txt: FILE_NAME_BAND_4 = .. is not the name of a file beside the metadata"},
    {"Empty", "\"b5.TIF\"", "\"\"",
     "x_MTL.txt: FILE_NAME_BAND_5 =  is not the name of a file beside the metadata"},
    {"ControlCharacter", "\"b7.TIF\"", "\"b7\x1b.TIF\"",
     "x_MTL.txt: FILE_NAME_BAND_7 = b7\x1b.TIF is not the name of a file beside the metadata"},
    {"VirtualPath", "\"b7.TIF\"", "\"/vsizip//tmp/a.zip/b7.TIF\"",
     "x_MTL.txt: FILE_NAME_BAND_7 = /vsizip//tmp/a.zip/b7.TIF is not the name of a file beside "
     "the metadata"},
    {"QaOutside", "\"bqa.TIF\"", "\"../../bqa.TIF\"",
     "x_MTL.txt: FILE_NAME_BAND_QUALITY = ../../bqa.TIF is not the name of a file beside the "
     "metadata"},
    {"QuantizeNan", "QUANTIZE_CAL_MAX_BAND_1 = 255", "QUANTIZE_CAL_MAX_BAND_1 = nan",
     "x_MTL.txt, line 14: damaged metadata line: QUANTIZE_CAL_MAX_BAND_1 = nan"},
    {"QuantizeInfinite", "QUANTIZE_CAL_MAX_BAND_1 = 255", "QUANTIZE_CAL_MAX_BAND_1 = inf",
     "x_MTL.txt, line 14: damaged metadata line: QUANTIZE_CAL_MAX_BAND_1 = inf"},
    {"QuantizeHuge", "QUANTIZE_CAL_MAX_BAND_1 = 255", "QUANTIZE_CAL_MAX_BAND_1 = 1e300",
     "x_MTL.txt, line 14: damaged metadata line: QUANTIZE_CAL_MAX_BAND_1 = 1e300"},
    {"QuantizeFraction", "QUANTIZE_CAL_MAX_BAND_1 = 255", "QUANTIZE_CAL_MAX_BAND_1 = 254.5",
     "x_MTL.txt, line 14: damaged metadata line: QUANTIZE_CAL_MAX_BAND_1 = 254.5"},
    {"QuantizeNegative", "QUANTIZE_CAL_MAX_BAND_1 = 255", "QUANTIZE_CAL_MAX_BAND_1 = -1",
     "x_MTL.txt, line 14: damaged metadata line: QUANTIZE_CAL_MAX_BAND_1 = -1"},
    {"MultInfinite", "= 1.2147E-03", "= inf",
     "x_MTL.txt, line 17: damaged metadata line: REFLECTANCE_MULT_BAND_1 = inf"},
    {"MultNegative", "= 1.2147E-03", "= -1.2E-03",
     "x_MTL.txt, line 17: damaged metadata line: REFLECTANCE_MULT_BAND_1 = -1.2E-03"},
    {"AddHuge", "= -0.005", "= -1e300",
     "x_MTL.txt, line 18: damaged metadata line: REFLECTANCE_ADD_BAND_1 = -1e300"},
    {"AddNotANumber", "= -0.005", "= \"minus\"",
     "x_MTL.txt, line 18: damaged metadata line: REFLECTANCE_ADD_BAND_1 = minus"},
};
class RefusedProduct : public testing::TestWithParam<ProductCase> {};
TEST_P(RefusedProduct, NamesTheEntry) {
  const ProductCase& c = GetParam();
  std::string text = kProduct;
  // find takes the first occurrence; each `from` occurs once in kProduct.
  text.replace(text.find(c.from), c.from.size(), c.to);
  try {
    landsatProduct(parseMtl(text, "x_MTL.txt"), "x_MTL.txt");
    FAIL() << "accepted";
  } catch (const ESceneError& e) {
    EXPECT_EQ(e.what(), c.message);
  }
}
INSTANTIATE_TEST_SUITE_P(Mtl, RefusedProduct, testing::ValuesIn(kRefusedProducts),
                         [](const auto& info) { return std::string(info.param.name); });

// A name of megabytes is named by its start and end.
TEST(Mtl, LongEntriesAreShortenedInMessages) {
  std::string text = kProduct;
  // The slash makes the name refused; 2^20 'n's between "a/" and "z" make the entry over a
  // megabyte long.
  const std::string huge = "a/" + std::string(1 << 20, 'n') + "z";
  // Six characters replace "b1.TIF" and leave its quotes in place.
  text.replace(text.find("b1.TIF"), 6, huge);
  try {
    landsatProduct(parseMtl(text, "x_MTL.txt"), "x_MTL.txt");
    FAIL() << "accepted";
  } catch (const ESceneError& e) {
    const std::string message = e.what();
    // The message keeps the head and tail of the entry with "..." between them and stays under 300
    // characters.
    EXPECT_LT(message.size(), 300u);
    // rfind with position 0 checks only that the message starts with this prefix.
    EXPECT_EQ(message.rfind("x_MTL.txt: FILE_NAME_BAND_1 = a/nnn", 0), 0u) << message;
    EXPECT_NE(message.find("nnn...nnn"), std::string::npos) << message;
    EXPECT_NE(message.find("nnz is not the name"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace vandrel::gdal
