# Compresses INPUT into OUTPUT as Debian expects of documentation, run as
# cmake -DINPUT=file -DOUTPUT=file.gz -DGZIP=/bin/gzip -P Compress.cmake (or included).
# -n keeps the name and time out of the gzip header, so that the same text gives the same bytes.
execute_process(COMMAND "${GZIP}" -9nc "${INPUT}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE gzip_status)
if(NOT gzip_status EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "gzip failed on ${INPUT}")
endif()
