# Sanitizers for every target when DALLYFEED_SANITIZE names some; the first report fails.
if(DALLYFEED_SANITIZE)
    add_compile_options(-fsanitize=${DALLYFEED_SANITIZE} -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${DALLYFEED_SANITIZE})
endif()
