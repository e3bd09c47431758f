# Read by CPack for each package it makes.  A binary package holds the
# program's component and the files that only its own kind ships; the
# source package (the only one made from installed directories) is the
# release tarball, with its files at its top.
if(DEFINED CPACK_INSTALLED_DIRECTORIES)
    set(CPACK_PACKAGING_INSTALL_PREFIX "/")
    set(CPACK_TARVO_RELEASE_TARBALL ON)
elseif(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_COMPONENTS_ALL program deb)
elseif(CPACK_GENERATOR STREQUAL "RPM")
    set(CPACK_COMPONENTS_ALL program rpm)
endif()
