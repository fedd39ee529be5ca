# Writes the digest list the helper installer checks: one "<sha256>  <name>" line for the
# helper and one for the tunnel core beside it.
#   cmake -DHELPER=<helper> -DCORE=<libcore.so> -DOUT=<list> -P write_digests.cmake
file(SHA256 "${HELPER}" helper_digest)
file(SHA256 "${CORE}" core_digest)
set(content "${helper_digest}  com.brellonet.app.helper\n${core_digest}  libcore.so\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUT}" "${content}")
endif()
