# Turns one manual page from scdoc source into troff compressed for share/man, run as
# cmake -DSOURCE=x.1.scd -DOUTPUT=x.1.gz -DVERSION=1.0.0 -DDATE_EPOCH=<seconds> -DSCDOC=... -DGZIP=... -P
# The page's date is the changelog's, so that the same sources give the same bytes.
foreach(var SOURCE OUTPUT VERSION DATE_EPOCH SCDOC GZIP)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "ManualPage.cmake needs -D${var}=")
    endif()
endforeach()
get_filename_component(name "${OUTPUT}" NAME_WLE)
get_filename_component(dir "${OUTPUT}" DIRECTORY)
# Only the version is filled in: a page may show any other text between "@" signs as it is.
file(READ "${SOURCE}" text)
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" text "${text}")
file(WRITE "${dir}/${name}.scd" "${text}")
set(ENV{SOURCE_DATE_EPOCH} "${DATE_EPOCH}")
execute_process(COMMAND "${SCDOC}" INPUT_FILE "${dir}/${name}.scd" OUTPUT_FILE "${dir}/${name}"
                RESULT_VARIABLE status ERROR_VARIABLE messages)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "scdoc: ${SOURCE}: ${messages}")
endif()
set(INPUT "${dir}/${name}")
include(${CMAKE_CURRENT_LIST_DIR}/Compress.cmake)
