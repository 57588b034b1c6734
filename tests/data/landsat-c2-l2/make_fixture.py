#!/usr/bin/python3
"""Makes the small Collection 2 Level-2 scene in this folder from the Landsat 8 Collection 1
subset in ../landsat-c1-subset: bands 1-7 rescaled from top-of-atmosphere reflectance
(DN x 2.0E-05 - 0.1) to the Level-2 surface reflectance scale (DN x 2.75E-05 - 0.2), a fill
collar of 0, a QA_PIXEL band flagging the collar, a cloud, a cloud shadow and snow, and the
MTL naming them. Also writes the refused rasters in ../bad-rasters.

Run it from anywhere: /usr/bin/python3 tests/data/landsat-c2-l2/make_fixture.py
"""
import os

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
HERE = os.path.dirname(os.path.abspath(__file__))
C1 = os.path.join(HERE, "..", "landsat-c1-subset", "LC08_L1TP_195025_20130707_20170503_01_T1_")
BAD = os.path.join(HERE, "..", "bad-rasters")
PRODUCT = "LC08_L2SP_195025_20130707_20200912_02_T1"

# QA_PIXEL values as Landsat 8 Level-2 products hold them.
QA_CLEAR = 21824  # bit 6 clear, low confidences
QA_FILL = 1  # bit 0
QA_CLOUD = 22280  # bit 3
QA_SHADOW = 23888  # bit 4
QA_SNOW = 30048  # bit 5
QA_DILATED = 21826  # bit 1: dilated cloud, not masked
QA_WATER = 21952  # bit 7: water, not masked


