# Writes the property table file as a C++ raw string.
file(READ ${INPUT} content)
file(WRITE ${OUTPUT} "#pragma once\nnamespace velmor::standins {\ninline constexpr const char* kTunnelPropertyTable = R\"velmor_table(${content})velmor_table\";\n}\n")
