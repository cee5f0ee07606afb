# Removes the static initializer from rcc's output: the package registers its
# resources from its unit table (Initialize), not when the library is mapped.
file(READ "${IN}" text)
string(REGEX REPLACE "namespace {[ \n]*struct initializer {.*} dummy;[ \n]*}" "" stripped "${text}")
if(stripped STREQUAL text)
    message(FATAL_ERROR "rcc output without the expected initializer: ${IN}")
endif()
file(WRITE "${OUT}" "${stripped}")