# The metadata as a Level-2 product has it, shortened; like the real one it repeats the
# Level-1 keys (QUANTIZE_CAL_MAX_BAND_n, REFLECTANCE_MULT_BAND_n) in the Level-1 groups.
MTL = """\
GROUP = LANDSAT_METADATA_FILE
  GROUP = PRODUCT_CONTENTS
    ORIGIN = "Image courtesy of the U.S. Geological Survey"
    DIGITAL_OBJECT_IDENTIFIER = "https://doi.org/10.5066/P9OGBGM6"
    LANDSAT_PRODUCT_ID = "{p}"
    PROCESSING_LEVEL = "L2SP"
    COLLECTION_NUMBER = 02
    COLLECTION_CATEGORY = "T1"
    OUTPUT_FORMAT = "GEOTIFF"
    FILE_NAME_BAND_1 = "{p}_SR_B1.TIF"
    FILE_NAME_BAND_2 = "{p}_SR_B2.TIF"
    FILE_NAME_BAND_3 = "{p}_SR_B3.TIF"
    FILE_NAME_BAND_4 = "{p}_SR_B4.TIF"
    FILE_NAME_BAND_5 = "{p}_SR_B5.TIF"
    FILE_NAME_BAND_6 = "{p}_SR_B6.TIF"
    FILE_NAME_BAND_7 = "{p}_SR_B7.TIF"
    FILE_NAME_BAND_ST_B10 = "{p}_ST_B10.TIF"
    FILE_NAME_THERMAL_RADIANCE = "{p}_ST_TRAD.TIF"
    FILE_NAME_QUALITY_L1_PIXEL = "{p}_QA_PIXEL.TIF"
    FILE_NAME_QUALITY_L1_RADIOMETRIC_SATURATION = "{p}_QA_RADSAT.TIF"
    FILE_NAME_METADATA_ODL = "{p}_MTL.txt"
    DATA_TYPE_BAND_1 = "UINT16"
    DATA_TYPE_BAND_2 = "UINT16"
    DATA_TYPE_BAND_3 = "UINT16"
    DATA_TYPE_BAND_4 = "UINT16"
    DATA_TYPE_BAND_5 = "UINT16"
    DATA_TYPE_BAND_6 = "UINT16"
    DATA_TYPE_BAND_7 = "UINT16"
  END_GROUP = PRODUCT_CONTENTS
  GROUP = IMAGE_ATTRIBUTES
    SPACECRAFT_ID = "LANDSAT_8"
    SENSOR_ID = "OLI_TIRS"
    WRS_TYPE = 2
    WRS_PATH = 195
    WRS_ROW = 25
    DATE_ACQUIRED = 2013-07-07
    SCENE_CENTER_TIME = "10:17:42.1661960Z"
    CLOUD_COVER = 6.03
    SUN_AZIMUTH = 146.98479703
    SUN_ELEVATION = 58.99675180
  END_GROUP = IMAGE_ATTRIBUTES
  GROUP = PROJECTION_ATTRIBUTES
    MAP_PROJECTION = "UTM"
    DATUM = "WGS84"
    ELLIPSOID = "WGS84"
    UTM_ZONE = 32
    GRID_CELL_SIZE_REFLECTIVE = 30.00
    ORIENTATION = "NORTH_UP"
  END_GROUP = PROJECTION_ATTRIBUTES
  GROUP = LEVEL2_PROCESSING_RECORD
    ORIGIN = "Image courtesy of the U.S. Geological Survey"
    PROCESSING_SOFTWARE_VERSION = "LPGS_15.3.1c"
    DATE_PRODUCT_GENERATED = 2020-09-12T05:27:41Z
  END_GROUP = LEVEL2_PROCESSING_RECORD
  GROUP = LEVEL2_SURFACE_REFLECTANCE_PARAMETERS
    REFLECTANCE_MAXIMUM_BAND_1 = 1.602213
    REFLECTANCE_MINIMUM_BAND_1 = -0.199972
    REFLECTANCE_MAXIMUM_BAND_2 = 1.602213
    REFLECTANCE_MINIMUM_BAND_2 = -0.199972
    REFLECTANCE_MAXIMUM_BAND_3 = 1.602213
    REFLECTANCE_MINIMUM_BAND_3 = -0.199972
    REFLECTANCE_MAXIMUM_BAND_4 = 1.602213
    REFLECTANCE_MINIMUM_BAND_4 = -0.199972
    REFLECTANCE_MAXIMUM_BAND_5 = 1.602213
    REFLECTANCE_MINIMUM_BAND_5 = -0.199972
    REFLECTANCE_MAXIMUM_BAND_6 = 1.602213
    REFLECTANCE_MINIMUM_BAND_6 = -0.199972
    REFLECTANCE_MAXIMUM_BAND_7 = 1.602213
    REFLECTANCE_MINIMUM_BAND_7 = -0.199972
    QUANTIZE_CAL_MAX_BAND_1 = 65535
    QUANTIZE_CAL_MIN_BAND_1 = 1
    QUANTIZE_CAL_MAX_BAND_2 = 65535
    QUANTIZE_CAL_MIN_BAND_2 = 1
    QUANTIZE_CAL_MAX_BAND_3 = 65535
    QUANTIZE_CAL_MIN_BAND_3 = 1
    QUANTIZE_CAL_MAX_BAND_4 = 65535
    QUANTIZE_CAL_MIN_BAND_4 = 1
    QUANTIZE_CAL_MAX_BAND_5 = 65535
    QUANTIZE_CAL_MIN_BAND_5 = 1
    QUANTIZE_CAL_MAX_BAND_6 = 65535
    QUANTIZE_CAL_MIN_BAND_6 = 1
    QUANTIZE_CAL_MAX_BAND_7 = 65535
    QUANTIZE_CAL_MIN_BAND_7 = 1
    REFLECTANCE_MULT_BAND_1 = 2.75e-05
    REFLECTANCE_MULT_BAND_2 = 2.75e-05
    REFLECTANCE_MULT_BAND_3 = 2.75e-05
    REFLECTANCE_MULT_BAND_4 = 2.75e-05
    REFLECTANCE_MULT_BAND_5 = 2.75e-05
    REFLECTANCE_MULT_BAND_6 = 2.75e-05
    REFLECTANCE_MULT_BAND_7 = 2.75e-05
    REFLECTANCE_ADD_BAND_1 = -0.2
    REFLECTANCE_ADD_BAND_2 = -0.2
    REFLECTANCE_ADD_BAND_3 = -0.2
    REFLECTANCE_ADD_BAND_4 = -0.2
    REFLECTANCE_ADD_BAND_5 = -0.2
    REFLECTANCE_ADD_BAND_6 = -0.2
    REFLECTANCE_ADD_BAND_7 = -0.2
  END_GROUP = LEVEL2_SURFACE_REFLECTANCE_PARAMETERS
  GROUP = LEVEL2_SURFACE_TEMPERATURE_PARAMETERS
    TEMPERATURE_MAXIMUM_BAND_ST_B10 = 372.999941
    TEMPERATURE_MINIMUM_BAND_ST_B10 = 149.003418
    QUANTIZE_CAL_MAXIMUM_BAND_ST_B10 = 65535
    QUANTIZE_CAL_MINIMUM_BAND_ST_B10 = 1
    TEMPERATURE_MULT_BAND_ST_B10 = 0.00341802
    TEMPERATURE_ADD_BAND_ST_B10 = 149.0
  END_GROUP = LEVEL2_SURFACE_TEMPERATURE_PARAMETERS
  GROUP = LEVEL1_PROCESSING_RECORD
    LANDSAT_SCENE_ID = "LC81950252013188LGN01"
    LANDSAT_PRODUCT_ID = "LC08_L1TP_195025_20130707_20200912_02_T1"
    PROCESSING_LEVEL = "L1TP"
  END_GROUP = LEVEL1_PROCESSING_RECORD
  GROUP = LEVEL1_MIN_MAX_PIXEL_VALUE
    QUANTIZE_CAL_MAX_BAND_1 = 65535
    QUANTIZE_CAL_MIN_BAND_1 = 1
    QUANTIZE_CAL_MAX_BAND_2 = 65535
    QUANTIZE_CAL_MIN_BAND_2 = 1
    QUANTIZE_CAL_MAX_BAND_3 = 65535
    QUANTIZE_CAL_MIN_BAND_3 = 1
    QUANTIZE_CAL_MAX_BAND_4 = 65535
    QUANTIZE_CAL_MIN_BAND_4 = 1
    QUANTIZE_CAL_MAX_BAND_5 = 65535
    QUANTIZE_CAL_MIN_BAND_5 = 1
    QUANTIZE_CAL_MAX_BAND_6 = 65535
    QUANTIZE_CAL_MIN_BAND_6 = 1
    QUANTIZE_CAL_MAX_BAND_7 = 65535
    QUANTIZE_CAL_MIN_BAND_7 = 1
    QUANTIZE_CAL_MAX_BAND_8 = 65535
    QUANTIZE_CAL_MIN_BAND_8 = 1
    QUANTIZE_CAL_MAX_BAND_9 = 65535
    QUANTIZE_CAL_MIN_BAND_9 = 1
  END_GROUP = LEVEL1_MIN_MAX_PIXEL_VALUE
  GROUP = LEVEL1_RADIOMETRIC_RESCALING
    REFLECTANCE_MULT_BAND_1 = 2.0000E-05
    REFLECTANCE_MULT_BAND_2 = 2.0000E-05
    REFLECTANCE_MULT_BAND_3 = 2.0000E-05
    REFLECTANCE_MULT_BAND_4 = 2.0000E-05
    REFLECTANCE_MULT_BAND_5 = 2.0000E-05
    REFLECTANCE_MULT_BAND_6 = 2.0000E-05
    REFLECTANCE_MULT_BAND_7 = 2.0000E-05
    REFLECTANCE_MULT_BAND_8 = 2.0000E-05
    REFLECTANCE_MULT_BAND_9 = 2.0000E-05
    REFLECTANCE_ADD_BAND_1 = -0.100000
    REFLECTANCE_ADD_BAND_2 = -0.100000
    REFLECTANCE_ADD_BAND_3 = -0.100000
    REFLECTANCE_ADD_BAND_4 = -0.100000
    REFLECTANCE_ADD_BAND_5 = -0.100000
    REFLECTANCE_ADD_BAND_6 = -0.100000
    REFLECTANCE_ADD_BAND_7 = -0.100000
    REFLECTANCE_ADD_BAND_8 = -0.100000
    REFLECTANCE_ADD_BAND_9 = -0.100000
  END_GROUP = LEVEL1_RADIOMETRIC_RESCALING
END_GROUP = LANDSAT_METADATA_FILE
END
"""


