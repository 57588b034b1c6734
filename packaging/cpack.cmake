# The Debian package: `cpack -G DEB` in the build folder writes vandrel_<version>_<arch>.deb.
# Its dependencies on shared libraries are worked out by dpkg-shlibdeps from the installed
# programs; the fonts for the chart labels are named by hand, since they are read as files.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vandrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Morvaine)
set(CPACK_PACKAGE_CONTACT "Morvaine team")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interpret multispectral Landsat scenes from their band files")
# The long description, in lines of at most 80 characters as Debian asks.
set(CPACK_PACKAGE_DESCRIPTION
    "Vandrel loads up to seven grey-scale band files of a Landsat scene, charts each\n"
    "band's histogram, combines any three bands into a false-colour composite and\n"
    "runs a pattern classification that gives every distinct combination of band\n"
    "values a class of its own. The desktop program vandrel does this in a window,\n"
    "the batch tool vandrel-cli without a screen, one scene per run. A Slurm recipe\n"
    "for whole archives of scenes is in /usr/share/vandrel/cluster.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# python3 counts valid pixels in the cluster recipe, which Slurm's clients run.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, python3")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "slurm-client")
set(CPACK_STRIP_FILES ON)
include(CPack)
