# Compresses SOURCE into OUTPUT as `gzip -9n` does, with no name and no time in the header,
# so that the bytes depend on the text alone. Needs nothing but CMake.
# Usage: cmake -DSOURCE=... -DOUTPUT=... -P gzip.cmake
cmake_minimum_required(VERSION 3.25)
# With SOURCE_DATE_EPOCH set, the archive library leaves the header's time at zero.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} 0)
endif()
file(ARCHIVE_CREATE OUTPUT ${OUTPUT} PATHS ${SOURCE} FORMAT raw COMPRESSION GZip
     COMPRESSION_LEVEL 9)