def write(path, array, like, gdal_type, nodata=None, transform=None):
    driver = gdal.GetDriverByName("GTiff")
    out = driver.Create(path, array.shape[1], array.shape[0], 1, gdal_type,
                        options=["COMPRESS=DEFLATE"])
    out.SetProjection(like.GetProjection())
    out.SetGeoTransform(transform or like.GetGeoTransform())
    band = out.GetRasterBand(1)
    if nodata is not None:
        band.SetNoDataValue(nodata)
    band.WriteArray(array)
    out = None
    aux = path + ".aux.xml"
    if os.path.exists(aux):
        os.remove(aux)


def main():
    like = gdal.Open(C1 + "B1.TIF")
    collar = np.zeros((41, 41), dtype=bool)
    collar[:, :3] = True
    collar[0, :] = True

    qa = np.full((41, 41), QA_CLEAR, dtype=np.uint16)
    qa[collar] = QA_FILL
    qa[10:13, 10:13] = QA_CLOUD
    qa[20:22, 5:7] = QA_SHADOW
    qa[30, 30] = QA_SNOW
    qa[35, 35] = QA_DILATED
    qa[36, 36] = QA_WATER
    write(os.path.join(HERE, PRODUCT + "_QA_PIXEL.TIF"), qa, like, gdal.GDT_UInt16, nodata=1)

    for n in range(1, 8):
        dn1 = gdal.Open(C1 + "B%d.TIF" % n).ReadAsArray().astype(np.float64)
        reflectance = dn1 * 2.0e-05 - 0.1
        dn2 = np.clip(np.rint((reflectance + 0.2) / 2.75e-05), 1, 65535).astype(np.uint16)
        dn2[collar] = 0
        write(os.path.join(HERE, PRODUCT + "_SR_B%d.TIF" % n), dn2, like, gdal.GDT_UInt16,
              nodata=0)

    text = MTL.format(p=PRODUCT)
    with open(os.path.join(HERE, PRODUCT + "_MTL.txt"), "w", newline="\n") as mtl:
        mtl.write(text)

    os.makedirs(BAD, exist_ok=True)
    write(os.path.join(BAD, "float32.tif"), np.full((4, 4), 0.5, dtype=np.float32), like,
          gdal.GDT_Float32)
    shifted = list(like.GetGeoTransform())
    shifted[0] += 300.0
    write(os.path.join(BAD, "shifted.tif"), np.full((41, 41), 9000, dtype=np.uint16), like,
          gdal.GDT_UInt16, transform=shifted)


if __name__ == "__main__":
    main()
