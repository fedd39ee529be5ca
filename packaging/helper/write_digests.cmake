# Writes the digest list the helper installer checks: one "<sha256>  <name>" line for the
# helper, the tunnel core beside it and the service unit.
#   cmake -DHELPER=<helper> -DCORE=<libcore.so> -DUNIT=<unit> -DOUT=<list> -P write_digests.cmake
file(SHA256 "${HELPER}" helper_digest)
file(SHA256 "${CORE}" core_digest)
file(SHA256 "${UNIT}" unit_digest)
set(content "${helper_digest}  com.brellonet.app.helper\n${core_digest}  libcore.so\n${unit_digest}  com.brellonet.app.helper.service\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUT}" "${content}")
endif()
