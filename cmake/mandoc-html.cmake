# Renders the manual page SOURCE as a standalone HTML page OUTPUT with MANDOC, for the
# platforms that have no man(1).
# Usage: cmake -DMANDOC=... -DSOURCE=... -DOUTPUT=... -P mandoc-html.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${MANDOC} -T html ${SOURCE} OUTPUT_FILE ${OUTPUT}
                COMMAND_ERROR_IS_FATAL ANY)
